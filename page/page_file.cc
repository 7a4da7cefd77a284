#include "page/page_file.h"

#include <algorithm>

namespace tamblo {

PageFile::~PageFile() { Abandon(); }

void PageFile::Begin(const std::string& path, bool replace) {
  Abandon();
  used_ = 0;
  file_ = replace ? host_.Replace(path) : host_.Create(path);
}

void PageFile::Grow(size_t count) {
  buffer_.resize(std::max(used_ + count, std::max<size_t>(2 * buffer_.size(), 4096)));
}

const std::string& PageFile::Gathered() {
  buffer_.resize(used_);  // keeps the string's capacity
  return buffer_;
}

void PageFile::Flush() {
  if (!file_ || used_ == 0) return;
  // The bytes are gone from the buffer also when writing them fails.
  struct Clear {
    size_t& used;
    ~Clear() { used = 0; }
  } clear{used_};
  file_->Write(Gathered());
}

void PageFile::Finish() {
  Flush();
  if (file_) {
    auto file = std::move(file_);
    file->Close();
  }
}

void PageFile::Abandon() noexcept {
  if (!file_) return;
  auto file = std::move(file_);
  try {
    if (used_ > 0) file->Write(Gathered());
  } catch (...) {
  }
  used_ = 0;
  try {
    file->Close();
  } catch (...) {
  }
}

}  // namespace tamblo
