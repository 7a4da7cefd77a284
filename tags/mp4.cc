#include "tags/mp4.h"

#include "tags/tag_text.h"

namespace tamblo {
namespace {

// No real atom holds more atoms; a lying file costs no more than this many a level.
constexpr int kMaxAtoms = 4096;

struct Atom {
  std::string type;
  uint64_t body = 0, end = 0;  // where its content begins and ends
};

// The atoms between `at` and `end`, one after another, until `visit` returns false.
template <typename Visit>
void ForEachAtom(ByteSource& source, uint64_t at, uint64_t end, Visit visit) {
  end = std::min(end, source.size());
  std::string h;
  for (int i = 0; i < kMaxAtoms && end - at >= 8; ++i) {
    if (!source.Read(at, 8, h)) return;
    uint64_t size = BigEndianAt(h, 0, 4);
    Atom atom{h.substr(4, 4), at + 8, 0};
    if (size == 1) {  // a 64-bit size follows
      if (end - at < 16 || !source.Read(at + 8, 8, h)) return;
      size = BigEndianAt(h, 0, 8);
      atom.body = at + 16;
    } else if (size == 0) {  // to the end
      size = end - at;
    }
    if (size < atom.body - at) return;  // damage: nothing after it can be trusted
    // An atom that claims more than its parent holds is read as far as the parent goes.
    atom.end = size > end - at ? end : at + size;
    if (!visit(atom)) return;
    at = atom.end;
  }
}

// The first "data" atom of an ilst item as a text (UTF-8 or UTF-16) or, for trkn, its number.
std::string ItemValue(ByteSource& source, const Atom& item) {
  std::string value;
  ForEachAtom(source, item.body, item.end, [&](const Atom& data) {
    if (data.type != "data") return true;
    std::string b;
    if (data.end - data.body < 8 || !source.Read(data.body, 8, b)) return false;
    const uint64_t kind = BigEndianAt(b, 1, 3);
    const uint64_t at = data.body + 8;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(data.end - at, ByteSource::kMaxRead));
    if (!source.Read(at, n, b)) return false;
    if (item.type == "trkn") {
      if (b.size() >= 4 && BigEndianAt(b, 2, 2) != 0) value = std::to_string(BigEndianAt(b, 2, 2));
    } else if (kind == 1) {
      value = TagTextUtf8(b);
    } else if (kind == 2) {
      value = TagTextUtf16(b, /*big_endian=*/true);
    }
    return false;
  });
  return value;
}

void ReadItems(ByteSource& source, const Atom& ilst, SoundInfo& info) {
  ForEachAtom(source, ilst.body, ilst.end, [&](const Atom& item) {
    std::string* field = item.type == "\xA9nam"   ? &info.title
                         : item.type == "\xA9" "ART" ? &info.artist
                         : item.type == "\xA9" "alb" ? &info.album
                         : item.type == "\xA9" "day" ? &info.year
                         : item.type == "trkn"      ? &info.track
                                                    : nullptr;
    if (field && field->empty()) {
      *field = ItemValue(source, item);
      if (field == &info.year) *field = YearOf(*field);
    }
    return true;
  });
}

void ReadMeta(ByteSource& source, const Atom& meta, SoundInfo& info) {
  // A full atom: version and flags before its atoms; QuickTime writes it without them, and
  // then an atom's size stands there, followed by its type ("hdlr").
  std::string b;
  uint64_t at = meta.body + 4;
  if (meta.end - meta.body >= 8 && source.Read(meta.body, 8, b) && b.compare(4, 4, "hdlr") == 0) {
    at = meta.body;
  }
  if (at > meta.end) return;
  ForEachAtom(source, at, meta.end, [&](const Atom& a) {
    if (a.type != "ilst") return true;
    ReadItems(source, a, info);
    return false;
  });
}

void ReadMovieHeader(ByteSource& source, const Atom& mvhd, SoundInfo& info) {
  std::string b;
  if (!source.Read(mvhd.body, static_cast<size_t>(std::min<uint64_t>(mvhd.end - mvhd.body, 32)), b) ||
      b.empty()) {
    return;
  }
  const bool v1 = b[0] == 1;
  if (b.size() < (v1 ? 32u : 20u)) return;
  const uint64_t scale = BigEndianAt(b, v1 ? 20 : 12, 4);
  const uint64_t duration = BigEndianAt(b, v1 ? 24 : 16, v1 ? 8 : 4);
  // All ones: not known.
  if (duration == (v1 ? ~uint64_t{0} : 0xFFFFFFFFu)) return;
  info.duration_ms = Milliseconds(duration, scale);
}

}  // namespace

SoundInfo ReadMp4Info(ByteSource& source) {
  SoundInfo info;
  ForEachAtom(source, 0, source.size(), [&](const Atom& top) {
    if (top.type != "moov") return true;
    ForEachAtom(source, top.body, top.end, [&](const Atom& a) {
      if (a.type == "mvhd") {
        ReadMovieHeader(source, a, info);
      } else if (a.type == "udta") {
        ForEachAtom(source, a.body, a.end, [&](const Atom& u) {
          if (u.type == "meta") ReadMeta(source, u, info);
          return true;
        });
      }
      return true;
    });
    return false;
  });
  return info;
}

}  // namespace tamblo
