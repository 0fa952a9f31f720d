// The report's window on Windows, where no console would show a report:
// the result first, the whole report in a list of its lines, "Guardar…"
// and "Cerrar".
#pragma once

#include <memory>
#include <string>

#include "platform/report_output.h"
#include "platform/windows_text.h"

namespace quelvar {

// Titled `title`; saving proposes `file_name`.
std::unique_ptr<ReportOutput> NewWindowReport(const std::string& title,
                                              const std::string& file_name);

// For this window and the waiting notice: registers the class `name` of a
// window of the program's own, drawn in the dialogs' colour, with the pointer `cursor` (an IDC_
// number) and `icon`; registering it again does nothing.
void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, int cursor, HICON icon = nullptr);

}  // namespace quelvar
