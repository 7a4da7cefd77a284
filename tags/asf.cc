/*
 * Walks the objects of an ASF header in file order and fills one SoundInfo from three of them,
 * recognised by GUID. ReadAsfInfo works out where each object ends, clamped to the header, and
 * hands the bounds of its body to a helper. A helper may give up at any point, because the walk
 * goes on from its own end and not from where the helper stopped. The helpers share nothing but
 * the SoundInfo, so the objects may come in any order.
 */
#include "tags/asf.h"

#include <string_view>

#include "tags/tag_text.h"

namespace tamblo {
namespace {

// The objects' GUIDs as they lie in the file (the first three parts little-endian).
constexpr std::string_view kHeader("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
constexpr std::string_view kFileProperties(
    "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
constexpr std::string_view kContentDescription(
    "\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
constexpr std::string_view kExtendedContentDescription(
    "\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);
// No real header holds more objects or descriptors; a lying count costs no more than this.
constexpr int kMaxObjects = 1024;
constexpr int kMaxDescriptors = 4096;

enum ValueType { kString = 0, kBytes = 1, kBool = 2, kDword = 3, kQword = 4, kWord = 5 };

void FileProperties(ByteSource& source, uint64_t body, uint64_t end, SoundInfo& info) {
  std::string b;
  // File ID, file size, creation date, packets, play duration, send duration, preroll.
  if (end - body < 64 || !source.Read(body, 64, b)) return;
  const uint64_t play = LittleEndianAt(b, 40, 8);    // in 100 ns
  const uint64_t preroll = LittleEndianAt(b, 56, 8);  // in ms
  const std::optional<uint64_t> ms = Milliseconds(play, 10000000);
  // Both sides are in ms here: a play value of 2345670000 is 234567 ms, and a preroll of 3100
  // leaves 231467. A larger preroll gives 0, where the unsigned subtraction would wrap.
  if (ms && play != 0) info.duration_ms = *ms > preroll ? *ms - preroll : 0;
}

void ContentDescription(ByteSource& source, uint64_t body, uint64_t end, SoundInfo& info) {
  std::string b;
  // Five 16-bit lengths come first and the texts follow in the same order; only the first two are
  // used.
  if (end - body < 10 || !source.Read(body, 10, b)) return;
  const uint64_t title = LittleEndianAt(b, 0, 2), author = LittleEndianAt(b, 2, 2);
  std::string text;
  if (title <= end - body - 10 && source.Read(body + 10, static_cast<size_t>(title), text)) {
    info.title = TagTextUtf16(text, false);
  }
  // The author starts where the title ends, so it depends on the title's length but not on whether
  // the title could be read.
  if (title + author <= end - body - 10 &&
      source.Read(body + 10 + title, static_cast<size_t>(author), text)) {
    info.artist = TagTextUtf16(text, false);
  }
}

// Numbers become decimal text, so a dword of 4 gives "4". A value too short for its type, or of a
// type not listed, gives "", which leaves the field open for a later descriptor.
std::string ValueText(const std::string& value, uint64_t type) {
  switch (type) {
    case kString: return TagTextUtf16(value, false);
    case kDword: return value.size() >= 4 ? std::to_string(LittleEndianAt(value, 0, 4)) : "";
    case kQword: return value.size() >= 8 ? std::to_string(LittleEndianAt(value, 0, 8)) : "";
    case kWord: return value.size() >= 2 ? std::to_string(LittleEndianAt(value, 0, 2)) : "";
    default: return "";
  }
}

void ExtendedContentDescription(ByteSource& source, uint64_t body, uint64_t end,
                                SoundInfo& info) {
  RangeBytes in(source, body, end - body);
  std::string b, name, value, zero_based_track;
  if (!in.Read(2, b)) return;
  const uint64_t count = std::min<uint64_t>(LittleEndianAt(b, 0, 2), kMaxDescriptors);
  for (uint64_t i = 0; i < count; ++i) {
    if (!in.Read(2, b) || !in.Read(static_cast<size_t>(LittleEndianAt(b, 0, 2)), name) ||
        !in.Read(4, b)) {
      return;
    }
    const uint64_t type = LittleEndianAt(b, 0, 2), length = LittleEndianAt(b, 2, 2);
    const std::string key = TagTextUtf16(name, false);
    std::string* field = key == "WM/AlbumTitle"     ? &info.album
                         : key == "WM/Year"        ? &info.year
                         : key == "WM/TrackNumber" ? &info.track
                         : key == "WM/Track"       ? &zero_based_track
                                                   : nullptr;
    // The first value that is not empty wins. Unwanted values, pictures among them, are skipped
    // and not read, but the skip must still happen for the next descriptor to line up.
    if (!field || !field->empty()) {
      if (!in.Skip(length)) return;
      continue;
    }
    if (!in.Read(static_cast<size_t>(length), value)) return;
    *field = ValueText(value, type);
    if (field == &info.year) *field = YearOf(*field);
    if (field == &info.track) *field = TrackOf(*field);
  }
  // Used only where WM/TrackNumber gave nothing: "4" becomes "5". Fewer than ten digits, and
  // digits alone, keep stoul from throwing and the sum from overflowing.
  if (info.track.empty() && !zero_based_track.empty() &&
      zero_based_track.find_first_not_of("0123456789") == std::string::npos &&
      zero_based_track.size() < 10) {
    info.track = std::to_string(std::stoul(zero_based_track) + 1);
  }
}

}  // namespace

SoundInfo ReadAsfInfo(ByteSource& source) {
  SoundInfo info;
  std::string b;
  if (!source.Read(0, 30, b) || b.compare(0, 16, kHeader) != 0) return info;
  const uint64_t header_end = std::min(LittleEndianAt(b, 16, 8), source.size());
  const uint64_t objects = std::min<uint64_t>(LittleEndianAt(b, 24, 4), kMaxObjects);
  uint64_t at = 30;
  for (uint64_t i = 0; i < objects && header_end >= at && header_end - at >= 24; ++i) {
    if (!source.Read(at, 24, b)) break;
    const uint64_t size = LittleEndianAt(b, 16, 8);
    if (size < 24) break;  // damage: nothing after it can be trusted
    // Compared by subtraction, since at + size could overflow with a lying 64-bit size.
    const uint64_t end = size > header_end - at ? header_end : at + size;
    const std::string_view guid = std::string_view(b).substr(0, 16);
    if (guid == kFileProperties) {
      FileProperties(source, at + 24, end, info);
    } else if (guid == kContentDescription) {
      ContentDescription(source, at + 24, end, info);
    } else if (guid == kExtendedContentDescription) {
      ExtendedContentDescription(source, at + 24, end, info);
    }
    at = end;
  }
  return info;
}

}  // namespace tamblo
