/*
 * Serves byte ranges of a file out of one buffered chunk and goes to the file only when a request
 * falls outside it. RangeBytes and SourcePart both fetch through ByteSource::Read, so they share
 * its chunk, its budget of reads and its failure flag. The free functions turn the bytes into
 * numbers and durations.
 */
#include "tags/byte_source.h"

#include <algorithm>

namespace tamblo {

bool ByteSource::Read(uint64_t at, size_t n, std::string& out) {
  out.clear();
  if (n > kMaxRead || at > size_ || n > size_ - at) return false;
  if (n == 0) return true;
  // An empty chunk never matches, since n is at least 1 here.
  if (at < chunk_at_ || at + n > chunk_at_ + chunk_size_) {
    // Where the larger read fails (a file shorter than its facts say), the bytes asked for
    // may still be there.
    size_t count = static_cast<size_t>(std::min<uint64_t>(std::max(n, kChunk), size_ - at));
    for (;;) {
      if (failed_ || reads_left_ <= 0) {
        failed_ = true;
        chunk_size_ = 0;
        return false;
      }
      --reads_left_;
      // A failed read may leave the buffer partly overwritten, so the old chunk is given up first.
      chunk_size_ = 0;
      if (count > chunk_room_) {
        chunk_.reset(new char[count]);
        chunk_room_ = count;
      }
      if (file_.ReadAt(at, count, chunk_.get())) break;
      // Only a failure at exactly n bytes is final; the next pass then returns false.
      if (count == n) failed_ = true;
      count = n;
    }
    chunk_size_ = count;
    chunk_at_ = at;
  }
  out.assign(chunk_.get() + (at - chunk_at_), n);
  return true;
}

bool ByteSource::ReadUpTo(uint64_t at, size_t n, std::string& out) {
  if (at > size_) {
    out.clear();
    return false;
  }
  return Read(at, static_cast<size_t>(std::min<uint64_t>(n, size_ - at)), out);
}

bool RangeBytes::Read(size_t n, std::string& out) {
  out.clear();
  if (n > end_ - pos_ || !source_.Read(pos_, n, out)) return false;
  pos_ += n;
  return true;
}

bool RangeBytes::Skip(uint64_t n) {
  if (n > end_ - pos_) return false;
  pos_ += n;
  return true;
}

bool SourcePart::ReadAt(uint64_t offset, size_t count, char* out) {
  if (offset > size_ || count > size_ - offset || !source_.Read(offset_ + offset, count, bytes_)) {
    return false;
  }
  bytes_.copy(out, count);
  return true;
}

uint64_t BigEndianAt(const std::string& b, size_t at, size_t n) {
  uint64_t v = 0;
  // Without the cast a byte of 0x80 or more could sign-extend and set all the higher bits.
  for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

uint64_t LittleEndianAt(const std::string& b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::optional<uint64_t> Milliseconds(uint64_t count, uint64_t per_second) {
  if (per_second == 0) return std::nullopt;
  // Dividing first keeps the products small: 100000 at 44100 gives 2 and 11800, so 2000 + 267 =
  // 2267.
  const uint64_t whole = count / per_second, rest = count % per_second;
  if (whole > UINT64_MAX / 1000) return std::nullopt;
  // rest < per_second, so rest * 1000 overflows only for rates beyond any audio's.
  if (rest > UINT64_MAX / 1000) return whole * 1000;
  return whole * 1000 + rest * 1000 / per_second;
}

}  // namespace tamblo
