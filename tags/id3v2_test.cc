// The ID3v2 tag reader, on tags built here byte by byte and read through a file in memory
// that records every read.
#include "tags/id3v2.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/error.h"
#include "tags/id3v1.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

// Member order matters: the cases below fill it by position as title, artist, album, year, and an
// empty {} stands for four empty texts.
struct Fields {
  std::string title, artist, album, year;
};

// The outputs start as "old" rather than empty, so a reader that returned early without clearing
// them would fail every case that expects an empty field. The length passed on is the one the file
// reports, which a test may set apart from the bytes it holds.
Fields Read(MemoryFile& file) {
  Fields f{"old", "old", "old", "old"};
  ReadId3v2(file, file.Facts().size, f.title, f.artist, f.album, f.year);
  return f;
}

// For cases that need no look at the recorded reads: the file lives only for this call, and its
// length is that of the bytes.
Fields Read(const std::string& bytes) {
  MemoryFile file(bytes);
  return Read(file);
}

// The body goes in as given, so whatever the flags announce (a group byte, a data length, inserted
// zeros) must already be part of it.
std::string Frame(int version, const std::string& id, const std::string& body, uint16_t flags = 0) {
  return Id3v2Frame(version, id, body, flags);
}

// A 2.4 frame whose size is written as a plain number, as some writers do.
std::string PlainSizedFrame(const std::string& id, const std::string& body) {
  // Id, four size bytes, two zero flag bytes, body. A body of 200 bytes gives 00 00 00 C8, whose
  // top bit rules out a synchsafe reading. One of 256 gives 00 00 01 00, which read as synchsafe
  // is 128, so only a look at what follows the frame can settle it.
  return id + BigEndian(static_cast<uint32_t>(body.size()), 4) + std::string(2, '\0') + body;
}

// The flags are those of the tag's header: 0x80 unsynchronised, 0x40 an extended header (for 2.2:
// compressed), 0x10 a footer. They only announce these things; the caller puts the matching bytes
// into `frames`, or the footer after the tag.
std::string Tag(int version, const std::string& frames, uint8_t flags = 0, size_t padding = 0) {
  return Id3v2Tag(version, frames, flags, padding);
}

// Text frame bodies: the encoding byte, then the text's bytes.
std::string Latin1(const std::string& bytes) { return std::string(1, '\0') + bytes; }
// Encoding byte 3, which the reader takes only as the first byte of the body, after any group byte
// or data length has been removed.
std::string Utf8(const std::string& bytes) { return "\x03" + bytes; }
// Writes no mark and no encoding byte, so that a case can leave the mark out or put a second one
// between two values. U+0141 becomes 41 01, or 01 41 when big-endian; a character beyond U+FFFF is
// already two units in the text and needs no extra step.
std::string Units(const std::u16string& text, bool big_endian) {
  std::string b;
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    b += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return b;
}
// Encoding 1 with the mark FF FE. The reader looks only for FE FF and takes anything else as
// little-endian, so the case without a mark is read in the same order as this one.
std::string Utf16Le(const std::u16string& text) { return "\x01\xFF\xFE" + Units(text, false); }
std::string Utf16BomBe(const std::u16string& text) { return "\x01\xFE\xFF" + Units(text, true); }
// Encoding 2 is big-endian by definition and carries no mark.
std::string Utf16Be(const std::u16string& text) { return "\x02" + Units(text, true); }

// Unsynchronised bytes: a 0x00 after every 0xFF that is followed by 0x00 or by a byte of the
// form 111xxxxx, and after a last 0xFF.
std::string Unsync(const std::string& bytes) {
  // The reverse of what the reader undoes while reading (2.2, 2.3) or frame by frame (2.4). FF 00
  // 7A becomes FF 00 00 7A, and FF FF becomes FF 00 FF 00; dropping one 0x00 after each 0xFF gives
  // the first bytes back.
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] != '\xFF') continue;
    // An 0xFF before a byte such as 0x41 gets no zero. The reader removes a zero only where there
    // is one, so such a pair passes through unchanged.
    if (i + 1 == bytes.size() || bytes[i + 1] == '\0' ||
        (static_cast<unsigned char>(bytes[i + 1]) & 0xE0) == 0xE0) {
      out.push_back('\0');
    }
  }
  return out;
}

// The four usual frames of a version, Latin-1.
std::string Four(int v, const std::string& title, const std::string& artist,
                 const std::string& album, const std::string& year) {
  // Version 2.2 has ids of three characters and the later ones of four, so the reader cuts its
  // frame headers differently and needs the matching set.
  const bool two = v == 2;
  return Frame(v, two ? "TT2" : "TIT2", Latin1(title)) +
         Frame(v, two ? "TP1" : "TPE1", Latin1(artist)) +
         Frame(v, two ? "TAL" : "TALB", Latin1(album)) +
         Frame(v,
               two      ? "TYE"
               : v == 4 ? "TDRC"
                        : "TYER",
               Latin1(year));
}

// 0x55 is the letter U, so four of these bytes pass as a frame id. Audio after a tag therefore
// does not stop the frame loop as padding would; only the tag's own end does.
const std::string kAudio = std::string(2000, '\x55');
// The length 14 is given because the literal holds NULs, at the first of which it would otherwise
// end. The 0xFF bytes are the worst case for unsynchronisation, each gaining a zero, and their
// number puts the frames after the picture far beyond the first chunk of 4096 bytes.
const std::string kPicture =
    std::string("\x00image/jpeg\x00\x03\x00", 14) + std::string(300000, '\xFF');

// Uses EXPECT, not ASSERT, so that one failing case shows all of its wrong fields at once. The
// expected values come first.
void ExpectFields(const Fields& want, const Fields& got) {
  EXPECT_EQ(want.title, got.title);
  EXPECT_EQ(want.artist, got.artist);
  EXPECT_EQ(want.album, got.album);
  EXPECT_EQ(want.year, got.year);
}

TEST(ReadId3v2Test, VersionsEncodingsAndLayouts) {
  // The 2.3 size leaves out its own four bytes: 6 here means six more bytes to skip.
  const std::string ext23 = BigEndian(6, 4) + std::string(6, '\0');
  // The 2.4 size includes its own four bytes: of 6, the reader takes off 4 and skips the two that
  // are left. Six is also the least it accepts.
  const std::string ext24 = SynchSafe(6) + "\x01" + std::string(1, '\0');
  // Ten bytes that stand after the size given in the tag's header, hence outside the limit that
  // the reader sets for itself.
  const std::string footer = "3DI\x04" + std::string(2, '\0') + SynchSafe(40);
  const std::string crypt = std::string(1, '\x01') + "crypt";  // method 1, then its data
  // A 2.3 tag whose whole body is unsynchronised: its texts hold 0xFF (y with diaeresis)
  // before 0x00 and before 0xE9.
  const std::string body23 = Four(3, std::string("\xFF\0z", 3), "M\xFF\xE9", "x\xFF", "1999");
  // Two of the cases traced: the 2.3 title body 00 FF 00 7A is stored as 00 FF 00 00 7A, is
  // restored on reading, and ends at its NUL, leaving the one character C3 BF. The plain-sized
  // TIT2 of 256 bytes would end after 128 if synchsafe, but lower-case t's stand there, which are
  // no frame id; after 256 comes TPE1, so the plain size is taken.
  struct Case {
    const char* name;
    std::string file;
    Fields want;
  } cases[] = {
      {"2.3, Latin-1",
       Tag(3, Four(3, "Blue", "Anna", "Erste", "1999")) + kAudio,
       {"Blue", "Anna", "Erste", "1999"}},
      {"2.4 with TDRC: the year's first four characters",
       Tag(4, Four(4, "Blue", "Anna", "Erste", "2004-05-06T12:00")) + kAudio,
       {"Blue", "Anna", "Erste", "2004"}},
      {"2.2",
       Tag(2, Four(2, "Blue", "Anna", "Erste", "1987")) + kAudio,
       {"Blue", "Anna", "Erste", "1987"}},
      {"2.3 with TDRC", Tag(3, Frame(3, "TDRC", Latin1("2010"))), {"", "", "", "2010"}},
      {"2.4 with TYER", Tag(4, Frame(4, "TYER", Latin1("2011"))), {"", "", "", "2011"}},
      {"Latin-1 is ISO-8859-1, not windows-1252",
       Tag(3, Frame(3, "TIT2", Latin1("Caf\xE9 \x80\x9F"))),
       {"Caf\xC3\xA9 \xC2\x80\xC2\x9F", "", "", ""}},
      {"UTF-16 with either mark, UTF-16BE and UTF-8",
       Tag(4, Frame(4, "TIT2", Utf16Le(u"\u0141ukasz")) +
                  Frame(4, "TPE1", Utf16BomBe(u"W\u00F3j")) +
                  Frame(4, "TALB", Utf16Be(u"\u65E5\u672C")) + Frame(4, "TDRC", Utf8("1999"))),
       {"\xC5\x81ukasz", "W\xC3\xB3j", "\xE6\x97\xA5\xE6\x9C\xAC", "1999"}},
      {"UTF-16 with no mark is read in the order of Windows",
       Tag(3, Frame(3, "TIT2", "\x01" + Units(u"Ab", false))),
       {"Ab", "", "", ""}},
      {"a surrogate pair",
       Tag(4, Frame(4, "TIT2", Utf16Le(u"a\U0001F3B5"))),
       {"a\xF0\x9F\x8E\xB5", "", "", ""}},
      {"UTF-8 text with a mark at its start",
       Tag(4, Frame(4, "TIT2", Utf8("\xEF\xBB\xBFZo\xC3\xAB"))),
       {"Zo\xC3\xAB", "", "", ""}},
      {"the first of several values",
       Tag(4,
           Frame(4, "TIT2", Utf8(std::string("One\0Two", 7))) +
               Frame(4, "TPE1", Utf16Le(std::u16string(u"Ann\0", 4)) + Units(u"\uFEFFBen", false)) +
               Frame(4, "TALB", Latin1(std::string("A\0B\0", 4))) +
               Frame(4, "TDRC",
                     Utf16Be(std::u16string(u"2001\0"
                                            u"2002",
                                            9)))),
       {"One", "Ann", "A", "2001"}},
      {"terminated texts",
       Tag(3, Frame(3, "TIT2", Latin1(std::string("Blue\0", 5))) +
                  Frame(3, "TPE1", Utf16Le(std::u16string(u"Anna\0", 5)))),
       {"Blue", "Anna", "", ""}},
      {"blanks around are trimmed, a year of blanks is empty",
       Tag(3, Four(3, "  Blue  ", " Anna", "Erste ", "    ")),
       {"Blue", "Anna", "Erste", ""}},
      {"a year trimmed, then cut to four characters",
       Tag(4, Frame(4, "TDRC", Latin1(" 19 5-01"))),
       {"", "", "", "19 5"}},
      {"a short year", Tag(3, Frame(3, "TYER", Latin1("99 "))), {"", "", "", "99"}},
      {"texts longer than ID3v1's 30 characters are whole",
       Tag(3, Frame(3, "TIT2", Latin1(std::string(300, 'x')))),
       {std::string(300, 'x'), "", "", ""}},
      {"markup and controls are kept as text",
       Tag(3, Frame(3, "TIT2", Latin1("<b>&\"\t</b>"))),
       {"<b>&\"\t</b>", "", "", ""}},
      {"the first frame of a kind counts",
       Tag(3, Frame(3, "TIT2", Latin1("First")) + Frame(3, "TIT2", Latin1("Second"))),
       {"First", "", "", ""}},
      {"other frames are passed over",
       Tag(3, Frame(3, "TXXX", Latin1(std::string("d\0v", 3))) + Frame(3, "COMM", "xyz") +
                  Frame(3, "APIC", kPicture) + Four(3, "Blue", "Anna", "Erste", "1999") +
                  Frame(3, "TIT3", Latin1("Sub"))),
       {"Blue", "Anna", "Erste", "1999"}},
      {"padding after the frames",
       Tag(3, Four(3, "T", "A", "B", "1"), 0, 1024) + kAudio,
       {"T", "A", "B", "1"}},
      {"a 2.3 extended header",
       Tag(3, ext23 + Four(3, "T", "A", "B", "1"), 0x40),
       {"T", "A", "B", "1"}},
      {"a 2.4 extended header",
       Tag(4, ext24 + Four(4, "T", "A", "B", "1"), 0x40),
       {"T", "A", "B", "1"}},
      {"a 2.4 footer",
       Tag(4, Four(4, "T", "A", "B", "1"), 0x10) + footer + kAudio,
       {"T", "A", "B", "1"}},
      {"2.3 unsynchronised as a whole",
       Tag(3, Unsync(body23), 0x80),
       {"\xC3\xBF", "M\xC3\xBF\xC3\xA9", "x\xC3\xBF", "1999"}},
      {"2.3 unsynchronised with an extended header and a picture first",
       Tag(3, Unsync(ext23 + Frame(3, "APIC", kPicture) + body23), 0xC0),
       {"\xC3\xBF", "M\xC3\xBF\xC3\xA9", "x\xC3\xBF", "1999"}},
      {"2.2 unsynchronised as a whole",
       Tag(2, Unsync(Four(2, "\xFF", "A", "B", "1")), 0x80),
       {"\xC3\xBF", "A", "B", "1"}},
      {"2.4 frames unsynchronised one by one, with a data length",
       Tag(4, Frame(4, "APIC", Unsync(kPicture), 0x02) +
                  Frame(4, "TIT2", SynchSafe(3) + Unsync(Latin1("\xFF\xFF")), 0x03) +
                  Frame(4, "TPE1", Unsync(Latin1("\xFF\xE0")), 0x02)),
       {"\xC3\xBF\xC3\xBF", "\xC3\xBF\xC3\xA0", "", ""}},
      {"2.4 unsynchronised by the tag's flag",
       Tag(4, Frame(4, "TIT2", Unsync(Latin1("\xFF"))) + Frame(4, "TPE1", Latin1("A")), 0x80),
       {"\xC3\xBF", "A", "", ""}},
      {"a 2.3 group byte",
       Tag(3, Frame(3, "TIT2", "\x07" + Latin1("Blue"), 0x0020)),
       {"Blue", "", "", ""}},
      {"a 2.4 group byte",
       Tag(4, Frame(4, "TIT2", "\x07" + Latin1("Blue"), 0x0040)),
       {"Blue", "", "", ""}},
      {"compressed and encrypted frames are passed over",
       Tag(3, Frame(3, "TIT2", "zlib", 0x0080) + Frame(3, "TIT2", crypt, 0x0040) +
                  Frame(3, "TIT2", Latin1("Plain"))),
       {"Plain", "", "", ""}},
      {"2.4 compressed and encrypted frames are passed over",
       Tag(4, Frame(4, "TIT2", "zlib", 0x0009) + Frame(4, "TPE1", crypt, 0x0004) +
                  Frame(4, "TPE1", Latin1("Anna"))),
       {"", "Anna", "", ""}},
      {"2.4 sizes written as plain numbers",
       Tag(4, PlainSizedFrame("APIC", std::string(200, 'p')) +
                  PlainSizedFrame("TIT2", Latin1(std::string(255, 't'))) +
                  PlainSizedFrame("TPE1", Latin1("Anna"))),
       {std::string(255, 't'), "Anna", "", ""}},
      {"a 2.4 synchsafe size that is also a plain number",
       Tag(4, Frame(4, "TIT2", Latin1(std::string(200, 't'))) + Frame(4, "TPE1", Latin1("Anna")), 0,
           100),
       {std::string(200, 't'), "Anna", "", ""}},
  };
  for (const Case& c : cases) {
    // All cases share one call, so without the name a failure would not tell which tag it came
    // from.
    SCOPED_TRACE(c.name);
    ExpectFields(c.want, Read(c.file));
  }
}

TEST(ReadId3v2Test, DamagedAndLyingTags) {
  // Fifteen bytes: a header of ten, the encoding byte and four letters. After the tag's header it
  // fills bytes 10 to 24, so a following TPE1 has its body at 35. Cutting the file to 39 bytes
  // leaves the encoding byte and "Ann".
  const std::string title = Frame(3, "TIT2", Latin1("Blue"));
  // A well-formed album frame set after the tag's end: a reader that trusted a frame's size over
  // the tag's would show it as the album.
  const std::string outside = Frame(3, "TALB", Latin1("outside"));  // audio that looks like a frame
  // In the four gigabyte case the reader asks for at most 1 MiB, gets the five bytes up to the
  // tag's end, and the skip over the rest stops at that end. The size 1 << 27 in another case
  // still fits into four bytes of seven bits, so it is refused by the file's length and not by its
  // form.
  struct Case {
    const char* name;
    std::string file;
    Fields want;
    uint64_t claimed_size = 0;  // the file says it is this long; 0: its own length
  } cases[] = {
      {"no file", "", {}},
      {"shorter than a header", "ID3\x03", {}},
      {"no identifier", kAudio, {}},
      {"identifier in lower case", "id3" + Tag(3, title).substr(3), {}},
      {"version 1", Tag(1, title), {}},
      {"version 5", Tag(5, title), {}},
      {"a revision of 0xFF", Tag(3, title).replace(4, 1, "\xFF"), {}},
      {"a size that is not synchsafe", Tag(3, title).replace(6, 4, "\x00\x00\x00\x80", 4), {}},
      {"2.2 marked compressed", Tag(2, Four(2, "T", "A", "B", "1"), 0x40), {}},
      {"a tag larger than the file: its frames are read as far as the file goes",
       Tag(3, title + Frame(3, "TPE1", Latin1("Anna"))).replace(6, 4, SynchSafe(1 << 27)),
       {"Blue", "Anna", "", ""}},
      {"a frame that runs past the file's end shows what is there",
       Tag(3, title + Frame(3, "TPE1", Latin1("Anna and more"))).substr(0, 39),
       {"Blue", "Ann", "", ""}},
      {"a frame larger than the tag: nothing after the tag is taken",
       Tag(3, title + Frame(3, "TPE1", Latin1("Anna")).replace(4, 4, BigEndian(5000, 4))) +
           outside + kAudio,
       {"Blue", "Anna", "", ""}},
      {"a frame header cut by the tag's end",
       Tag(3, title + std::string("TPE1\x00\x00", 6)) + outside,
       {"Blue", "", "", ""}},
      {"a file that holds less than its length: a failed read ends the tag",
       Tag(3, title + Frame(3, "APIC", std::string(6000, 'p')) + Frame(3, "TPE1", Latin1("Anna")))
           .substr(0, 5000),
       {"Blue", "", "", ""},
       6100},
      {"a bad encoding byte leaves only that field empty",
       Tag(4, Frame(4, "TIT2", "\x04Blue") + Frame(4, "TPE1", Latin1("Anna"))),
       {"", "Anna", "", ""}},
      {"an empty frame",
       Tag(3, Frame(3, "TIT2", "") + Frame(3, "TPE1", Latin1("Anna"))),
       {"", "Anna", "", ""}},
      {"a truncated UTF-16 text: its odd byte is no character",
       Tag(3, Frame(3, "TIT2", Utf16Le(u"Ab") + "c") + Frame(3, "TPE1", "\x01\xFF")),
       {"Ab", "", "", ""}},
      {"lone surrogates and bytes that are not UTF-8 become U+FFFD",
       Tag(4, Frame(4, "TIT2",
                    Utf16Be(u"a\xD800"
                            u"b\xDC00")) +
                  Frame(4, "TPE1", Utf8("x\xC3\xFF\xE0\x80\xAFy\xED\xA0\x80z"))),
       {"a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD",
        "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy"
        "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz",
        "", ""}},
      {"a frame id that is not one ends the frames",
       Tag(3, title + Frame(3, "T\x01T2", Latin1("x")) + Frame(3, "TPE1", Latin1("Anna"))),
       {"Blue", "", "", ""}},
      {"an extended header larger than the tag", Tag(3, BigEndian(9999, 4) + title, 0x40), {}},
      {"a 2.4 extended header too short to be one", Tag(4, SynchSafe(3) + title, 0x40), {}},
      {"unsynchronised, ending in 0xFF",
       Tag(3, title + "\xFF", 0x80) + outside,
       {"Blue", "", "", ""}},
      {"a frame that claims four gigabytes",
       Tag(3, title + Frame(3, "TPE1", Latin1("Anna")).replace(4, 4, "\xFF\xFF\xFF\xFF")) + kAudio,
       {"Blue", "Anna", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With 6100 claimed for 5000 bytes, the tag's end stays at 6050. The first chunk is read, the
    // picture is passed over to 6035, and the read there fails, which leaves the artist empty but
    // keeps the title.
    MemoryFile file(c.file, c.claimed_size ? c.claimed_size : c.file.size());
    ExpectFields(c.want, Read(file));
  }
}

TEST(ReadId3v2Test, AFailedReadIsSilentAndKeepsWhatWasRead) {
  // The picture puts the text frames into a later read, which fails.
  const std::string file = Tag(4, Frame(4, "TIT2", Latin1("Blue")) + Frame(4, "APIC", kPicture) +
                                      Frame(4, "TPE1", Latin1("Anna")));
  // With 0 even the tag's header is missing. With 1 the first chunk arrives and holds the title;
  // the second read is the look past the picture that decides between its synchsafe and its plain
  // size. Its failure ends the tag, so the artist is not reached.
  for (int fail_from : {0, 1}) {
    SCOPED_TRACE(fail_from);
    MemoryFile f(file);
    f.fail_from = fail_from;
    const Fields got = Read(f);
    ExpectFields({fail_from == 0 ? "" : "Blue", "", "", ""}, got);
  }
}

TEST(ReadId3v2Test, ReadsOnlyTheHeaderAndTheFramesItNeeds) {
  // More than 1 MiB, so that reading the picture instead of passing over it would break both
  // limits below by far.
  const std::string picture =
      std::string("\x00image/jpeg\x00\x03\x00", 14) + std::string(1 << 20, '\x5A');
  struct Case {
    const char* name;
    std::string file;
    // Also limits the bytes, at one chunk for each read. With the text frames first, the loop
    // stops at the fourth field found, before the picture's header. With a 2.4 picture first, the
    // look at what follows it fetches the chunk that then serves the text frames, so no third read
    // is needed.
    size_t most_reads;
  } cases[] = {
      // One read at the file's start: the header and the text frames after it.
      {"text frames, then a picture",
       Tag(3, Four(3, "T", "A", "B", "1") + Frame(3, "APIC", picture)) + kAudio, 1},
      {"2.4: text frames, then a picture",
       Tag(4, Four(4, "T", "A", "B", "1") + Frame(4, "APIC", picture)) + kAudio, 1},
      // The picture first: passed over, and one more read where the text frames are.
      {"a picture, then text frames",
       Tag(3, Frame(3, "APIC", picture) + Four(3, "T", "A", "B", "1")) + kAudio, 2},
      {"2.4: a picture, then text frames",
       Tag(4, Frame(4, "APIC", picture) + Four(4, "T", "A", "B", "1")) + kAudio, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile f(c.file);
    ExpectFields({"T", "A", "B", "1"}, Read(f));
    EXPECT_LE(f.reads.size(), c.most_reads);
    size_t bytes = 0;
    for (const auto& r : f.reads) bytes += r.second;
    // 4096 repeats the reader's chunk size, which is private to its source file; a change there
    // must be made here too.
    EXPECT_LE(bytes, c.most_reads * 4096u);
  }
}

TEST(ReadId3v2Test, AFileWithNoTagCostsOneSmallRead) {
  // 6000 bytes, more than one chunk: a file shorter than 4096 bytes could not show that the read
  // is limited.
  MemoryFile f(kAudio + kAudio + kAudio);
  ExpectFields({}, Read(f));
  // ASSERT, because the next lines index the first read.
  ASSERT_EQ(1u, f.reads.size());
  EXPECT_EQ(0u, f.reads[0].first);
  EXPECT_LE(f.reads[0].second, 4096u);
}

// ReadMp3Tag with the ID3v2 tag asked for: ID3v1 first, then the tag at the start.
TEST(GetMp3Id3v2Test, TheId3v1TagWinsAndTheOptionDecides) {
  const std::string v2 = Tag(4, Four(4, "Two", "Zwei", "Deux", "2002")) + kAudio;
  // Names only title and artist. The album and year must then come out empty and not be filled
  // from the ID3v2 tag: one tag is chosen for the whole row, not field by field.
  const std::string v1 = Id3v1Tag("One", "Eins");
  struct Case {
    const char* name;
    std::string data;
    // Passed as the last argument of ReadMp3Tag; without it, a file with no ID3v1 tag shows empty
    // fields even if it begins with an ID3v2 tag.
    bool id3v2;
    Fields want;
  } cases[] = {
      {"ID3v2 only, with the option", v2, true, {"Two", "Zwei", "Deux", "2002"}},
      {"ID3v2 only, without it", v2, false, {}},
      {"both tags, with the option", v2 + v1, true, {"One", "Eins", "", ""}},
      {"an empty ID3v1 tag still wins", v2 + Id3v1Tag("", ""), true, {}},
      {"neither", kAudio, true, {}},
      {"a file shorter than an ID3v1 tag",
       Tag(3, Frame(3, "TIT2", Latin1("Short"))),
       true,
       {"Short", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host(PathStyle::Windows());
    host.AddFile("C:\\a.mp3", c.data, 1700000000);
    // Filled beforehand so that the cases with no usable tag prove the outputs are cleared, not
    // just left alone.
    Fields got{"old", "old", "old", "old"};
    const std::optional<FileFacts> facts =
        ReadMp3Tag(host, "C:\\a.mp3", got.title, got.artist, got.album, got.year, c.id3v2);
    ExpectFields(c.want, got);
    // Must stop the test when empty, since the next line dereferences it. The size is that of the
    // whole file, tags included.
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(c.data.size(), facts->size);
  }
}

// Asked ahead of its row, a file's ID3v1 tag is read once, and only a file without one is asked
// for its start; its row then shows the same as without asking ahead.
TEST(GetMp3Id3v2Test, AskedAheadOnlyAFileWithNoId3v1TagIsAskedForItsStart) {
  // The audio is repeated to bring the file above 4096 bytes; a shorter one would be asked for its
  // own length and not match `start`.
  const std::string v2 = Tag(4, Four(4, "Two", "Zwei", "Deux", "2002")) + kAudio + kAudio + kAudio;
  // Pairs of offset and length, the same form in which the file in memory records its reads and
  // requests.
  const std::vector<std::pair<uint64_t, size_t>> start = {{0, 4096}};
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::pair<uint64_t, size_t>> asked;
    Fields want;
  } cases[] = {
      {"ID3v2 only", v2, start, {"Two", "Zwei", "Deux", "2002"}},
      {"both tags", v2 + Id3v1Tag("One", "Eins"), {}, {"One", "Eins", "", ""}},
      {"no tag", kAudio + kAudio + kAudio, start, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedMp3 opened;
    auto file = std::make_unique<MemoryFile>(c.data);
    // Taken before the pointer is moved into `opened`, as the records are looked at through it
    // afterwards.
    MemoryFile& f = *file;
    opened.file = std::move(file);
    opened.facts = f.Facts();
    AskForStart(opened);
    // The second call must change nothing: the checks below allow a single read and at most one
    // request.
    AskForStart(opened);
    // The last 128 bytes are where an ID3v1 tag lies. The inner parentheses keep the macro from
    // splitting its arguments at the commas of the type and the list.
    EXPECT_EQ((std::vector<std::pair<uint64_t, size_t>>{{c.data.size() - 128, 128}}), f.reads);
    EXPECT_EQ(c.asked, f.asked);
    Fields got;
    // Gives up `opened` and the file it owns, so `f` must not be used from here on; that is why
    // its records are checked first.
    ReadMp3Tag(std::move(opened), got.title, got.artist, got.album, got.year, true);
    ExpectFields(c.want, got);
  }
}

TEST(GetMp3Id3v2Test, NoFactsNoRead) {
  FakeHost host(PathStyle::Windows());
  host.AddFile("C:\\a.mp3", Tag(3, Frame(3, "TIT2", Latin1("Blue"))) + kAudio);
  // Makes just the query for the file's facts fail; other operations pass. The file holds a good
  // title, so an empty result shows that the tag was not used, and the error must come back as an
  // empty optional, not as an exception.
  host.fail = [](const std::string& op, const std::string&) {
    if (op == "facts") throw RuntimeError(kErrDeviceIo);
  };
  Fields got;
  EXPECT_FALSE(ReadMp3Tag(host, "C:\\a.mp3", got.title, got.artist, got.album, got.year, true));
  ExpectFields({}, got);
}

}  // namespace
}  // namespace tamblo
