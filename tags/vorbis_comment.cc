#include "tags/vorbis_comment.h"

#include <string_view>

#include "platform/text.h"
#include "tags/tag_text.h"

namespace tamblo {
namespace {

// The names looked for, in lower case, with the field each fills; a name of rank 1 fills
// its field only where no name of rank 0 did.
enum Field { kTitle, kArtist, kAlbum, kYear, kTrack, kFields };
struct Name {
  std::string_view name;
  Field field;
  int rank;
};
constexpr Name kNames[] = {
    {"title", kTitle, 0}, {"artist", kArtist, 0},      {"album", kAlbum, 0},
    {"date", kYear, 0},   {"year", kYear, 1},          {"tracknumber", kTrack, 0},
    {"tracknum", kTrack, 1},
};
constexpr size_t kLongestName = 11;
// No real block has more; a lying count costs no more than this.
constexpr uint32_t kMaxComments = 100000;

const Name* NameOf(std::string_view head) {
  const size_t eq = head.find('=');
  if (eq == std::string_view::npos) return nullptr;
  for (const Name& n : kNames) {
    if (EqualsLowerAscii(head.substr(0, eq), n.name)) return &n;
  }
  return nullptr;
}

}  // namespace

void ReadVorbisComments(SequentialBytes& in, SoundInfo& info) {
  std::string* const fields[kFields] = {&info.title, &info.artist, &info.album, &info.year,
                                        &info.track};
  int set_by[kFields] = {2, 2, 2, 2, 2};  // the rank of the name that filled each field
  std::string b;
  if (!in.Read(4, b) || !in.Skip(LittleEndianAt(b, 0, 4)) || !in.Read(4, b)) return;
  const uint64_t count = std::min<uint64_t>(LittleEndianAt(b, 0, 4), kMaxComments);
  std::string head, rest;
  for (uint64_t i = 0; i < count; ++i) {
    if (!in.Read(4, b)) return;
    const uint64_t length = LittleEndianAt(b, 0, 4);
    // Enough of the comment to know its name; the rest is read only for a field it fills.
    const size_t head_size = static_cast<size_t>(std::min<uint64_t>(length, kLongestName + 1));
    if (!in.Read(head_size, head)) return;
    const uint64_t left = length - head_size;
    const Name* name = NameOf(head);
    if (!name || set_by[name->field] <= name->rank) {
      if (!in.Skip(left)) return;
      continue;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(left, ByteSource::kMaxRead));
    if (!in.Read(take, rest) || !in.Skip(left - take)) return;
    const std::string value = TagTextUtf8(head.substr(head.find('=') + 1) + rest);
    *fields[name->field] = name->field == kYear    ? YearOf(value)
                           : name->field == kTrack ? TrackOf(value)
                                                   : value;
    set_by[name->field] = name->rank;
  }
}

}  // namespace tamblo
