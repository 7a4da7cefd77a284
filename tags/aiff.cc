#include "tags/aiff.h"

#include <cmath>

#include "tags/id3v2.h"

namespace tamblo {
namespace {

// No real file has more chunks; a lying chain of empty ones costs no more than this.
constexpr int kMaxChunks = 1024;

// The sample rate of "COMM": an 80-bit extended float (sign and 15 bits of exponent, then a
// 64-bit mantissa with its leading one); 0 where it is no positive finite number.
double ExtendedFloat(const std::string& b, size_t at) {
  const uint64_t exponent = BigEndianAt(b, at, 2);
  const uint64_t mantissa = BigEndianAt(b, at + 2, 8);
  if ((exponent & 0x8000) || exponent == 0x7FFF || mantissa == 0) return 0;
  const double v = std::ldexp(static_cast<double>(mantissa), static_cast<int>(exponent) - 16383 - 63);
  return std::isfinite(v) ? v : 0;
}

}  // namespace

SoundInfo ReadAiffInfo(ByteSource& source) {
  SoundInfo info;
  std::string b;
  if (!source.Read(0, 12, b) || b.compare(0, 4, "FORM") != 0 ||
      (b.compare(8, 4, "AIFF") != 0 && b.compare(8, 4, "AIFC") != 0)) {
    return info;
  }
  const uint64_t size = source.size();
  uint64_t at = 12;
  bool have_tag = false;
  for (int i = 0; i < kMaxChunks && size - at >= 8; ++i) {
    if (!source.Read(at, 8, b)) break;
    const std::string id = b.substr(0, 4);
    const uint64_t body = at + 8;
    const uint64_t length = std::min<uint64_t>(BigEndianAt(b, 4, 4), size - body);
    if (id == "COMM" && length >= 18 && source.Read(body, 18, b)) {
      const uint64_t frames = BigEndianAt(b, 2, 4);
      const double rate = ExtendedFloat(b, 8);
      // A rate below 1 Hz is damage, and would give a length beyond any counting.
      if (rate >= 1) info.duration_ms = static_cast<uint64_t>(frames * 1000.0 / rate);
    } else if ((id == "ID3 " || id == "id3 ") && !have_tag) {
      have_tag = true;
      SourcePart tag(source, body, length);
      ReadId3v2(tag, length, info);
    }
    at = body + length + (length & 1);  // chunks are padded to an even length
    if (at > size) break;
  }
  return info;
}

}  // namespace tamblo
