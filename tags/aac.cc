/*
 * Estimates the length of a raw AAC stream by walking the ADTS frames at its start and scaling
 * their mean size up to the whole audio. A leading ID3v2 tag is read into the result first, so its
 * fields survive every later return, even where no frame is found. The walk then stops at the
 * first header that does not fit, and the whole frames counted by then are the sample.
 */
#include "tags/aac.h"

#include "tags/id3v2.h"

namespace tamblo {
namespace {

constexpr uint64_t kWindow = 65536;
constexpr uint32_t kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};
constexpr uint64_t kSamplesPerFrame = 1024;

}  // namespace

SoundInfo ReadAacInfo(ByteSource& source) {
  SoundInfo info;
  const uint64_t start = std::min(Id3v2End(source), source.size());
  if (start > 0) {
    SourcePart whole(source, 0, source.size());
    ReadId3v2(whole, source.size(), info);
  }
  std::string window;
  if (!source.ReadUpTo(start, static_cast<size_t>(kWindow), window)) return info;
  const auto* w = reinterpret_cast<const unsigned char*>(window.data());
  uint64_t frames = 0, bytes = 0;
  uint32_t rate = 0;
  for (size_t at = 0; at + 7 <= window.size();) {
    // Twelve bits of sync, layer 0; then the rate's index, and the frame's 13-bit length.
    if (w[at] != 0xFF || (w[at + 1] & 0xF6) != 0xF0) break;
    const int rate_index = (w[at + 2] >> 2) & 0x0F;
    const size_t length = ((w[at + 3] & 0x03) << 11) | (w[at + 4] << 3) | (w[at + 5] >> 5);
    // A length below the 7 header bytes, 0 above all, would stall the walk or land inside this
    // same header; a second rate would leave no single rate to divide by.
    if (rate_index >= 13 || length < 7 || (rate != 0 && rate != kSampleRates[rate_index])) break;
    rate = kSampleRates[rate_index];
    if (at + length > window.size()) break;  // counted only whole
    ++frames;
    bytes += length;
    at += length;
  }
  if (frames == 0 || bytes == 0) return info;
  const uint64_t audio = source.size() - start;
  // audio / (bytes / frames) frames, in samples; bytes <= 64 KiB, so nothing overflows.
  info.duration_ms = Milliseconds(audio / bytes * frames * kSamplesPerFrame +
                                      audio % bytes * frames * kSamplesPerFrame / bytes,
                                  rate);
  return info;
}

}  // namespace tamblo
