#include "page/page_file.h"

namespace tamblo {

PageFile::~PageFile() { Abandon(); }

void PageFile::Begin(const std::string& path) {
  Abandon();
  buffer_.clear();
  file_ = host_.Create(path);
}

void PageFile::Flush() {
  if (!file_ || buffer_.empty()) return;
  // The bytes are gone from the buffer also when writing them fails; the buffer keeps its
  // room for the next piece.
  struct Clear {
    std::string& s;
    ~Clear() { s.clear(); }
  } clear{buffer_};
  file_->Write(buffer_);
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
    if (!buffer_.empty()) file->Write(buffer_);
  } catch (...) {
  }
  buffer_.clear();
  try {
    file->Close();
  } catch (...) {
  }
}

}  // namespace tamblo
