/*
 * Turns a folder's file facts and tags into a compact byte note and back. The writer is driven in
 * the order Begin, Add for each file, Finish; an entry is coded against the last one kept, so a
 * note can only be read from its start. Parse tests the trailing sum before it decodes anything,
 * rebuilds the entries in a local list and takes them over only when the whole note fits, so a
 * garbled one yields no entries rather than some.
 */
#include "run/tag_note.h"

#include <cstdint>

#include "platform/text.h"

namespace tamblo {
namespace {

constexpr std::string_view kMagic("TBN\x01", 4);
constexpr uint8_t kFlagId3v2 = 1;
constexpr uint32_t kNanos = 1000000000u;

// Seven bits go in each byte, lowest first, with the top bit set while more follow: 300 becomes
// 0xAC 0x02, and 0 is one zero byte.
void PutNumber(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Small negative values stay short this way: 0, -1, 1, -2 become 0, 1, 2, 3, where -1 cast to
// unsigned would take ten bytes.
void PutSigned(std::string& out, int64_t v) {
  PutNumber(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}

constexpr size_t kCheckBytes = 8;

// Bytes go in as unsigned, so the sum does not depend on whether char is signed; the product wraps
// modulo 2^64.
uint64_t Check(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : s) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

bool WellFormed(std::string_view s) {
  uint32_t cp = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t n = DecodeUtf8(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Reads a note from its start; every read says whether it found what it asked for.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : s_(bytes) {}
  bool Number(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= s_.size()) return false;
      const uint8_t b = static_cast<uint8_t>(s_[at_++]);
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      // The tenth byte arrives at shift 63 and has room for one bit, so there only 0 or 1 is
      // taken.
      if (!(b & 0x80)) return shift < 63 || b <= 1;  // nothing beyond 64 bits
    }
    return false;
  }
  bool Signed(int64_t& v) {
    uint64_t u = 0;
    if (!Number(u)) return false;
    v = static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
    return true;
  }
  bool Nanos(uint32_t& v) {
    uint64_t u = 0;
    if (!Number(u) || u >= kNanos) return false;
    v = static_cast<uint32_t>(u);
    return true;
  }
  bool Bytes(size_t n, std::string_view& out) {
    // Compared with what is left, because at_ + n could wrap for a large n; at_ never passes the
    // end, so the subtraction cannot.
    if (n > s_.size() - at_) return false;
    out = s_.substr(at_, n);
    at_ += n;
    return true;
  }
  bool done() const { return at_ == s_.size(); }

 private:
  std::string_view s_;
  size_t at_ = 0;
};

}  // namespace

void TagNote::Clear() {
  // The map's keys are views into the names held by entries_, so they go before the strings they
  // point to.
  by_name_.clear();
  entries_.clear();
}

void TagNote::Parse(std::string_view bytes, bool id3v2) {
  Clear();
  if (bytes.size() > TagNoteWriter::kMostBytes * 16 || bytes.size() < kCheckBytes) return;
  // A note changed after it was made (a byte flipped, cut short) is no note.
  uint64_t check = 0;
  for (size_t k = 0; k < kCheckBytes; ++k) {
    check |= uint64_t{static_cast<uint8_t>(bytes[bytes.size() - kCheckBytes + k])} << (8 * k);
  }
  bytes.remove_suffix(kCheckBytes);
  if (check != Check(bytes)) return;
  Reader r(bytes);
  std::string_view magic;
  std::string_view flags;
  uint64_t count = 0;
  if (!r.Bytes(kMagic.size(), magic) || magic != kMagic || !r.Bytes(1, flags) ||
      static_cast<uint8_t>(flags[0]) != (id3v2 ? kFlagId3v2 : 0) || !r.Number(count)) {
    return;
  }
  // Each entry takes at least ten bytes: a count beyond what the bytes hold is garbled.
  if (count == 0 || count > bytes.size() / 10) return;
  // Filled apart from entries_, so that each early return below leaves the note as empty as Clear
  // made it.
  std::vector<NotedTags> entries(static_cast<size_t>(count));
  for (size_t i = 0; i < entries.size(); ++i) {
    NotedTags& e = entries[i];
    const std::string empty;
    const std::string& before = i > 0 ? entries[i - 1].name : empty;
    uint64_t shared = 0, rest = 0;
    std::string_view tail;
    // Both lengths are bounded before they are added, so the sum cannot wrap. The first entry has
    // no name before it and can share nothing.
    if (!r.Number(shared) || shared > before.size() || !r.Number(rest) ||
        rest > TagNoteWriter::kMostText || !r.Bytes(static_cast<size_t>(rest), tail) ||
        shared + rest == 0 || shared + rest > TagNoteWriter::kMostText) {
      return;
    }
    e.name.assign(before, 0, static_cast<size_t>(shared));
    e.name.append(tail);
    // The explicit length 2 keeps the NUL in the search set. UTF-8 is tested on the joined name,
    // since the shared part may end inside a character: ä (C3 A4) and ö (C3 B6) share the byte C3.
    if (e.name.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
        !WellFormed(e.name)) {
      return;
    }
    FileFacts& f = e.facts;
    f.identified = true;
    if (!r.Number(f.inode) || !r.Number(f.size) || !r.Signed(f.mtime) || !r.Nanos(f.mtime_ns) ||
        !r.Signed(f.ctime) || !r.Nanos(f.ctime_ns)) {
      return;
    }
    std::string* texts[4] = {&e.title, &e.artist, &e.album, &e.year};
    for (int k = 0; k < 4; ++k) {
      uint64_t code = 0;
      if (!r.Number(code) || code > TagNoteWriter::kMostText + 1) return;
      if (code == 0) {
        if (i > 0) {
          const NotedTags& p = entries[i - 1];
          const std::string* prior[4] = {&p.title, &p.artist, &p.album, &p.year};
          *texts[k] = *prior[k];
        }
        continue;
      }
      std::string_view text;
      if (!r.Bytes(static_cast<size_t>(code - 1), text) || !WellFormed(text)) return;
      texts[k]->assign(text);
    }
  }
  if (!r.done()) return;
  entries_ = std::move(entries);
  // Indexed only after the move, when the names are in the place where the keys will view them.
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!by_name_.emplace(entries_[i].name, i).second) return Clear();  // a name twice
  }
}

// The pointer goes into entries_ and holds until the next Parse or Clear.
const NotedTags* TagNote::Find(const std::string& name) const {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

void TagNoteWriter::Begin(bool id3v2) {
  bytes_.clear();
  count_ = 0;
  id3v2_ = id3v2;
  last_name_.clear();
  for (std::string& t : last_) t.clear();
}

void TagNoteWriter::Add(const std::string& name, const FileFacts& facts,
                        const std::string& title, const std::string& artist,
                        const std::string& album, const std::string& year) {
  const std::string* texts[4] = {&title, &artist, &album, &year};
  // Parse drops the whole note over one nanosecond count out of range, overlong text or malformed
  // UTF-8, so such a file is left out here.
  if (!facts.identified || facts.mtime_ns >= kNanos || facts.ctime_ns >= kNanos ||
      name.empty() || name.size() > kMostText || !WellFormed(name)) {
    return;
  }
  for (const std::string* t : texts) {
    if (t->size() > kMostText || !WellFormed(*t)) return;
  }
  // The header (its magic, flags and a count of at most three bytes) and the check.
  constexpr size_t kHeader = 4 + 1 + 3 + kCheckBytes;
  const size_t before = bytes_.size();
  size_t shared = 0;
  // After "01 a.mp3", the name "01 b.mp3" is stored as shared 3, rest 5 and the bytes "b.mp3".
  while (shared < name.size() && shared < last_name_.size() && name[shared] == last_name_[shared]) {
    ++shared;
  }
  PutNumber(bytes_, shared);
  PutNumber(bytes_, name.size() - shared);
  bytes_.append(name, shared, std::string::npos);
  PutNumber(bytes_, facts.inode);
  PutNumber(bytes_, facts.size);
  PutSigned(bytes_, facts.mtime);
  PutNumber(bytes_, facts.mtime_ns);
  PutSigned(bytes_, facts.ctime);
  PutNumber(bytes_, facts.ctime_ns);
  for (int k = 0; k < 4; ++k) {
    // The entry before's text again, as one byte: a folder's files mostly share their artist,
    // album and year.
    if (count_ > 0 ? *texts[k] == last_[k] : texts[k]->empty()) {
      PutNumber(bytes_, 0);
    } else {
      // One more than the length, so that an empty text after a non-empty one is written as 1 and
      // not taken for a repeat.
      PutNumber(bytes_, texts[k]->size() + 1);
      bytes_.append(*texts[k]);
    }
  }
  // An entry that does not fit is cut off again, with count_ and the last texts untouched, so the
  // next one is still coded against the last entry kept; a shorter one may yet fit.
  if (kHeader + bytes_.size() > kMostBytes) {
    bytes_.resize(before);
    return;
  }
  ++count_;
  last_name_ = name;
  for (int k = 0; k < 4; ++k) last_[k] = *texts[k];
}

std::string TagNoteWriter::Finish() {
  std::string note;
  if (count_ == 0) return note;
  note.reserve(8 + kCheckBytes + bytes_.size());
  note.append(kMagic);
  note.push_back(static_cast<char>(id3v2_ ? kFlagId3v2 : 0));
  PutNumber(note, count_);
  note.append(bytes_);
  // Taken over the header and entries before its own bytes are appended, which is the range Parse
  // sums after cutting off the last eight.
  const uint64_t check = Check(note);
  for (size_t k = 0; k < kCheckBytes; ++k) note.push_back(static_cast<char>(check >> (8 * k)));
  return note;
}

}  // namespace tamblo
