#include "tags/id3v2.h"

#include <algorithm>
#include <string_view>

#include "platform/text.h"
#include "tags/tag_text.h"

namespace tamblo {
namespace {

// One read of the file fetches this much: the header and the text frames of a usual tag lie
// in its first few kilobytes, and a disk fetches no less anyway.
constexpr size_t kChunk = 4096;
// The most of one text frame that is read: no title is longer, and a lying size costs no more.
constexpr size_t kMaxText = size_t{1} << 20;

uint32_t BigEndian(const std::string& b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Four bytes of seven bits each; false when a byte has its top bit set.
bool SynchSafe(const std::string& b, size_t at, uint32_t& out) {
  out = 0;
  for (size_t i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(b[at + i]);
    if (c & 0x80) return false;
    out = (out << 7) | c;
  }
  return true;
}

bool IsFrameId(std::string_view id) {
  for (char c : id) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return !id.empty();
}

// The bytes of the tag, read forward from the file a chunk at a time and never past `end`.
// Where the whole tag is unsynchronised (2.2 and 2.3), each 0x00 that follows an 0xFF is
// dropped as it is read; sizes count the bytes without them, so a frame can then be passed
// over only by scanning its bytes, not by a seek.
class TagBytes {
 public:
  TagBytes(InputFile& file, uint64_t end) : file_(file), end_(end) {}

  void Limit(uint64_t end) { end_ = std::min(end_, end); }
  void SetUnsync(bool on) { unsync_ = on; }
  bool AtEnd() const { return failed_ || pos_ >= end_; }
  uint64_t pos() const { return pos_; }
  uint64_t end() const { return end_; }

  /// Appends up to `n` bytes of the tag to `out`; fewer where the tag ends or a read fails.
  size_t Read(size_t n, std::string& out) { return static_cast<size_t>(Take(n, &out)); }

  /// Passes over `n` bytes of the tag: by position, or by scanning where it is unsynchronised.
  void Skip(uint64_t n) {
    if (unsync_) {
      Take(n, nullptr);
    } else {
      pos_ = n > end_ - std::min(pos_, end_) ? end_ : pos_ + n;
    }
  }

  /// The `n` bytes at position `at` as they stand, without moving; false where they do not
  /// lie within the tag. The chunk read for them serves the reads that follow there.
  bool Peek(uint64_t at, size_t n, std::string& out) {
    if (at > end_ || n > end_ - at) return false;
    const uint64_t pos = pos_;
    const bool unsync = unsync_;
    pos_ = at;
    unsync_ = false;
    out.clear();
    const bool whole = Read(n, out) == n;
    pos_ = pos;
    unsync_ = unsync;
    return whole;
  }

 private:
  // Takes up to `n` bytes of the tag from the position on, appending them to `out` where it is
  // given; fewer where the tag ends or a read fails.
  uint64_t Take(uint64_t n, std::string* out) {
    uint64_t got = 0;
    while (got < n && Fill(static_cast<size_t>(std::min<uint64_t>(n - got, kMaxText)))) {
      const size_t at = static_cast<size_t>(pos_ - chunk_at_);
      const size_t avail = static_cast<size_t>(std::min(chunk_at_ + chunk_.size(), end_) - pos_);
      if (!unsync_) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n - got, avail));
        if (out) out->append(chunk_, at, take);
        pos_ += take;
        got += take;
        continue;
      }
      for (size_t i = 0; i < avail && got < n; ++i) {
        const char c = chunk_[at + i];
        ++pos_;
        if (after_ff_ && c == '\0') {
          after_ff_ = false;
          continue;
        }
        after_ff_ = c == '\xFF';
        if (out) out->push_back(c);
        ++got;
      }
    }
    return got;
  }

  // Makes the chunk hold the byte at the position, reading at least `want` bytes where it
  // must read; false at the end of the tag or when the read fails.
  bool Fill(size_t want) {
    if (AtEnd()) return false;
    if (pos_ >= chunk_at_ && pos_ < chunk_at_ + chunk_.size()) return true;
    const size_t count =
        static_cast<size_t>(std::min<uint64_t>(std::max(want, kChunk), end_ - pos_));
    chunk_.resize(count);
    chunk_at_ = pos_;
    if (!file_.ReadAt(pos_, count, &chunk_[0])) {
      chunk_.clear();
      failed_ = true;
      return false;
    }
    return true;
  }

  InputFile& file_;
  uint64_t end_;
  uint64_t pos_ = 0;
  std::string chunk_;  // the file's bytes from chunk_at_
  uint64_t chunk_at_ = 0;
  bool unsync_ = false;
  bool after_ff_ = false;
  bool failed_ = false;
};

// The first value of a text frame (its encoding byte, then the texts, which 2.4 separates by
// NUL) as UTF-8. False when the frame has no encoding byte or an unknown one.
bool FirstText(std::string_view body, std::string& out) {
  out.clear();
  if (body.empty()) return false;
  const std::string_view data = body.substr(1);
  switch (body[0]) {
    case 0:
      AppendTextLatin1(data, out);
      return true;
    case 1: {
      // Each text of the frame begins with its mark; without one, the order of Windows.
      const bool be = data.size() >= 2 && data[0] == '\xFE' && data[1] == '\xFF';
      AppendTextUtf16(data, be, out);
      return true;
    }
    case 2:
      AppendTextUtf16(data, true, out);
      return true;
    case 3:
      AppendTextUtf8(data, out);
      return true;
    default:
      return false;
  }
}

// An unsynchronised frame body: each 0x00 after an 0xFF taken out.
void Resync(std::string& body) {
  size_t w = 0;
  for (size_t r = 0; r < body.size(); ++r) {
    if (r > 0 && body[r] == '\0' && body[r - 1] == '\xFF') continue;
    body[w++] = body[r];
  }
  body.resize(w);
}

// The first `n` characters of a UTF-8 text.
void KeepCharacters(std::string& text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == n) {
      text.resize(i);
      return;
    }
  }
}

// Whether a frame that ends at `at` is followed by what may follow a frame: the end of the
// frames, padding, or the header of a further frame.
bool FrameMayEndAt(TagBytes& bytes, uint64_t at) {
  if (at > bytes.end()) return false;
  if (bytes.end() - at < 4) return true;
  std::string next;
  if (!bytes.Peek(at, 4, next)) return false;
  return next[0] == '\0' || IsFrameId(next);
}

// A 2.4 frame's size. Some writers put a plain number where a synchsafe one belongs; where
// the two differ, the one after which a frame can follow is taken.
uint64_t Size24(TagBytes& bytes, const std::string& header, uint64_t frame_start) {
  const uint32_t plain = BigEndian(header, 4, 4);
  uint32_t synchsafe = 0;
  if (!SynchSafe(header, 4, synchsafe)) return plain;
  if (synchsafe == plain || FrameMayEndAt(bytes, frame_start + 10 + synchsafe)) return synchsafe;
  if (FrameMayEndAt(bytes, frame_start + 10 + plain)) return plain;
  return synchsafe;
}

enum Field { kTitle, kArtist, kAlbum, kYear, kTrack, kNone };

Field FieldOf(std::string_view id) {
  if (id == "TIT2" || id == "TT2") return kTitle;
  if (id == "TPE1" || id == "TP1") return kArtist;
  if (id == "TALB" || id == "TAL") return kAlbum;
  if (id == "TYER" || id == "TDRC" || id == "TYE") return kYear;
  if (id == "TRCK" || id == "TRK") return kTrack;
  return kNone;
}

// The frames of the fields whose outputs are given (a null output is not looked for).
void ReadFields(InputFile& file, uint64_t size, std::string* const (&outputs)[kNone]) {
  bool done[kNone] = {};
  int wanted = 0;
  for (int f = 0; f < kNone; ++f) {
    if (outputs[f]) {
      outputs[f]->clear();
      ++wanted;
    } else {
      done[f] = true;
    }
  }

  TagBytes bytes(file, size);
  std::string header;
  if (bytes.Read(10, header) < 10 || header.compare(0, 3, "ID3") != 0) return;
  const int major = static_cast<unsigned char>(header[3]);
  const auto flags = static_cast<unsigned char>(header[5]);
  uint32_t tag_size = 0;
  if (major < 2 || major > 4 || header[4] == '\xFF' || !SynchSafe(header, 6, tag_size)) return;
  // A 2.2 tag marked compressed has no defined compression: nothing in it can be read.
  if (major == 2 && (flags & 0x40)) return;
  bytes.Limit(10 + uint64_t{tag_size});  // a footer, where there is one, follows
  bytes.SetUnsync(major < 4 && (flags & 0x80));
  const bool unsync_frames = major == 4 && (flags & 0x80);

  if (major >= 3 && (flags & 0x40)) {
    std::string ext;
    if (bytes.Read(4, ext) < 4) return;
    uint32_t ext_size = BigEndian(ext, 0, 4);  // 2.3: the bytes after these four
    if (major == 4) {
      // 2.4: synchsafe, these four bytes included.
      if (!SynchSafe(ext, 0, ext_size) || ext_size < 6) return;
      ext_size -= 4;
    }
    bytes.Skip(ext_size);
  }

  const size_t header_size = major == 2 ? 6 : 10;
  const size_t id_size = major == 2 ? 3 : 4;
  std::string frame, body, text;
  int found = 0;
  while (found < wanted && !bytes.AtEnd()) {
    const uint64_t start = bytes.pos();
    frame.clear();
    if (bytes.Read(header_size, frame) < header_size) break;
    const std::string_view id = std::string_view(frame).substr(0, id_size);
    if (!IsFrameId(id)) break;  // padding, or damage after which nothing can be trusted
    const uint64_t frame_size = major == 2   ? BigEndian(frame, 3, 3)
                                : major == 3 ? BigEndian(frame, 4, 4)
                                             : Size24(bytes, frame, start);
    const uint32_t frame_flags = major == 2 ? 0 : BigEndian(frame, 8, 2);
    const Field field = FieldOf(id);
    if (field == kNone || done[field]) {
      bytes.Skip(frame_size);
      continue;
    }
    body.clear();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(frame_size, kMaxText));
    bytes.Read(want, body);
    bytes.Skip(frame_size - want);

    size_t extra = 0;  // bytes that the frame's flags put before its text
    if (major == 3) {
      if (frame_flags & 0x00C0) continue;   // compressed or encrypted
      if (frame_flags & 0x0020) extra = 1;  // group
    } else if (major == 4) {
      if (frame_flags & 0x000C) continue;    // compressed or encrypted
      if (frame_flags & 0x0040) extra += 1;  // group
      if (frame_flags & 0x0001) extra += 4;  // length of the data
    }
    body.erase(0, std::min(extra, body.size()));
    if (unsync_frames || (major == 4 && (frame_flags & 0x0002))) Resync(body);
    if (!FirstText(body, text)) continue;

    std::string value = TrimSpaces(text);
    if (field == kYear) {
      KeepCharacters(value, 4);
      value = TrimSpaces(value);
    } else if (field == kTrack) {
      value = TrimSpaces(value.substr(0, value.find('/')));  // "3/12": track 3 of 12
    }
    *outputs[field] = std::move(value);
    done[field] = true;
    ++found;
  }
}

}  // namespace

void AskForId3v2(InputFile& file, uint64_t size) {
  file.WillRead(0, static_cast<size_t>(std::min<uint64_t>(size, kChunk)));
}

void ReadId3v2(InputFile& file, uint64_t size, std::string& title, std::string& artist,
               std::string& album, std::string& year) {
  std::string* const outputs[kNone] = {&title, &artist, &album, &year, nullptr};
  ReadFields(file, size, outputs);
}

void ReadId3v2(InputFile& file, uint64_t size, SoundInfo& info) {
  std::string* const outputs[kNone] = {&info.title, &info.artist, &info.album, &info.year,
                                       &info.track};
  ReadFields(file, size, outputs);
}

uint64_t Id3v2End(ByteSource& source) {
  std::string h;
  if (!source.Read(0, 10, h) || h.compare(0, 3, "ID3") != 0) return 0;
  uint64_t size = 0;
  for (size_t i = 6; i < 10; ++i) {
    const auto c = static_cast<unsigned char>(h[i]);
    if (c & 0x80) return 0;
    size = (size << 7) | c;
  }
  const bool footer = static_cast<unsigned char>(h[5]) & 0x10;
  return 10 + size + (footer ? 10 : 0);
}

}  // namespace tamblo
