#include "tags/wav.h"

#include "tags/id3v2.h"

namespace tamblo {
namespace {

// No real file has more chunks; a lying chain of empty ones costs no more than this.
constexpr int kMaxChunks = 1024;
constexpr uint64_t kPcm = 1;

}  // namespace

SoundInfo ReadWavInfo(ByteSource& source) {
  SoundInfo info;
  std::string b;
  if (!source.Read(0, 12, b) || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
    return info;
  }
  const uint64_t size = source.size();
  uint64_t format = 0, rate = 0, byte_rate = 0, samples = 0, data = 0;
  bool have_fact = false, have_data = false, have_tag = false;
  uint64_t at = 12;
  for (int i = 0; i < kMaxChunks && size - at >= 8; ++i) {
    if (!source.Read(at, 8, b)) break;
    const std::string id = b.substr(0, 4);
    const uint64_t body = at + 8;
    // A size that claims more than the file holds (a file cut short, or written while it
    // was being recorded) counts as far as the file goes.
    const uint64_t length = std::min<uint64_t>(LittleEndianAt(b, 4, 4), size - body);
    if (id == "fmt " && length >= 12 && source.Read(body, 12, b)) {
      format = LittleEndianAt(b, 0, 2);
      rate = LittleEndianAt(b, 4, 4);
      byte_rate = LittleEndianAt(b, 8, 4);
    } else if (id == "fact" && length >= 4 && source.Read(body, 4, b)) {
      have_fact = true;
      samples = LittleEndianAt(b, 0, 4);
    } else if (id == "data" && !have_data) {
      have_data = true;
      data = length;
    } else if ((id == "id3 " || id == "ID3 ") && !have_tag) {
      have_tag = true;
      SourcePart tag(source, body, length);
      ReadId3v2(tag, length, info);
    }
    at = body + length + (length & 1);  // chunks are padded to an even length
    if (at > size) break;
  }
  if (format != kPcm && have_fact) {
    if (rate != 0) info.duration_ms = Milliseconds(samples, rate);
  } else if (have_data && byte_rate != 0) {
    info.duration_ms = Milliseconds(data, byte_rate);
  }
  return info;
}

}  // namespace tamblo
