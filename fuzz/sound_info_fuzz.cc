// One reader of sound files on arbitrary bytes (the build names it: TAMBLO_FUZZ_FORMAT): what
// it gives is UTF-8 without NULs, trimmed, a year of at most four characters; it never reads
// past the file's length nor more often than its budget; a file whose reads fail or whose
// length lies gives no fault; the same bytes give the same fields.
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "tags/audio_info.h"
#include "tags/byte_source.h"
#include "tests/testing.h"

namespace {

using namespace tamblo;

void CheckField(const std::string& f, size_t max_chars = static_cast<size_t>(-1)) {
  FUZZ_CHECK(ValidUtf8(f, max_chars), "field is UTF-8");
  FUZZ_CHECK(f.find('\0') == std::string::npos, "no NUL in a field");
  FUZZ_CHECK(f.empty() || (f.front() != ' ' && f.back() != ' '), "field trimmed");
}

bool Same(const SoundInfo& a, const SoundInfo& b) {
  return a.artist == b.artist && a.title == b.title && a.album == b.album && a.year == b.year &&
         a.track == b.track && a.duration_ms == b.duration_ms;
}

SoundInfo Read(MemoryFile& file, uint64_t size) {
  const SoundInfo info = ReadSoundInfo(file, size, AudioFormat::TAMBLO_FUZZ_FORMAT);
  CheckField(info.artist);
  CheckField(info.title);
  CheckField(info.album);
  CheckField(info.year, 4);
  CheckField(info.track);
  for (const auto& r : file.reads) {
    FUZZ_CHECK(r.first <= size && r.second <= size - r.first, "a read within the file");
  }
  // The byte source's budget, which the ID3v2 reader's reads of a tag share.
  FUZZ_CHECK(file.reads.size() <= ByteSource::kMaxReads, "a bounded number of reads");
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the file misbehaves: reads that fail from the n-th on, a length
  // that claims more than the bytes hold. The rest is the file.
  const uint8_t mode = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint64_t claimed =
      (mode & 0x80) ? bytes.size() + (static_cast<uint64_t>(mode & 0x0F) << 12) : bytes.size();
  MemoryFile file(bytes, claimed);
  if (mode & 0x40) file.fail_from = (mode >> 4) & 0x03;
  const SoundInfo got = Read(file, claimed);
  if (!(mode & 0xC0)) {
    MemoryFile again(bytes);
    FUZZ_CHECK(Same(Read(again, bytes.size()), got), "the same file gives the same fields");
  }
  return 0;
}
