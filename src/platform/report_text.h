// A report as long as a check's can be, for a window to show: kept in a file
// of the program's own as it is written, its lines found again by number, so
// that memory holds only an index of every 64th line and one block of lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_file.h"

namespace quelvar {

class ReportText {
 public:
  // A line is shown up to this many bytes, then "…".
  static constexpr std::size_t kShownBytes = 4096;

  // Its file is made as the first text comes, so that a failure to make it
  // is one to write.
  ReportText() = default;
  ReportText(const ReportText&) = delete;
  ReportText& operator=(const ReportText&) = delete;

  // UTF-8 text, lines ending in "\n", in pieces of any size; a failure to
  // write is thrown.
  void Append(std::string_view text);
  // Done appending: the lines may be read. A last line without its "\n" counts.
  void Finish();

  std::int64_t LineCount() const { return lines_; }
  // Characters in the longest line as shown (one more for a line cut
  // inside a character), to size a column.
  std::size_t Widest() const { return widest_; }
  // Line `n` (from 0) without its "\n", as shown.
  const std::string& LineAt(std::int64_t n);

  // The whole text into the file `path`, taking its place as editors save
  // (OpenFileForOutput), each "\n" written as `line_end`.
  void SaveAs(const std::string& path, std::string_view line_end);

 private:
  static constexpr std::int64_t kBlock = 64;
  void Open();
  void Load(std::int64_t block);

  std::unique_ptr<Scratch> scratch_;
  std::unique_ptr<ByteSink> sink_;
  std::unique_ptr<ByteSource> source_;
  std::uint64_t size_ = 0;
  std::vector<std::uint64_t> starts_{0};  // where lines 0, 64, 128... start
  std::int64_t lines_ = 0;                // lines ended so far, then all
  std::size_t current_ = 0;               // characters of the line under way, as shown
  std::size_t line_bytes_ = 0;            // its bytes
  std::size_t widest_ = 0;
  std::int64_t loaded_ = -1;  // the block in `block_`
  std::vector<std::string> block_;
};

}  // namespace quelvar
