// What the user is shown on Linux with a graphical display: every message
// box is a real modal dialog, and the terminal lines are still written; a
// report for nobody's terminal is a window.
#pragma once

#include <memory>
#include <string>

#include "platform/report_output.h"
#include "platform/user_interface.h"

namespace quelvar {

// The dialogs come from the module "quelvar-dialogos.so" beside the program.
// Nothing when there is no display, no module, or the display cannot be opened.
std::unique_ptr<UserInterface> NewDesktopUi();
// A report in a window of its own, titled `title`, saved as `file_name` unless
// the user names another file; nothing where NewDesktopUi would give nothing.
std::unique_ptr<ReportOutput> NewDesktopReport(const std::string& title,
                                               const std::string& file_name);

}  // namespace quelvar
