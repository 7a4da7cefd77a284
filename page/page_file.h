// The page being written. Lines are gathered in memory and written in large pieces; what is
// on disk after Flush() is what appending each line at once would have given.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace tamblo {

class PageFile {
 public:
  explicit PageFile(Host& host) : host_(host) {}
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  /// Starts the page `path` from empty (an older page, hidden or not, is never appended to).
  /// Throws RuntimeError when it cannot be created.
  void Begin(const std::string& path);

  /// A line of page bytes, ending with CR LF.
  void Line(std::string_view bytes) {
    buffer_.append(bytes.data(), bytes.size());
    buffer_ += "\r\n";
    if (buffer_.size() >= kFlushSize) Flush();
  }
  /// Page bytes without a line end: the next write continues the line.
  void Part(std::string_view bytes) { buffer_.append(bytes.data(), bytes.size()); }

  /// Writes what has been gathered. Throws RuntimeError.
  void Flush();
  /// Writes the rest and closes the page. Throws RuntimeError.
  void Finish();
  /// After an error: writes what it can of the rest and closes, raising nothing.
  void Abandon() noexcept;

  bool open() const { return file_ != nullptr; }

 private:
  static constexpr size_t kFlushSize = 1 << 18;
  Host& host_;
  std::unique_ptr<OutputFile> file_;
  std::string buffer_;
};

}  // namespace tamblo
