// The report's window on Windows, where no console would show a report:
// the result first, the whole report in a list of its lines, "Guardar…"
// and "Cerrar".
#pragma once

#include <memory>
#include <string>

#include "platform/report_output.h"

namespace quelvar {

// Titled `title`; saving proposes `file_name`.
std::unique_ptr<ReportOutput> NewWindowReport(const std::string& title,
                                              const std::string& file_name);

}  // namespace quelvar
