#include "page/page_file.h"

#include <algorithm>

#include "page/html_text.h"
#include "platform/error.h"
#include "platform/text.h"

namespace tamblo {

PageFile::~PageFile() { Abandon(); }

void PageFile::Begin(const std::string& path) {
  Abandon();
  DropKept();
  path_ = path;
  file_ = ConcerningPath(path, [&] { return host_.Create(path); });
}

void PageFile::KeepOlder(const std::string& path, std::unique_ptr<InputFile> older,
                         uint64_t size) {
  kept_ = true;
  kept_path_ = path;
  kept_older_ = std::move(older);
  kept_size_ = size;
}

void PageFile::DropKept() noexcept {
  kept_ = false;
  kept_older_.reset();
}

bool PageFile::BeginComparing(const std::string& path) {
  Abandon();
  path_ = path;
  used_ = 0;
  alike_ = 0;
  if (kept_ && kept_path_ == path) {
    // Its whole was asked for when it was opened.
    kept_ = false;
    older_ = std::move(kept_older_);
    older_size_ = kept_size_;
    return older_ != nullptr;
  }
  DropKept();
  older_ = host_.OpenToCompare(path);
  if (!older_) return false;
  try {
    older_size_ = older_->Facts().size;
  } catch (const RuntimeError&) {
    older_.reset();
    return false;
  }
  // The whole older page is asked for at once: the head is compared at once and the rest
  // soon after, and one request for all of it costs one round trip on a share, and one wait
  // on a cold disk.
  older_->WillRead(0, static_cast<size_t>(std::min<uint64_t>(older_size_, kWholeOlderPage)));
  return true;
}

void PageFile::BeginInto(std::unique_ptr<OutputFile> out, const std::string& path) {
  Abandon();
  DropKept();
  path_ = path;
  used_ = 0;
  file_ = std::move(out);
}

void PageFile::WriteThrough(std::string_view bytes) {
  ConcerningPath(path_, [&] { Out(bytes); });
}

void PageFile::Out(std::string_view bytes) {
  if (!older_) return file_->Write(bytes);
  constexpr size_t kPiece = size_t{64} << 10;
  if (bytes.size() > older_size_ - alike_) throw PageDiffers{};
  for (size_t done = 0; done < bytes.size();) {
    const size_t n = std::min(kPiece, bytes.size() - done);
    older_bytes_.resize(n);
    if (!older_->ReadAt(alike_ + done, n, &older_bytes_[0]) ||
        std::memcmp(older_bytes_.data(), bytes.data() + done, n) != 0) {
      throw PageDiffers{};
    }
    done += n;
  }
  alike_ += bytes.size();
}

void PageFile::Grow(size_t count) {
  buffer_.resize(std::max(used_ + count, std::max<size_t>(2 * buffer_.size(), 4096)));
}

void PageFile::Text(std::string_view utf8) {
  scratch_.clear();
  AppendHtmlText(scratch_, utf8);
  Part(scratch_);
}

void PageFile::Url(std::string_view utf8, const PathStyle& style) {
  scratch_.clear();
  url_encoder_.Append(scratch_, utf8, style);
  Part(scratch_);
}

void PageFile::DateTime(const LocalTime& t) {
  scratch_.clear();
  AppendDateTime(scratch_, t);
  Part(scratch_);
}

void PageFile::Size(uint64_t size, std::string_view separator) {
  scratch2_.clear();
  AppendSize(scratch2_, size, separator);
  Text(scratch2_);
}

void PageFile::Flush() {
  if (!open() || used_ == 0) return;
  // The bytes are gone from the buffer also when writing them fails.
  struct Clear {
    size_t& used;
    ~Clear() { used = 0; }
  } clear{used_};
  ConcerningPath(path_, [&] { Out(Gathered()); });
}

void PageFile::Finish() {
  Flush();
  if (older_) {
    const bool same = alike_ == older_size_;
    older_.reset();
    if (!same) throw PageDiffers{};  // the older page goes on beyond
    return;
  }
  if (file_) {
    auto file = std::move(file_);
    ConcerningPath(path_, [&] { file->Close(); });
  }
}

void PageFile::Abandon() noexcept {
  if (older_) {
    older_.reset();
    used_ = 0;
    return;
  }
  if (!file_) return;
  // What was gathered still goes to the new file, which then holds all that was written
  // before the error; dropped unfinished, it never takes the page's name.
  try {
    if (used_ > 0) file_->Write(Gathered());
  } catch (...) {
  }
  used_ = 0;
  file_.reset();
}

}  // namespace tamblo
