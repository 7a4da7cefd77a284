// The sound file readers, on files built here byte by byte and read through a file in memory
// that records every read: the tags and length of each format, and what damaged, cut or
// lying files give.
#include "tags/audio_info.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "tags/byte_source.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

// Least significant byte first: Le(0x1234, 2) gives 34 12. Bits above the n bytes are dropped
// without notice, so the caller must choose n large enough for the value.
std::string Le(uint64_t v, int n) {
  std::string b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return b;
}
// Most significant byte first, by counting the shift down: Be(0x1234, 2) gives 12 34.
std::string Be(uint64_t v, int n) {
  std::string b;
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return b;
}

// A picture of 1 MiB, full of bytes that look like headers of every format.
std::string Picture() {
  std::string p;
  while (p.size() < (size_t{1} << 20)) p += "OggS\0fLaC\xFF\xFBmoovTITLE=Nein\x30\x26\xB2\x75";
  return p;
}

// The comment block that FLAC, Vorbis and Opus share: a vendor string, a count, then the comments,
// each behind its own length. The lengths are little-endian even inside FLAC, whose block headers
// are big-endian.
std::string Comments(const std::vector<std::string>& comments) {
  std::string b = Le(6, 4) + "Tamblo" + Le(comments.size(), 4);
  for (const std::string& c : comments) b += Le(c.size(), 4) + c;
  return b;
}

std::string FlacBlock(int type, const std::string& body, bool last = false) {
  // The top bit of the first byte marks the last metadata block; the low seven bits hold the type.
  // The size has only three bytes, so a body must stay below 16 MiB.
  return std::string(1, static_cast<char>(type | (last ? 0x80 : 0))) + Be(body.size(), 3) + body;
}
// STREAMINFO of `samples` samples at `rate` Hz, stereo, 16 bits.
std::string StreamInfo(uint32_t rate, uint64_t samples) {
  // From the top: 20 bits of rate, 3 of channels less one, 5 of bits per sample less one, and 36
  // of sample count. Stereo is therefore stored as 1 and 16 bits as 15.
  const uint64_t packed = (uint64_t{rate} << 44) | (uint64_t{1} << 41) | (uint64_t{15} << 36) |
                          samples;
  // Block sizes, frame sizes (0 for unknown), the packed word and an MD5 sum left at zero make the
  // 34 bytes that STREAMINFO has.
  return Be(4096, 2) + Be(4096, 2) + Be(0, 3) + Be(0, 3) + Be(packed, 8) + std::string(16, '\0');
}

// Ogg pages of one stream; each packet given starts on a page of its own and is split into
// pages of at most `page_segments` segments.
uint32_t OggCrc(const std::string& data) {
  // Ogg's checksum starts at zero, takes the top bit first and has no final inversion, so the
  // common reflected CRC-32 would give other values.
  uint32_t crc = 0;
  for (unsigned char c : data) {
    crc ^= uint32_t{c} << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}
std::string OggPage(uint8_t type, uint64_t granule, uint32_t seq, const std::string& lacing,
                    const std::string& body, uint32_t serial = 0x5EED) {
  std::string page = "OggS" + std::string(1, '\0') + std::string(1, static_cast<char>(type)) +
                     Le(granule, 8) + Le(serial, 4) + Le(seq, 4) + Le(0, 4) +
                     std::string(1, static_cast<char>(lacing.size())) + lacing + body;
  // The checksum is taken over the page with its own field still zero, then written in at offset
  // 22, behind the magic, version, type, granule, serial and sequence (4 + 1 + 1 + 8 + 4 + 4).
  const std::string crc = Le(OggCrc(page), 4);
  page.replace(22, 4, crc);
  return page;
}
std::string OggStream(const std::vector<std::string>& packets, uint64_t last_granule,
                      size_t page_segments = 255) {
  std::string out;
  uint32_t seq = 0;
  for (size_t p = 0; p < packets.size(); ++p) {
    const std::string& packet = packets[p];
    std::string lacing;
    // A packet ends with the first segment shorter than 255 bytes, so one whose size is a multiple
    // of 255 needs a closing segment of 0: 510 bytes give 255, 255, 0. That is why the loop tests
    // n after the push and not before.
    for (size_t n = packet.size(); ; n -= 255) {
      lacing.push_back(static_cast<char>(std::min<size_t>(n, 255)));
      if (n < 255) break;
    }
    size_t at = 0;
    for (size_t s = 0; s < lacing.size(); s += page_segments) {
      const std::string l = lacing.substr(s, page_segments);
      size_t n = 0;
      // The cast matters: as a signed char, a lacing value of 255 would count as -1.
      for (char c : l) n += static_cast<unsigned char>(c);
      const bool last_page = p + 1 == packets.size() && s + page_segments >= lacing.size();
      // 0x02 marks the start of the stream, 0x01 a page that continues a packet, 0x04 the end of
      // the stream.
      const uint8_t type = (p == 0 ? 0x02 : 0) | (s > 0 ? 0x01 : 0) | (last_page ? 0x04 : 0);
      // Header pages have granule 0; a page that ends no packet has none.
      const uint64_t granule = last_page                         ? last_granule
                               : s + page_segments >= lacing.size() ? 0
                                                                    : ~0ull;
      out += OggPage(type, granule, seq++, l, packet.substr(at, n));
      at += n;
    }
  }
  return out;
}
std::string VorbisId(uint32_t rate) {
  // The rate lies at offset 12, behind the packet type, "vorbis", the version and the channel
  // count. The zeros are the three bit rates; the last two bytes are the block sizes and the
  // framing bit.
  return "\x01vorbis" + Le(0, 4) + "\x02" + Le(rate, 4) + std::string(12, '\0') + "\xB8\x01";
}
std::string OpusHead(uint16_t pre_skip) {
  // The 44100 is only the rate of the original input. Opus granules count at 48 kHz whatever it
  // says, so the cases below build their last granule from 48000 and expect a length to match.
  return "OpusHead\x01\x02" + Le(pre_skip, 2) + Le(44100, 4) + Le(0, 3);
}

std::string Atom(const std::string& type, const std::string& body) {
  // An atom's size includes its own 8 bytes of size and type.
  return Be(body.size() + 8, 4) + type + body;
}
std::string DataAtom(uint32_t kind, const std::string& value) {
  // The kind tells how the value is coded: the cases below use 1 for UTF-8, 2 for big-endian
  // UTF-16, 13 for a JPEG picture and 0 for plain binary. Four zero bytes of locale come before
  // the value.
  return Atom("data", Be(kind, 4) + Be(0, 4) + value);
}
std::string Mvhd(uint32_t scale, uint32_t duration) {
  // Version 0 of the atom, with 32-bit times: flags, creation, modification, then scale and
  // duration. A scale of 1000 makes the duration milliseconds.
  return Atom("mvhd", Be(0, 4) + Be(0, 4) + Be(0, 4) + Be(scale, 4) + Be(duration, 4) +
                          std::string(80, '\0'));
}
std::string Mp4(const std::string& moov_body, const std::string& mdat = std::string(3000, 'x')) {
  // The movie comes after the media data, so a reader has to step over "mdat" by its size to find
  // any tag.
  return Atom("ftyp", "M4A " + Be(0, 4) + "M4A mp42isom") + Atom("mdat", mdat) +
         Atom("moov", moov_body);
}
std::string Ilst(const std::string& items) {
  // "meta" has 4 bytes of version and flags before its children, unlike "udta" around it; a reader
  // that does not pass over them misreads the first child's size.
  return Atom("udta", Atom("meta", Be(0, 4) + Atom("hdlr", std::string(25, '\0')) +
                                       Atom("ilst", items)));
}

const std::string kAsfHeader("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
const std::string kAsfFile("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
const std::string kAsfContent("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
const std::string kAsfExtended("\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);
std::string Utf16Le(const std::u16string& s, bool nul = true) {
  // ASF strings usually count a closing NUL in their length, hence the default: "Titel" takes 12
  // bytes, not 10, which is the title length written in the WMA case.
  std::string b;
  for (char16_t c : s) b += Le(c, 2);
  return nul ? b + Le(0, 2) : b;
}
std::string AsfObject(const std::string& guid, const std::string& body) {
  // The size counts the 24 bytes of GUID and size field as well as the body.
  return guid + Le(body.size() + 24, 8) + body;
}
std::string Asf(const std::vector<std::string>& objects) {
  std::string body;
  for (const std::string& o : objects) body += o;
  // The header's size covers its own 30 bytes and the objects, but not the 2000 zeros behind them,
  // which stand where the audio would be.
  return kAsfHeader + Le(30 + body.size(), 8) + Le(objects.size(), 4) + "\x01\x02" + body +
         std::string(2000, '\0');
}
std::string AsfFileProperties(uint64_t play_100ns, uint64_t preroll_ms) {
  // Play duration lies at offset 40, send duration at 48 and preroll at 56; the first is in units
  // of 100 ns and the last in milliseconds.
  return AsfObject(kAsfFile, std::string(40, '\0') + Le(play_100ns, 8) + Le(0, 8) +
                                 Le(preroll_ms, 8) + std::string(20, '\0'));
}
std::string AsfDescriptor(const std::u16string& name, uint16_t type, const std::string& value) {
  const std::string n = Utf16Le(name);
  // Both lengths are 16-bit, so a value must stay below 64 KiB; the WMA case cuts its picture to
  // 60000 bytes for this.
  return Le(n.size(), 2) + n + Le(type, 2) + Le(value.size(), 2) + value;
}

std::string Chunk(const std::string& id, const std::string& body, bool big_endian = false) {
  // The pad byte after an odd body is not counted in the size, so a reader has to add it when it
  // steps to the next chunk. The WAV case has an odd "data" chunk in front of its tag to test
  // this.
  return id + (big_endian ? Be(body.size(), 4) : Le(body.size(), 4)) + body +
         (body.size() % 2 ? std::string(1, '\0') : "");
}
// The outer size counts the "WAVE" word as well as the chunks, hence the 4.
std::string Wav(const std::string& chunks) { return "RIFF" + Le(chunks.size() + 4, 4) + "WAVE" + chunks; }
std::string Fmt(uint32_t rate, uint16_t channels, uint16_t bits, uint16_t format = 1) {
  // The byte rate follows the sample rate: 44100 Hz, stereo, 16 bits make 176400 bytes a second,
  // so the WAV case's 352803 bytes last 2000 ms.
  return Chunk("fmt ", Le(format, 2) + Le(channels, 2) + Le(rate, 4) +
                           Le(rate * channels * bits / 8, 4) + Le(channels * bits / 8, 2) +
                           Le(bits, 2));
}
std::string Aiff(const std::string& chunks) { return "FORM" + Be(chunks.size() + 4, 4) + "AIFF" + chunks; }
// COMM with 44100 Hz as an 80-bit extended float.
std::string Comm(uint32_t frames) {
  // The exponent 0x400E less the bias 16383 is 15, and the mantissa starts with 0xAC44, whose top
  // bit has the weight 2^15: the value is 0xAC44 itself, 44100.
  return Chunk("COMM", Be(2, 2) + Be(frames, 4) + Be(16, 2) + "\x40\x0E\xAC\x44" + Be(0, 6), true);
}

std::string Id3(const std::string& title, const std::string& artist, const std::string& track = "") {
  // The NUL before each text is the ID3v2 encoding byte, here Latin-1.
  std::string frames = Id3v2Frame(3, "TIT2", std::string(1, '\0') + title) +
                       Id3v2Frame(3, "TPE1", std::string(1, '\0') + artist);
  if (!track.empty()) frames += Id3v2Frame(3, "TRCK", std::string(1, '\0') + track);
  return Id3v2Tag(3, frames, 0, 64);
}
// Builds the fixed 128 bytes of an ID3v1 tag: 3 + 30 + 30 + 30 + 4 + 28, then a zero, the track
// and the genre. The zero before the track is what marks that byte as a track number; a track of 0
// means none.
std::string Id3v1(const std::string& title, const std::string& artist, int track = 0) {
  std::string b = "TAG";
  // Cuts or pads with NULs to exactly n bytes, since the fields are found by position alone.
  const auto field = [&](const std::string& s, size_t n) { b += s.substr(0, n) + std::string(n - std::min(n, s.size()), '\0'); };
  field(title, 30);
  field(artist, 30);
  field("Album eins", 30);
  field("1999", 4);
  field("", 28);
  b += '\0';
  b += static_cast<char>(track);
  b += '\x0C';
  return b;
}

// MPEG 1 layer 3 frames of 128 kbit/s at 44.1 kHz (417 bytes), the first optionally an Info
// (or VBRI) frame of `frames` frames.
std::string Mp3Frames(size_t n, uint32_t info_frames = 0, bool vbri = false) {
  std::string frame = std::string("\xFF\xFB\x90\x64", 4) + std::string(413, '\x11');
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    std::string f = frame;
    if (i == 0 && info_frames) {
      // Both headers lie 36 bytes into the frame, behind the 4-byte header and 32 bytes of stereo
      // side information. Each is written as 18 bytes, so the replacement keeps the frame at 417
      // bytes and the next sync in its place. With 2000 frames of 1152 samples at 44100 Hz the
      // length is 52244 ms.
      f.replace(4 + 32, 18, vbri ? "VBRI" + Be(1, 2) + Be(0, 2) + Be(75, 2) + Be(9000, 4) +
                                       Be(info_frames, 4)
                                 : "Info" + Be(1, 4) + Be(info_frames, 4) + Be(0, 6));
    }
    out += f;
  }
  return out;
}

// MPEG 2 layer 3 frames of 64 kbit/s at 22.05 kHz, mono (208 bytes, 576 samples), the first a
// Xing frame of `frames` frames.
std::string Mpeg2Frames(size_t n, uint32_t frames) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    std::string f = std::string("\xFF\xF3\x80\xC4", 4) + std::string(204, '\x11');
    // Mono MPEG 2 has only 9 bytes of side information, so the header lies at 13 and not at 36. At
    // 576 samples a frame, 3000 frames at 22050 Hz last 78367 ms; taking 1152 would double that.
    if (i == 0) f.replace(4 + 9, 12, "Xing" + Be(3, 4) + Be(frames, 4));
    out += f;
  }
  return out;
}

struct Want {
  // The artist comes first, before the title; the cases fill these by position, so a new field has
  // to go where it shifts none of them.
  std::string artist, title, album, year, track;
  std::optional<uint64_t> ms;
};

void ExpectInfo(const Want& want, const SoundInfo& got) {
  EXPECT_EQ(want.artist, got.artist);
  EXPECT_EQ(want.title, got.title);
  EXPECT_EQ(want.album, got.album);
  EXPECT_EQ(want.year, got.year);
  EXPECT_EQ(want.track, got.track);
  // Compares optionals, so an unknown length and a length of 0 are different results.
  EXPECT_EQ(want.ms, got.duration_ms);
}

struct Case {
  const char* name;
  AudioFormat format;
  std::string bytes;
  Want want;
};

// One intact file for each layout, used by several tests; the test through the host takes its case
// by index, so a new case belongs at the end. Literals such as "\xA9" "ART" are split because a
// hex escape would otherwise take in the A as another digit.
std::vector<Case> WholeFiles() {
  const std::string pic = Picture();
  const std::string long_title(5000, 'L');
  return {
      {"FLAC, a picture before the comments", AudioFormat::kFlac,
       "fLaC" + FlacBlock(0, StreamInfo(44100, 44100 * 125 + 22050)) + FlacBlock(6, pic) +
           FlacBlock(4, Comments({"title=Erste T\xC3\xB6ne", "ARTIST=Anna", "ARTIST=Ben",
                                  "Album=\xE6\x97\xA5\xE6\x9C\xAC", "DATE=2004-05-06",
                                  "TRACKNUMBER=3/12"})) +
           FlacBlock(1, std::string(100, '\0'), true) + std::string(5000, '\x55'),
       {"Anna", "Erste T\xC3\xB6ne", "\xE6\x97\xA5\xE6\x9C\xAC", "2004", "3", 125500}},
      {"FLAC after an ID3v2 tag, a long title, YEAR for want of DATE", AudioFormat::kFlac,
       Id3("Nein", "Nein") + "fLaC" + FlacBlock(0, StreamInfo(48000, 48000 * 10)) +
           FlacBlock(4, Comments({"TITLE=" + long_title, "YEAR=1987", "tracknum=7"}), true),
       {"", long_title, "", "1987", "7", 10000}},
      {"FLAC with no sample count", AudioFormat::kFlac,
       "fLaC" + FlacBlock(0, StreamInfo(44100, 0), true), {"", "", "", "", "", std::nullopt}},
      {"Ogg Vorbis, the comments across pages after a picture", AudioFormat::kOgg,
       OggStream({VorbisId(44100),
                  "\x03vorbis" + Comments({"METADATA_BLOCK_PICTURE=" + pic, "TITLE=Nacht",
                                           "ARTIST=\xD0\xA9\xD1\x83\xD0\xBA\xD0\xB0"}) + "\x01",
                  std::string(3000, 'a'), std::string(3000, 'b')},
                 44100 * 61 + 441),
       {"\xD0\xA9\xD1\x83\xD0\xBA\xD0\xB0", "Nacht", "", "", "", 61010}},
      {"Opus, the pre-skip taken off", AudioFormat::kOgg,
       OggStream({OpusHead(312), "OpusTags" + Comments({"ALBUM=Blau", "date=2020"}),
                  std::string(500, 'a')},
                 48000 * 5 + 312),
       {"", "", "Blau", "2020", "", 5000}},
      {"Opus whose last page is larger than the first read of the end", AudioFormat::kOgg,
       OggStream({OpusHead(0), "OpusTags" + Comments({}), std::string(40000, 'a')}, 48000 * 3),
       {"", "", "", "", "", 3000}},
      {"M4A, the movie last", AudioFormat::kMp4,
       Mp4(Mvhd(1000, 183456) +
           Ilst(Atom("covr", DataAtom(13, pic)) + Atom("\xA9nam", DataAtom(1, "Titel \xF0\x9F\x8E\xB5")) +
                Atom("\xA9" "ART", DataAtom(1, "Eins") + DataAtom(1, "Zwei")) +
                Atom("\xA9" "alb", DataAtom(2, std::string("\x00\xC4\x00" "b", 4))) +
                Atom("\xA9" "day", DataAtom(1, "2010-03-04T00:00:00Z")) +
                Atom("trkn", DataAtom(0, Be(0, 2) + Be(9, 2) + Be(11, 2) + Be(0, 2))))),
       {"Eins", "Titel \xF0\x9F\x8E\xB5", "\xC3\x84" "b", "2010", "9", 183456}},
      {"WMA", AudioFormat::kAsf,
       Asf({AsfFileProperties(2'345'670'000, 3100),
            AsfObject(kAsfContent, Le(12, 2) + Le(8, 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) +
                                       Utf16Le(u"Titel") + Utf16Le(u"\u0429uk")),
            AsfObject(kAsfExtended, Le(3, 2) +
                                        AsfDescriptor(u"WM/Picture", 1, pic.substr(0, 60000)) +
                                        AsfDescriptor(u"WM/AlbumTitle", 0, Utf16Le(u"Platte")) +
                                        AsfDescriptor(u"WM/Track", 3, Le(4, 4)))}),
       {"\xD0\xA9uk", "Titel", "Platte", "", "5", 231467}},
      {"WAV with an ID3 chunk", AudioFormat::kWav,
       Wav(Fmt(44100, 2, 16) + Chunk("data", std::string(44100 * 4 * 2 + 3, '\0')) +
           Chunk("id3 ", Id3("Piep", "Wav", "2"))),
       {"Wav", "Piep", "", "", "2", 2000}},
      {"AIFF with an ID3 chunk", AudioFormat::kAiff,
       Aiff(Comm(44100 * 3) + Chunk("ID3 ", Id3("Ton", "Aiff"), true) +
            Chunk("SSND", std::string(1000, '\0'), true)),
       {"Aiff", "Ton", "", "", "", 3000}},
      {"MP3, ID3v2 before ID3v1 (which is not mixed in), an Info frame", AudioFormat::kMp3,
       Id3("Zwei", "Version zwei", "4/9") + Mp3Frames(20, 2000) + Id3v1("Eins", "Version eins", 5),
       {"Version zwei", "Zwei", "", "", "4", 52244}},
      {"MP3 whose ID3v2 tag holds no text: the ID3v1 tag", AudioFormat::kMp3,
       Id3v2Tag(3, Id3v2Frame(3, "APIC", std::string(3000, '\x01')), 0, 10) + Mp3Frames(20) +
           Id3v1("Eins", "Version eins"),
       {"Version eins", "Eins", "Album eins", "1999", "", 521}},
      {"MP3 with a VBRI header", AudioFormat::kMp3, Mp3Frames(10, 500, true),
       {"", "", "", "", "", 13061}},
      {"MPEG 2 mono with a Xing header, junk before the first frame", AudioFormat::kMp3,
       std::string("\xFF\xFB\x90junk", 7) + Mpeg2Frames(10, 3000), {"", "", "", "", "", 78367}},
      {"MP3 of constant bit rate, ID3v1 only", AudioFormat::kMp3,
       std::string(300, '\0') + Mp3Frames(300) + Id3v1("Eins", "Version eins", 5),
       {"Version eins", "Eins", "Album eins", "1999", "5", 7818}},
      {"AAC with an ID3v2 tag", AudioFormat::kAac,
       Id3("Roh", "Aac") + [] {
         // Frames of 370 bytes (0x2E << 3, plus 0x5F >> 5), 430 of them. The 64 KiB window holds
         // 177 whole ones, and scaling these to all 159100 bytes gives back 430 * 1024 samples:
         // 9984 ms at 44100 Hz.
         std::string frames;
         for (int i = 0; i < 430; ++i) {
           frames += std::string("\xFF\xF1\x50\x80\x2E\x5F\xFC", 7) + std::string(363, '\x22');
         }
         return frames;
       }(),
       {"Aac", "Roh", "", "", "", 9984}},
  };
}

TEST(ReadSoundInfoTest, EachFormat) {
  for (const Case& c : WholeFiles()) {
    SCOPED_TRACE(c.name);
    MemoryFile file(c.bytes);
    ExpectInfo(c.want, ReadSoundInfo(file, c.bytes.size(), c.format));
    // Pictures and audio are passed over: a few reads of a few kilobytes.
    size_t bytes = 0;
    // Each recorded read is a pair of offset and length.
    for (const auto& r : file.reads) bytes += r.second;
    EXPECT_LE(file.reads.size(), 40u);
    // The limit leaves room for the 64 KiB window of the AAC reader but lies far below the 1 MiB
    // picture, so a reader that loads a picture fails here.
    EXPECT_LE(bytes, 140000u);
  }
}

// Every file cut short, every byte changed, and a length that claims more than the bytes
// hold: no read past the length, no more reads than the budget, and the fields that lie before
// the damage.
TEST(ReadSoundInfoTest, DamagedCutAndLyingFiles) {
  for (const Case& c : WholeFiles()) {
    SCOPED_TRACE(c.name);
    const std::string& b = c.bytes;
    std::vector<size_t> cuts;
    // Dense cuts where the headers lie, then at most 50 or so over the rest, to keep the test
    // quick on files of more than a megabyte.
    for (size_t n = 0; n < std::min<size_t>(b.size(), 2000); n += 7) cuts.push_back(n);
    for (size_t n = 2000; n < b.size(); n += b.size() / 50 + 1) cuts.push_back(n);
    for (size_t n : cuts) {
      MemoryFile file(b.substr(0, n));
      ReadSoundInfo(file, n, c.format);
      // Offset plus length must stay within the cut, so even a read that would merely come back
      // short counts as a failure.
      for (const auto& r : file.reads) ASSERT_LE(r.first + r.second, n) << "cut at " << n;
      ASSERT_LE(file.reads.size(), static_cast<size_t>(ByteSource::kMaxReads));
    }
    for (size_t at = 0; at < std::min<size_t>(b.size(), 600); ++at) {
      // Zero makes sizes vanish, which could stop a walk from moving on; 0xFF and 0x7F make them
      // huge, with and without the top bit. Only the read budget is checked, as damage may rightly
      // change the tags.
      for (char v : {'\0', '\xFF', '\x7F'}) {
        std::string damaged = b;
        damaged[at] = v;
        MemoryFile file(damaged);
        ReadSoundInfo(file, damaged.size(), c.format);
        ASSERT_LE(file.reads.size(), static_cast<size_t>(ByteSource::kMaxReads)) << "byte " << at;
      }
    }
    // A length beyond the bytes: reads there fail, and what lies before is still read.
    MemoryFile lying(b, b.size() + 100000);
    const SoundInfo got = ReadSoundInfo(lying, b.size() + 100000, c.format);
    // Only these formats must still give their title. An ID3v1 tag, for one, is found by counting
    // back from the end of the file, which the false length moves.
    if (c.format == AudioFormat::kFlac || c.format == AudioFormat::kMp4 ||
        c.format == AudioFormat::kAsf) {
      EXPECT_EQ(c.want.title, got.title);
    }
  }
}

TEST(ReadSoundInfoTest, ReadsThatFailGiveWhatCameBefore) {
  for (const Case& c : WholeFiles()) {
    SCOPED_TRACE(c.name);
    for (int fail_from = 0; fail_from < 12; ++fail_from) {
      MemoryFile file(c.bytes);
      file.fail_from = fail_from;
      const SoundInfo got = ReadSoundInfo(file, c.bytes.size(), c.format);
      // Allows eight reads beyond fail_from, so a reader that keeps trying after failures is
      // caught.
      ASSERT_LE(file.reads.size(), static_cast<size_t>(fail_from) + 8);
      // A title is whole or absent; part of one would mean that a failed read was taken for data.
      EXPECT_TRUE(got.title.empty() || got.title == c.want.title);
    }
  }
}

// Each file holds one size or count that contradicts the rest, and the exact result is expected.
// The WAV chunk claims almost 4 GiB but has 16000 bytes at 8000 a second, so 2000 ms. The ASF file
// plays 1000 ms less a preroll of 5000, which gives 0 and not an unknown length. The movie's time
// scale of 0 must give no length instead of a division by zero.
TEST(ReadSoundInfoTest, LengthsThatLie) {
  const std::string pic = Picture();
  struct Lie {
    const char* name;
    AudioFormat format;
    std::string bytes;
    Want want;
  } lies[] = {
      // A block that claims 16 MiB: the comments inside the file are read as far as it goes.
      {"FLAC comment block past the end", AudioFormat::kFlac,
       "fLaC" + FlacBlock(4, "").substr(0, 1) + "\xFF\xFF\xFF" + Comments({"TITLE=Da"}),
       {"", "Da", "", "", "", std::nullopt}},
      {"a comment count of four billion", AudioFormat::kFlac,
       "fLaC" + FlacBlock(4, Le(0, 4) + Le(0xFFFFFFFF, 4) + Le(8, 4) + "TITLE=Ja" +
                                 std::string(4000, '\0'), true),
       {"", "Ja", "", "", "", std::nullopt}},
      {"an MP4 atom larger than its parent", AudioFormat::kMp4,
       Mp4(Mvhd(0, 1000) + Ilst(Atom("\xA9nam", DataAtom(1, "Kurz"))).substr(0, 8) +
           "\x7F\xFF\xFF\xFF"),
       {"", "", "", "", "", std::nullopt}},
      {"a WAV data chunk larger than the file", AudioFormat::kWav,
       Wav(Fmt(8000, 1, 8) + "data" + Le(0xFFFFFFF0, 4) + std::string(16000, '\0')),
       {"", "", "", "", "", 2000}},
      {"an Ogg stream with no last page", AudioFormat::kOgg,
       OggStream({OpusHead(0), "OpusTags" + Comments({"TITLE=Ohne"})}, 0).substr(0, 90) +
           std::string(100, 'x'),
       {"", "", "", "", "", std::nullopt}},
      {"MP3 of nothing but a tag", AudioFormat::kMp3, Id3("Leer", "Nur"),
       {"Nur", "Leer", "", "", "", std::nullopt}},
      {"ASF duration shorter than its preroll", AudioFormat::kAsf,
       Asf({AsfFileProperties(10'000'000, 5000)}), {"", "", "", "", "", 0}},
  };
  for (const Lie& l : lies) {
    SCOPED_TRACE(l.name);
    MemoryFile file(l.bytes);
    ExpectInfo(l.want, ReadSoundInfo(file, l.bytes.size(), l.format));
  }
}

TEST(ReadSoundInfoTest, FormatsByName) {
  // Besides each ending, the near misses: playlists, a name that is nothing but an ending, one
  // without the dot, and an ending that is not last.
  const std::pair<const char*, AudioFormat> names[] = {
      {"a.mp3", AudioFormat::kMp3},  {"A.FLAC", AudioFormat::kFlac}, {"a.ogg", AudioFormat::kOgg},
      {"a.oga", AudioFormat::kOgg},  {"a.Opus", AudioFormat::kOgg},  {"a.m4a", AudioFormat::kMp4},
      {"a.m4b", AudioFormat::kMp4},  {"a.aac", AudioFormat::kAac},   {"a.wma", AudioFormat::kAsf},
      {"a.wav", AudioFormat::kWav},  {"a.aif", AudioFormat::kAiff},  {"a.AIFF", AudioFormat::kAiff},
      {"a.m3u", AudioFormat::kNone}, {"a.m3u8", AudioFormat::kNone}, {"a.mid", AudioFormat::kNone},
      {".flac", AudioFormat::kNone}, {"flac", AudioFormat::kNone},   {"a.flac.txt", AudioFormat::kNone},
  };
  for (const auto& [name, format] : names) EXPECT_EQ(format, AudioFormatOf(name)) << name;
}

TEST(ReadSoundInfoTest, ThroughTheHostWithTheFilesFacts) {
  FakeHost host(PathStyle::Windows());
  // The Opus case with the pre-skip, which has to match the format and file name given below.
  const Case c = WholeFiles()[4];
  host.AddFile("C:\\Musik\\a.opus", c.bytes, 1700000000);
  std::optional<FileFacts> facts;
  // Goes through the overload that opens by path, so the opening, the hints and the closing are
  // exercised along with the reader.
  ExpectInfo(c.want, ReadSoundInfo(host, "C:\\Musik\\a.opus", AudioFormat::kOgg, &facts));
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(c.bytes.size(), facts->size);
  EXPECT_EQ(1700000000, facts->mtime);
  host.AddDir("C:\\Leer");
  // The folder exists and the file does not: a failed open must reach the caller and not turn into
  // an empty result.
  EXPECT_THROW(ReadSoundInfo(host, "C:\\Leer\\weg.flac", AudioFormat::kFlac), RuntimeError);
}

}  // namespace
}  // namespace tamblo
