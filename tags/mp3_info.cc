#include "tags/mp3_info.h"

#include <cstring>

#include "tags/id3v1.h"
#include "tags/id3v2.h"
#include "tags/tag_text.h"

namespace tamblo {
namespace {

constexpr uint64_t kId3v1Size = 128;
// How far past the ID3v2 tag the first frame is looked for: beyond it, padding or junk is
// taken for no audio.
constexpr uint64_t kFrameSearch = 65536;

// Kilobits a second by bit rate index (1 to 14), for MPEG 1 layers 1, 2, 3 and MPEG 2 and 2.5
// layer 1, and layers 2 and 3.
constexpr uint16_t kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};

// Whether two frame headers belong to one stream.
bool SameStream(const MpegFrame& a, const MpegFrame& b) {
  return b.valid && a.version == b.version && a.layer == b.layer &&
         a.sample_rate == b.sample_rate;
}

// The ID3v1 tag at the end into `info`; false where there is none.
bool ReadId3v1(ByteSource& source, SoundInfo& info) {
  std::string block;
  if (source.size() < kId3v1Size || !source.Read(source.size() - kId3v1Size, kId3v1Size, block) ||
      block.compare(0, 3, "TAG") != 0) {
    return false;
  }
  const Id3v1Fields f = ParseId3v1(block);
  info.title = f.title;
  info.artist = f.artist;
  info.album = f.album;
  info.year = f.year;
  // ID3v1.1: a NUL before the comment's last byte makes that byte the track number.
  if (block[125] == '\0' && block[126] != '\0') {
    info.track = std::to_string(static_cast<unsigned char>(block[126]));
  }
  return true;
}

// The first frame at or after `from` whose header is followed by another of the same stream
// (or by the audio's end); its position in `at`.
MpegFrame FirstFrame(ByteSource& source, uint64_t from, uint64_t audio_end, uint64_t& at) {
  std::string window, next;
  const uint64_t search_end = std::min(audio_end, from + kFrameSearch);
  for (uint64_t pos = from; pos + 4 <= search_end;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(ByteSource::kChunk, search_end - pos));
    if (!source.Read(pos, want, window)) return {};
    const auto* w = reinterpret_cast<const unsigned char*>(window.data());
    for (size_t i = 0; i + 4 <= window.size(); ++i) {
      // Straight to the next byte that may begin a header.
      const void* sync = std::memchr(w + i, 0xFF, window.size() - 3 - i);
      if (!sync) break;
      i = static_cast<size_t>(static_cast<const unsigned char*>(sync) - w);
      if ((w[i + 1] & 0xE0) != 0xE0) continue;
      const MpegFrame frame = ParseMpegFrame(w + i);
      if (!frame.valid) continue;
      const uint64_t frame_at = pos + i, next_at = frame_at + frame.length;
      if (next_at + 4 <= audio_end) {
        // The next header, from the window where it lies there.
        const unsigned char* h = nullptr;
        if (i + frame.length + 4 <= window.size()) {
          h = w + i + frame.length;
        } else if (source.Read(next_at, 4, next)) {
          h = reinterpret_cast<const unsigned char*>(next.data());
        }
        if (!h || !SameStream(frame, ParseMpegFrame(h))) continue;
      } else if (next_at > audio_end) {
        continue;
      }
      at = frame_at;
      return frame;
    }
    if (window.size() < 4) break;
    pos += window.size() - 3;  // a header may straddle two windows
  }
  return {};
}

// The frame count of a Xing/Info or VBRI header in the frame at `at`; 0 where it has none.
uint64_t FrameCount(ByteSource& source, const MpegFrame& frame, uint64_t at) {
  std::string b;
  if (!source.ReadUpTo(at, std::min<size_t>(frame.length, 64), b)) return 0;
  const size_t side = frame.version == 1 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
  const size_t xing = 4 + side;
  if (b.size() >= xing + 12 && (b.compare(xing, 4, "Xing") == 0 || b.compare(xing, 4, "Info") == 0)) {
    const uint64_t flags = BigEndianAt(b, xing + 4, 4);
    return (flags & 1) ? BigEndianAt(b, xing + 8, 4) : 0;
  }
  constexpr size_t kVbri = 4 + 32;
  if (b.size() >= kVbri + 18 && b.compare(kVbri, 4, "VBRI") == 0) return BigEndianAt(b, kVbri + 14, 4);
  return 0;
}

}  // namespace

MpegFrame ParseMpegFrame(const unsigned char* h) {
  MpegFrame f;
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return f;
  const int version_bits = (h[1] >> 3) & 3, layer_bits = (h[1] >> 1) & 3;
  const int bitrate_index = h[2] >> 4, rate_index = (h[2] >> 2) & 3;
  if (version_bits == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 ||
      rate_index == 3) {
    return f;  // reserved, or free format, whose frames have no length of their own
  }
  f.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
  f.layer = 4 - layer_bits;
  const int table = f.version == 1 ? f.layer - 1 : (f.layer == 1 ? 3 : 4);
  f.bitrate = kBitrates[table][bitrate_index] * 1000u;
  f.sample_rate = kSampleRates[rate_index] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
  f.samples = f.layer == 1 ? 384 : (f.layer == 3 && f.version != 1) ? 576 : 1152;
  const uint32_t padding = (h[2] >> 1) & 1;
  f.length = f.layer == 1 ? (12 * f.bitrate / f.sample_rate + padding) * 4
                          : f.samples / 8 * f.bitrate / f.sample_rate + padding;
  f.mono = (h[3] >> 6) == 3;
  f.valid = f.length >= 4;
  return f;
}

SoundInfo ReadMp3Info(ByteSource& source) {
  SoundInfo info;
  const uint64_t tag_end = std::min(Id3v2End(source), source.size());
  if (tag_end > 0) {
    SourcePart whole(source, 0, source.size());
    ReadId3v2(whole, source.size(), info);
  }
  SoundInfo v1;
  const bool has_v1 = ReadId3v1(source, v1);
  // The ID3v1 tag is shown only where the ID3v2 tag gives nothing: a file's two tags are
  // not mixed.
  if (info.artist.empty() && info.title.empty() && info.album.empty() && info.year.empty() &&
      info.track.empty()) {
    FillEmptyFields(info, v1);
  }

  const uint64_t audio_end = source.size() - (has_v1 ? kId3v1Size : 0);
  if (audio_end <= tag_end) return info;
  uint64_t at = 0;
  const MpegFrame frame = FirstFrame(source, tag_end, audio_end, at);
  if (!frame.valid) return info;
  const uint64_t frames = FrameCount(source, frame, at);
  if (frames > 0) {
    info.duration_ms = Milliseconds(frames * frame.samples, frame.sample_rate);
  } else {
    info.duration_ms = Milliseconds((audio_end - at) * 8, frame.bitrate);
  }
  return info;
}

}  // namespace tamblo
