// The report's lines, kept on disk and found again by number.
#include "platform/report_text.h"

#include <algorithm>

namespace quelvar {
namespace {

constexpr std::string_view kEllipsis = "…";

// A UTF-8 continuation byte has the form 10xxxxxx; every other byte begins a character, so
// counting these bytes counts characters.
bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

void ReportText::Open() {
  if (scratch_) return;
  scratch_ = NewScratch();
  sink_ = scratch_->Writer();
}

// Counts as Load will show a line: its first kShownBytes bytes, then one character for the
// ellipsis, so a 5000-byte ASCII line counts 4097.
void ReportText::Append(std::string_view text) {
  Open();
  sink_->Write(text.data(), text.size());
  for (char c : text) {
    ++size_;
    if (c == '\n') {
      widest_ = std::max(widest_, current_);
      current_ = 0;
      line_bytes_ = 0;
      if (++lines_ % kBlock == 0) starts_.push_back(size_);
    } else if (++line_bytes_ <= kShownBytes) {
      if (StartsCharacter(c)) ++current_;
    } else if (line_bytes_ == kShownBytes + 1) {
      ++current_;  // the ellipsis
    }
  }
}

void ReportText::Finish() {
  Open();
  sink_->Close();
  if (line_bytes_ > 0) {
    widest_ = std::max(widest_, current_);
    ++lines_;
  }
  source_ = scratch_->Reader();
}

const std::string& ReportText::LineAt(std::int64_t n) {
  if (n / kBlock != loaded_) Load(n / kBlock);
  return block_[static_cast<std::size_t>(n % kBlock)];
}

void ReportText::Load(std::int64_t block) {
  // Marked unloaded first, so a read that throws leaves no half-filled block in use.
  loaded_ = -1;
  block_.assign(1, std::string());
  std::uint64_t at = starts_[static_cast<std::size_t>(block)];
  std::size_t line_bytes = 0;
  char piece[1 << 14];
  // Reading stops at the 65th entry, the start of the next block's first line; the resize below
  // drops it, or pads a short last block with empty lines.
  while (block_.size() <= kBlock && at < size_) {
    const std::size_t n =
        source_->ReadAt(at, piece, std::min<std::uint64_t>(sizeof piece, size_ - at));
    if (n == 0) break;
    for (std::size_t i = 0; i < n && block_.size() <= kBlock; ++i) {
      if (piece[i] == '\n') {
        block_.emplace_back();
        line_bytes = 0;
      } else if (++line_bytes <= kShownBytes) {
        block_.back().push_back(piece[i]);
      } else if (line_bytes == kShownBytes + 1) {
        // Cut at a character's start, never inside one.
        std::string& line = block_.back();
        // When the cut falls inside a character, its continuation bytes and then its lead byte are
        // dropped.
        if (!StartsCharacter(piece[i])) {
          while (!line.empty() && !StartsCharacter(line.back())) line.pop_back();
          if (!line.empty()) line.pop_back();
        }
        line.append(kEllipsis);
      }
    }
    at += n;
  }
  block_.resize(kBlock);
  loaded_ = block;
}

// Needs Finish first, for source_; it copies the bytes from disk, so lines longer than kShownBytes
// are saved whole.
void ReportText::SaveAs(const std::string& path, std::string_view line_end) {
  TextFormat utf8;
  utf8.encoding = TextEncoding::kUtf8;
  std::unique_ptr<LineWriter> out = OpenFileForOutput(path, utf8, path);
  std::string piece(1 << 16, '\0');
  std::string converted;
  for (std::uint64_t at = 0; at < size_;) {
    const std::size_t n = source_->ReadAt(at, piece.data(), piece.size());
    if (n == 0) break;
    converted.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (piece[i] == '\n') {
        converted.append(line_end);
      } else {
        converted.push_back(piece[i]);
      }
    }
    out->WriteBytes(converted);
    at += n;
  }
  out->Close();
}

}  // namespace quelvar
