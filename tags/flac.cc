/*
 * Walks the chain of metadata blocks behind the fLaC marker and takes the duration and the tags
 * from it. The walk ends early once both blocks are found. Damage or a failed read keeps what was
 * gathered before it.
 */
#include "tags/flac.h"

#include "tags/id3v2.h"
#include "tags/vorbis_comment.h"

namespace tamblo {
namespace {

constexpr int kStreamInfo = 0;
constexpr int kVorbisComment = 4;
// No real file has more blocks; a lying chain of empty ones costs no more than this.
constexpr int kMaxBlocks = 1024;

}  // namespace

SoundInfo ReadFlacInfo(ByteSource& source) {
  SoundInfo info;
  uint64_t at = Id3v2End(source);
  std::string b;
  if (!source.Read(at, 4, b) || b != "fLaC") return info;
  at += 4;
  bool have_streaminfo = false, have_comments = false;
  for (int i = 0; i < kMaxBlocks && !(have_streaminfo && have_comments); ++i) {
    if (!source.Read(at, 4, b)) break;
    // Kind, last flag and length are taken out now because b is reused for the body below.
    const auto kind = static_cast<unsigned char>(b[0]) & 0x7F;
    const bool last = static_cast<unsigned char>(b[0]) & 0x80;
    const uint64_t length = BigEndianAt(b, 1, 3);
    const uint64_t body = at + 4;
    if (kind == 127) break;  // not a block: damage
    if (kind == kStreamInfo && !have_streaminfo && length >= 18 && source.Read(body, 18, b)) {
      have_streaminfo = true;
      // The rate is the top 20 of these 24 bits: 0A C4 4x gives 0xAC44, 44100.
      const uint64_t rate = BigEndianAt(b, 10, 3) >> 4;
      const uint64_t samples = BigEndianAt(b, 13, 5) & 0xFFFFFFFFFull;
      if (samples != 0) info.duration_ms = Milliseconds(samples, rate);  // 0: not known
    } else if (kind == kVorbisComment && !have_comments) {
      have_comments = true;
      RangeBytes block(source, body, length);
      ReadVorbisComments(block, info);
    }
    if (last) break;
    // Goes by the header's length, so a block read only in part is still passed whole.
    at = body + length;
  }
  return info;
}

}  // namespace tamblo
