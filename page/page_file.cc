#include "page/page_file.h"

#include <algorithm>

#include "page/html_text.h"
#include "platform/error.h"
#include "platform/text.h"

namespace tamblo {

PageFile::~PageFile() { Abandon(); }

namespace {

// Empties the page file's buffer when it goes, also when what it guards fails: the bytes
// are then gone, written or not.
struct Clear {
  size_t& used;
  ~Clear() { used = 0; }
};

}  // namespace

void PageFile::Begin(const std::string& path) {
  Abandon();
  DropKept();
  path_ = path;
  note_.clear();
  spare_older_.reset();
  used_ = 0;
  diverged_ = false;
  if_differs_ = IfDiffers::kGiveUp;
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

bool PageFile::BeginComparing(const std::string& path, IfDiffers if_differs) {
  Abandon();
  path_ = path;
  note_.clear();
  spare_older_.reset();
  used_ = 0;
  alike_ = 0;
  compared_ = 0;
  diverged_ = false;
  if_differs_ = if_differs;
  gathering_ = if_differs != IfDiffers::kGiveUp;
  if (kept_ && kept_path_ == path) {
    // Its whole was asked for when it was opened.
    kept_ = false;
    older_ = std::move(kept_older_);
    older_size_ = kept_size_;
    return older_ != nullptr;
  }
  DropKept();
  older_ = OpenOlder(host_, path, older_size_);
  return older_ != nullptr;
}

std::unique_ptr<InputFile> PageFile::OpenOlder(Host& host, const std::string& path,
                                               uint64_t& size) {
  std::unique_ptr<InputFile> older = host.OpenToCompare(path);
  if (!older) return nullptr;
  try {
    size = older->Facts().size;
  } catch (const RuntimeError&) {
    return nullptr;
  }
  // The whole older page is asked for at once: the head is compared at once and the rest
  // soon after, and one request for all of it costs one round trip on a share, and one wait
  // on a cold disk.
  older->WillRead(0, static_cast<size_t>(std::min<uint64_t>(size, kWholeOlderPage)));
  return older;
}

void PageFile::BeginInto(std::unique_ptr<OutputFile> out, const std::string& path) {
  Abandon();
  DropKept();
  path_ = path;
  note_.clear();
  spare_older_.reset();
  used_ = 0;
  diverged_ = false;
  if_differs_ = IfDiffers::kGiveUp;
  file_ = std::move(out);
}

void PageFile::WriteThrough(std::string_view bytes) {
  ConcerningPath(path_, [&] { Out(bytes); });
}

void PageFile::Out(std::string_view bytes) {
  if (!older_) return file_->Write(bytes);
  if (!Alike(bytes)) throw PageDiffers{};
}

bool PageFile::Alike(std::string_view bytes) {
  if (bytes.size() > older_size_ - alike_) return false;
  constexpr size_t kPiece = size_t{64} << 10;
  for (size_t done = 0; done < bytes.size();) {
    const size_t n = std::min(kPiece, bytes.size() - done);
    // Compared where the file holds the bytes already; else read into a piece of room that
    // is made once.
    const char* there = older_->InMemory(alike_ + done, n);
    if (!there) {
      if (older_bytes_.size() < kPiece) older_bytes_.resize(kPiece);
      if (!older_->ReadAt(alike_ + done, n, &older_bytes_[0])) return false;
      there = older_bytes_.data();
    }
    if (std::memcmp(there, bytes.data() + done, n) != 0) return false;
    done += n;
  }
  alike_ += bytes.size();
  return true;
}

void PageFile::Diverge() {
  if (!gathering_) throw PageDiffers{};
  // The older page goes to the new file, which is put in place over it: opened once.
  std::unique_ptr<InputFile> older = std::move(older_);
  compared_ = 0;
  diverged_ = true;
  if (if_differs_ == IfDiffers::kGather) {
    spare_older_ = std::move(older);
    return;  // the bytes stay, and more join them
  }
  gathering_ = false;
  Clear clear{used_};
  file_ = ConcerningPath(path_, [&] { return host_.Create(path_); });
  file_->TakeOlder(std::move(older));
  ConcerningPath(path_, [&] { file_->Write(Gathered()); });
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
  if (used_ == 0) return;
  if (diverged_ && gathering_) {
    // Gathered, to be written by another: more than a piece of writing is not held, and such
    // a page is made again as it is written.
    if (used_ >= kFlushSize) throw PageDiffers{};
    return;
  }
  if (!open()) return;
  if (older_ && gathering_) {
    // The bytes stay, compared as they come, until the page differs or they fill a piece of
    // writing; from there on they are compared and dropped.
    if (!Alike(std::string_view(buffer_.data() + compared_, used_ - compared_))) {
      return Diverge();
    }
    compared_ = used_;
    if (used_ >= kFlushSize) {
      gathering_ = false;
      compared_ = 0;
      used_ = 0;
    }
    return;
  }
  // The bytes are gone from the buffer also when writing them fails.
  Clear clear{used_};
  ConcerningPath(path_, [&] { Out(Gathered()); });
}

void PageFile::Finish() {
  Flush();
  if (older_) {
    if (alike_ != older_size_) {
      Diverge();  // the older page goes on beyond
    } else {
      older_.reset();
      used_ = 0;
      gathering_ = false;
      return;
    }
  }
  if (file_) {
    auto file = std::move(file_);
    if (!note_.empty()) file->AddNote(note_);
    ConcerningPath(path_, [&] { file->Close(); });
  }
}

void PageFile::Abandon() noexcept {
  gathering_ = false;
  compared_ = 0;
  if (!file_) {
    older_.reset();
    used_ = 0;
    return;
  }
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
