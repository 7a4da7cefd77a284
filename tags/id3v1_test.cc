// The ID3v1 tag reader, on tag blocks built here byte by byte.
#include "tags/id3v1.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/error.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

using Block = Id3v1Block;

// Sets the identifier alone, so that each case names just the fields it is about.
Block Tagged() {
  Block b;
  b.Id("TAG");
  return b;
}

const std::string k30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // a field filled to the last byte

// Runs whole blocks through ParseId3v1 and compares the four text fields; comment, track and genre
// are filled in some cases but have no output. The title "Blue", two blanks, NUL, two blanks, "x"
// pins the order of steps: cutting at the NUL first leaves "Blue" and two blanks, which the trim
// removes, while trimming first would keep them. In the windows-1252 case the byte 0x80 becomes
// the three bytes of the euro sign, and 0x81, which has no character there, comes out as C2 81.
TEST(ParseId3v1Test, Layouts) {
  struct Case {
    const char* name;
    std::string block;
    Id3v1Fields want;
  } cases[] = {
      {"v1.0 with a full comment",
       Tagged().Title("Blue").Artist("Anna").Album("Erste").Year("1999")
           .Comment("a comment of thirty bytes ....").Genre(17).bytes,
       {"Blue", "Anna", "Erste", "1999"}},
      {"v1.1 with a track number",
       Tagged().Title("Blue").Artist("Anna").Album("Erste").Year("2001").Comment("short")
           .Track(7).Genre(255).bytes,
       {"Blue", "Anna", "Erste", "2001"}},
      {"fields fill all 30 bytes with no NUL",
       Tagged().Title(k30).Artist("abcdefghijklmnopqrstuvwxyz4567").Album(k30).Year("2024")
           .Comment(k30).bytes,
       {k30, "abcdefghijklmnopqrstuvwxyz4567", k30, "2024"}},
      {"blanks around", Tagged().Title("  Blue" + std::string(24, ' ')).Artist(" Anna ").bytes,
       {"Blue", "Anna", "", ""}},
      {"Blue and NULs", Tagged().Title("Blue").bytes, {"Blue", "", "", ""}},
      {"Blue, NUL, more letters", Tagged().Title(std::string("Blue\0more", 9)).bytes,
       {"Blue", "", "", ""}},
      {"album of 30 NULs", Tagged().Title("T").Album(std::string(30, '\0')).Year("1980").bytes,
       {"T", "", "", "1980"}},
      {"blanks only", Tagged().Title(std::string(30, ' ')).Year("    ").bytes, {"", "", "", ""}},
      {"year of two blanks and two digits", Tagged().Year("  99").bytes, {"", "", "", "99"}},
      {"blanks before a NUL are trimmed", Tagged().Title(std::string("Blue  \0  x", 10)).bytes,
       {"Blue", "", "", ""}},
      {"other controls stay", Tagged().Title("A\tB").bytes, {"A\tB", "", "", ""}},
      {"bytes of windows-1252",
       Tagged().Title("Gr\xFC\xDF" "e \x80").Artist("\x81\x9F").Album("\xE9t\xE9").bytes,
       {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "\xC2\x81\xC5\xB8", "\xC3\xA9t\xC3\xA9", ""}},
      {"markup is kept as text", Tagged().Title("<b>&\"</b>").bytes, {"<b>&\"</b>", "", "", ""}},
      {"lower-case tag", Block().Id("tag").Title("Blue").bytes, {"", "", "", ""}},
      {"mixed-case tag", Block().Id("Tag").Title("Blue").bytes, {"", "", "", ""}},
      {"no identifier", Block().Title("Blue").bytes, {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A block of the wrong length could give empty fields, and a case that wants empty fields
    // would then pass for the wrong reason.
    ASSERT_EQ(128u, c.block.size());
    const Id3v1Fields f = ParseId3v1(c.block);
    EXPECT_EQ(c.want.title, f.title);
    EXPECT_EQ(c.want.artist, f.artist);
    EXPECT_EQ(c.want.album, f.album);
    EXPECT_EQ(c.want.year, f.year);
  }
}

// Checks that only the last 128 bytes of a file count. With 4000 bytes of audio the read starts at
// 4000 and finds the tag. With 200 NULs behind the tag it starts at 200 of 328 and sees only NULs.
// At 127 bytes the file is too short for a tag, so its tail is not read.
TEST(GetMp3Test, FilesOfEveryLength) {
  const std::string tag = Tagged().Title("Blue").Artist("Anna").Album("Erste").Year("1999").bytes;
  // An ID3v2 header with a frame, then audio: a tag at the start is not read.
  const std::string id3v2 = std::string("ID3\x03\x00\x00\x00\x00\x00\x17", 10) +
                            std::string("TIT2\x00\x00\x00\x0D\x00\x00\x00Other title", 22) +
                            std::string(500, '\xFF');
  struct Case {
    const char* name;
    std::string data;
    Id3v1Fields want;
  } cases[] = {
      {"empty", "", {}},
      {"one byte", "T", {}},
      {"127 bytes that begin with a tag", tag.substr(0, 127), {}},
      {"exactly the tag", tag, {"Blue", "Anna", "Erste", "1999"}},
      {"audio, then the tag", std::string(4000, '\x55') + tag, {"Blue", "Anna", "Erste", "1999"}},
      {"a tag that is not at the end", tag + std::string(200, '\0'), {}},
      {"ID3v2 and no ID3v1", id3v2, {}},
      {"ID3v2 and ID3v1", id3v2 + tag, {"Blue", "Anna", "Erste", "1999"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a host of its own because they all use the same path.
    FakeHost host(PathStyle::Windows());
    host.AddFile("C:\\Musik\\a.mp3", c.data, 1700000000);
    // Values left from an earlier file are replaced.
    std::string title = "old", artist = "old", album = "old", year = "old";
    // The id3v2 argument is left at false, so the case with only an ID3v2 tag must give empty
    // fields.
    const std::optional<FileFacts> facts =
        ReadMp3Tag(host, "C:\\Musik\\a.mp3", title, artist, album, year);
    EXPECT_EQ(c.want.title, title);
    EXPECT_EQ(c.want.artist, artist);
    EXPECT_EQ(c.want.album, album);
    EXPECT_EQ(c.want.year, year);
    // Must stop the test here, as the next lines dereference facts.
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(c.data.size(), facts->size);
    EXPECT_EQ(1700000000, facts->mtime);
  }
}

// The file is added with one separator after the drive and opened with two. ReadMp3Tag hands the
// path to the host unchanged, so finding the title shows that the host takes both spellings for
// the same file.
TEST(GetMp3Test, ReachesAFileUnderARootThroughADoubledSeparator) {
  FakeHost host(PathStyle::Windows());
  host.AddFile("C:\\a.mp3", Tagged().Title("Root").bytes);
  std::string title, artist, album, year;
  ReadMp3Tag(host, "C:\\\\a.mp3", title, artist, album, year);
  EXPECT_EQ("Root", title);
}

// ReadMp3Tag clears the four outputs before it opens the file. The old values must therefore be
// gone even though the error leaves the call before any tag is read.
TEST(GetMp3Test, AMissingFileReachesTheCallerWithEmptyOutputs) {
  FakeHost host(PathStyle::Windows());
  host.AddDir("C:\\Musik");
  std::string title = "old", artist = "old", album = "old", year = "old";
  try {
    ReadMp3Tag(host, "C:\\Musik\\weg.mp3", title, artist, album, year);
    // Reached only when the call returns normally, which would otherwise let the test pass without
    // an error.
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(kErrFileNotFound, e.number());
  }
  EXPECT_EQ("", title);
  EXPECT_EQ("", artist);
  EXPECT_EQ("", album);
  EXPECT_EQ("", year);
}

// The file holds a valid tag, but its facts cannot be read. OpenMp3 catches that error and leaves
// the facts empty; without a length there is no position to read the tag from, so the title must
// come out empty and not as "Blue".
TEST(GetMp3Test, FailuresAfterOpeningAreIgnored) {
  FakeHost host(PathStyle::Windows());
  const std::string tag = Tagged().Title("Blue").bytes;
  host.AddFile("C:\\a.mp3", tag);
  // Only the facts fail; opening the file must still succeed, since an error there would reach the
  // caller.
  host.fail = [](const std::string& op, const std::string&) {
    if (op == "facts") throw RuntimeError(kErrDeviceIo);
  };
  std::string title = "old", artist, album, year;
  EXPECT_NO_THROW(ReadMp3Tag(host, "C:\\a.mp3", title, artist, album, year));
  EXPECT_EQ("", title);
}

}  // namespace
}  // namespace tamblo
