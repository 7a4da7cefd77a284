#include "tags/ogg.h"

#include <array>
#include <cstring>

#include "tags/vorbis_comment.h"

namespace tamblo {
namespace {

constexpr size_t kPageHeader = 27;
constexpr uint64_t kNoGranule = ~uint64_t{0};
// No real comment packet crosses more pages; a stream that lies costs no more than this.
constexpr int kMaxPages = 512;

// The packets of one logical stream, read across its pages from the first page on.
class OggPackets : public SequentialBytes {
 public:
  explicit OggPackets(ByteSource& source) : source_(source) {}

  /// Loads the first page; false where the file begins with none.
  bool Start() { return Load(0, /*first=*/true); }

  bool Read(size_t n, std::string& out) override {
    out.clear();
    return Take(n, &out);
  }
  bool Skip(uint64_t n) override { return Take(n, nullptr); }

  uint32_t serial() const { return serial_; }

  /// Passes over the rest of the packet being read; false where no further one begins.
  bool NextPacket() {
    for (;;) {
      const size_t length = SegmentLength();
      in_segment_ = length;
      if (length < 255) return Advance();
      if (!Advance()) return false;
    }
  }

 private:
  // The next page of the stream from `at` on (pages of other streams passed over).
  bool Load(uint64_t at, bool first) {
    std::string h;
    for (;;) {
      if (++pages_ > kMaxPages || !source_.Read(at, kPageHeader, h) || h.compare(0, 4, "OggS") != 0 ||
          h[4] != '\0') {
        return false;
      }
      const size_t segments = static_cast<unsigned char>(h[26]);
      const uint32_t serial = static_cast<uint32_t>(LittleEndianAt(h, 14, 4));
      std::string table;
      if (!source_.Read(at + kPageHeader, segments, table)) return false;
      uint64_t body = 0;
      for (char c : table) body += static_cast<unsigned char>(c);
      const uint64_t body_at = at + kPageHeader + segments;
      if (first) serial_ = serial;
      if (serial == serial_ && segments > 0) {
        lacing_.assign(table.begin(), table.end());
        segment_ = 0;
        in_segment_ = 0;
        segment_at_ = body_at;
        return true;
      }
      at = body_at + body;
    }
  }

  // Moves to the next segment, loading the next page where this one ends.
  bool Advance() {
    const uint64_t next_at = segment_at_ + SegmentLength();
    ++segment_;
    in_segment_ = 0;
    segment_at_ = next_at;
    if (segment_ < lacing_.size()) return true;
    return Load(next_at, false);
  }

  bool Take(uint64_t n, std::string* out) {
    std::string piece;
    while (n > 0) {
      const size_t length = SegmentLength();
      if (in_segment_ == length) {
        if (length < 255 || !Advance()) return false;  // the packet ends here
        continue;
      }
      const size_t k = static_cast<size_t>(std::min<uint64_t>(n, length - in_segment_));
      if (out) {
        if (!source_.Read(segment_at_ + in_segment_, k, piece)) return false;
        out->append(piece);
      }
      in_segment_ += k;
      n -= k;
    }
    return true;
  }

  size_t SegmentLength() const { return static_cast<unsigned char>(lacing_[segment_]); }

  ByteSource& source_;
  uint32_t serial_ = 0;
  int pages_ = 0;
  std::string lacing_;  // the segment lengths of the current page, as bytes
  size_t segment_ = 0;
  size_t in_segment_ = 0;   // bytes of the current segment already read
  uint64_t segment_at_ = 0;  // where the current segment begins in the file
};

// Ogg's CRC-32 (polynomial 0x04C11DB7, most significant bit first, no inversion), its table
// made by the compiler, so that threads reading at once share no state made at run time.
constexpr std::array<uint32_t, 256> CrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    t[i] = r;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = CrcTable();

uint32_t OggCrc(const char* data, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ static_cast<unsigned char>(data[i])) & 0xFF];
  }
  return crc;
}

// The granule position of the last whole page of stream `serial` in the last `tail_size`
// bytes, whose checksum holds (so that "OggS" inside a packet is not taken for a page);
// kNoGranule where there is none.
uint64_t LastGranuleIn(ByteSource& source, uint32_t serial, uint64_t tail_size) {
  const uint64_t size = source.size();
  const uint64_t from = size > tail_size ? size - tail_size : 0;
  std::string tail;
  if (!source.ReadUpTo(from, static_cast<size_t>(size - from), tail)) return kNoGranule;
  for (size_t at = tail.size() < kPageHeader ? 0 : tail.size() - kPageHeader + 1; at-- > 0;) {
    if (tail.compare(at, 4, "OggS") != 0 || tail[at + 4] != '\0') continue;
    if (static_cast<uint32_t>(LittleEndianAt(tail, at + 14, 4)) != serial) continue;
    const uint64_t granule = LittleEndianAt(tail, at + 6, 8);
    if (granule == kNoGranule || granule == 0) continue;  // 0: a page of headers
    const size_t segments = static_cast<unsigned char>(tail[at + 26]);
    if (tail.size() - at < kPageHeader + segments) continue;
    size_t length = kPageHeader + segments;
    for (size_t i = 0; i < segments; ++i) length += static_cast<unsigned char>(tail[at + 27 + i]);
    if (tail.size() - at < length) continue;  // cut short: an earlier page serves
    std::string page = tail.substr(at, length);
    const uint32_t crc = static_cast<uint32_t>(LittleEndianAt(page, 22, 4));
    std::memset(&page[22], 0, 4);
    if (OggCrc(page.data(), page.size()) != crc) continue;
    return granule;
  }
  return kNoGranule;
}

// The same in the file's last 64 KiB and a page, which hold a whole page of the largest
// size; most last pages are found in the last few kilobytes, which are read first.
uint64_t LastGranule(ByteSource& source, uint32_t serial) {
  const uint64_t granule = LastGranuleIn(source, serial, kOggFirstTail);
  if (granule != kNoGranule || source.size() <= kOggFirstTail) return granule;
  return LastGranuleIn(source, serial, kOggTail);
}

}  // namespace

SoundInfo ReadOggInfo(ByteSource& source) {
  SoundInfo info;
  OggPackets packets(source);
  if (!packets.Start()) return info;
  std::string id;
  if (!packets.Read(8, id)) return info;
  const bool vorbis = id.compare(0, 7, "\x01vorbis") == 0;
  const bool opus = id == "OpusHead";
  if (!vorbis && !opus) return info;
  std::string rest;
  if (!packets.Read(vorbis ? 8 : 6, rest)) return info;
  // Vorbis: version, channels, then the rate; Opus: version, channels, then the pre-skip.
  const uint64_t rate = vorbis ? LittleEndianAt(rest, 4, 4) : 48000;
  const uint64_t pre_skip = opus ? LittleEndianAt(rest, 2, 2) : 0;

  std::string magic;
  if (packets.NextPacket() && packets.Read(vorbis ? 7 : 8, magic) &&
      magic == (vorbis ? "\x03vorbis" : "OpusTags")) {
    ReadVorbisComments(packets, info);
  }
  const uint64_t granule = LastGranule(source, /*serial=*/packets.serial());
  if (granule != kNoGranule) {
    info.duration_ms = Milliseconds(granule > pre_skip ? granule - pre_skip : 0, rate);
  }
  return info;
}

}  // namespace tamblo
