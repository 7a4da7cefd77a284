// The page being written. Lines are gathered in memory and written in large pieces; what is
// on disk after Flush() is what appending each line at once would have given.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/text.h"

namespace tamblo {

class PageFile {
 public:
  explicit PageFile(Host& host) : host_(host) {}
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  /// Starts the page `path` from empty (an older page, hidden or not, is never appended to).
  /// `replace`: an older page is there, to be deleted and made anew. Throws RuntimeError
  /// when it cannot be deleted or created.
  void Begin(const std::string& path, bool replace = false);

  /// A line of page bytes, ending with CR LF.
  void Line(std::string_view bytes) {
    Append(bytes.data(), bytes.size());
    Append("\r\n", 2);
    if (used_ >= kFlushSize) Flush();
  }
  /// Page bytes without a line end: the next write continues the line.
  void Part(std::string_view bytes) { Append(bytes.data(), bytes.size()); }
  /// A value as HtmlText / HtmlUrl writes it, without a line end.
  void Text(std::string_view utf8);
  void Url(std::string_view utf8, const PathStyle& style);
  /// A row's date and size, as FormatDateTime and HtmlText(FormatSize(...)) write them.
  void DateTime(const LocalTime& t);
  void Size(uint64_t size, std::string_view separator);

  /// Writes what has been gathered. Throws RuntimeError.
  void Flush();
  /// Writes the rest and closes the page. Throws RuntimeError.
  void Finish();
  /// After an error: writes what it can of the rest and closes, raising nothing.
  void Abandon() noexcept;

  bool open() const { return file_ != nullptr; }

 private:
  // A page has some twenty lines for every file: appending them is kept inline, a copy into
  // room made beforehand, rather than a call into the string library for each piece.
  void Append(const char* bytes, size_t count) {
    if (count == 0) return;  // an empty view may have no data at all, not even for memcpy
    if (buffer_.size() - used_ < count) Grow(count);
    std::memcpy(&buffer_[used_], bytes, count);
    used_ += count;
  }
  void Grow(size_t count);
  std::string_view Gathered() const { return std::string_view(buffer_.data(), used_); }

  static constexpr size_t kFlushSize = 1 << 18;
  Host& host_;
  std::unique_ptr<OutputFile> file_;
  std::string buffer_;  // room for the page's bytes; the first used_ of them are gathered
  std::string scratch_, scratch2_;  // a value being encoded; kept, so a row makes no string
  UrlEncoder url_encoder_;
  size_t used_ = 0;
};

}  // namespace tamblo
