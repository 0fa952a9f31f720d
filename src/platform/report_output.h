// Where a report for the administrator goes (a check's, the record of
// changes): the console of whoever started the program, or a window of the
// program's own where nobody would read that.
#pragma once

#include <string_view>

namespace quelvar {

class ReportOutput {
 public:
  virtual ~ReportOutput() = default;

  // A piece of the report: UTF-8, lines ending in "\n". A failure to write
  // is thrown.
  virtual void Write(std::string_view text) = 0;
  // The report is whole: `result`, its outcome in a line (an error's when
  // `error`), is what the reader sees first. Returns once the reader is done.
  virtual void Show(std::string_view result, bool error) = 0;
  // No report could be made; `text` tells why, in its place. Never throws.
  virtual void Fail(std::string_view text) = 0;
};

}  // namespace quelvar
