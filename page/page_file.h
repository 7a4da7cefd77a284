// The page being written. Lines are gathered in memory and written in large pieces into the
// host's new file, which takes the page's name when the page is finished: until then, and
// when an error ends it, an older page stays as it was.
//
// Comparing, the bytes go nowhere: each piece is compared with the older page at its place,
// so that a page that would be written with the bytes it holds is left as it is. Where the
// page may be written when it differs, its bytes are kept while comparing (as many as one
// piece of writing holds), so that at the first difference they go into a new file and the
// page goes on there, rather than being made once more.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "page/html_text.h"

namespace tamblo {

/// Thrown by a page file comparing, where the page first differs from the older one.
struct PageDiffers {};

/// What a page file comparing does where the page turns out to differ from the older one.
enum class IfDiffers {
  kGiveUp,  ///< throws PageDiffers
  kWrite,   ///< goes on into a new file, which gets the bytes so far too (see written())
  kGather,  ///< goes on gathering the page in memory, for a writer to take (see made())
};

class PageFile {
 public:
  explicit PageFile(Host& host) : host_(host) {}
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  /// Starts the page `path` from empty (an older page, hidden or not, is never appended to).
  /// Throws RuntimeError when it cannot be made.
  void Begin(const std::string& path);
  /// Starts comparing the page `path` with the file there (see Host::OpenToCompare); false,
  /// and nothing begun, when there is none to compare with. `if_differs`: what it does where
  /// the page turns out to differ; kWrite and kGather only while the bytes so far are at hand
  /// (no more than one piece of writing), and PageDiffers is thrown where they are not.
  bool BeginComparing(const std::string& path, IfDiffers if_differs = IfDiffers::kGiveUp);
  /// The file at `path` as the look at whose page it is found it (IsForeignPage): the next
  /// BeginComparing of `path` compares with `older` (with none, when it is null) rather than
  /// opening it again. Any other page begun drops it.
  void KeepOlder(const std::string& path, std::unique_ptr<InputFile> older, uint64_t size);
  /// Starts the page `path` into `out` instead of a new file of the host (a page built ahead,
  /// in memory or into a file made beforehand).
  void BeginInto(std::unique_ptr<OutputFile> out, const std::string& path = std::string());

  /// Bytes written as one piece, straight to the page (nothing may be gathered): a page
  /// built ahead is written in the pieces in which it was made.
  void WriteThrough(std::string_view bytes);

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

  /// With IfDiffers::kGather, once the page turned out to differ: the older page it was
  /// compared with, for the new file that will be put in place over it (OutputFile::TakeOlder);
  /// null when there is none or it was taken. Any page begun drops it.
  std::unique_ptr<InputFile> TakeSpareOlder() { return std::move(spare_older_); }

  /// The note that the page's new file gets when it is finished (OutputFile::AddNote); none
  /// when empty. Any page begun drops it.
  void SetNote(std::string_view note) { note_.assign(note.data(), note.size()); }

  /// Writes what has been gathered. Throws RuntimeError.
  void Flush();
  /// Writes the rest and puts the page in place. Throws RuntimeError. Comparing, it returns
  /// when the page is the older one, byte for byte, and then leaves that as it is.
  void Finish();
  /// After an error: drops the page being written, raising nothing; an older one stays.
  void Abandon() noexcept;

  bool open() const { return file_ != nullptr || older_ != nullptr; }
  /// Whether the page begun comparing turned out to differ and is being written (after
  /// Finish: was written) into its new file.
  bool written() const { return diverged_ && if_differs_ == IfDiffers::kWrite; }
  /// With IfDiffers::kGather, once the page turned out to differ: its bytes from its start
  /// (after Finish: the whole page), until the next page is begun; else empty.
  std::string_view made() const {
    return diverged_ && if_differs_ == IfDiffers::kGather ? Gathered() : std::string_view();
  }
  /// While comparing with kWrite or kGather, as long as the page's bytes are at hand: how
  /// many the page has so far.
  size_t held() const { return used_; }

  /// The page at `path` opened to be compared with (see Host::OpenToCompare), its length in
  /// `size` and the whole of it asked for at once; null when there is none or its length
  /// cannot be told.
  static std::unique_ptr<InputFile> OpenOlder(Host& host, const std::string& path,
                                              uint64_t& size);
  /// The most of an older page asked for at once when comparing begins.
  static constexpr uint64_t kWholeOlderPage = uint64_t{1} << 20;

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
  void DropKept() noexcept;
  // Bytes of the page in its order: written, or compared with the older page.
  void Out(std::string_view bytes);
  // Whether `bytes` are those of the older page at `alike_` onwards; true moves `alike_`.
  bool Alike(std::string_view bytes);
  // Comparing, with the page's bytes kept: the page is found to differ, and goes on into a
  // new file that gets all of them. Throws PageDiffers where they were not kept.
  void Diverge();
  std::string_view Gathered() const { return std::string_view(buffer_.data(), used_); }

  static constexpr size_t kFlushSize = 1 << 18;
  Host& host_;
  std::string path_;  // of the page being written, named in its errors
  std::unique_ptr<OutputFile> file_;
  // The older page kept by KeepOlder: whether one is, its path, the file and its size.
  bool kept_ = false;
  std::string kept_path_;
  std::unique_ptr<InputFile> kept_older_;
  uint64_t kept_size_ = 0;
  std::unique_ptr<InputFile> older_;  // comparing: the page there, its size, the bytes alike
  uint64_t older_size_ = 0, alike_ = 0;
  std::string older_bytes_;  // a piece of the older page read, where the file held none
  std::unique_ptr<InputFile> spare_older_;  // see TakeSpareOlder
  // Comparing with kWrite or kGather: the first used_ bytes of the buffer are the page's
  // from its start (as long as `gathering_`), the first compared_ of them found alike.
  IfDiffers if_differs_ = IfDiffers::kGiveUp;
  bool gathering_ = false, diverged_ = false;
  size_t compared_ = 0;
  std::string buffer_;  // room for the page's bytes; the first used_ of them are gathered
  std::string note_;
  std::string scratch_, scratch2_;  // a value being encoded; kept, so a row makes no string
  UrlEncoder url_encoder_;
  size_t used_ = 0;
};

}  // namespace tamblo
