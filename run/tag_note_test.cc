/*
 * Writes notes with TagNoteWriter and reads them back with TagNote, checking what is found and
 * what is refused. Both tests run Begin, Add and Finish in that order, then hand the bytes to
 * Parse with a flag that has to equal the one given to Begin. Identified builds the file facts, so
 * repeating its arguments gives the value to compare with.
 */
#include "run/tag_note.h"

#include <gtest/gtest.h>

#include <string>

namespace tamblo {
namespace {

FileFacts Identified(uint64_t inode, int64_t ctime) {
  FileFacts f;
  f.identified = true;
  // Size and inode both follow the argument, so entries differ in more than their names: inode 2
  // gives size 4098.
  f.size = 4096 + inode;
  f.mtime = -86400;  // before 1970: a time is signed
  f.mtime_ns = 999999999;
  f.inode = inode;
  f.ctime = ctime;
  f.ctime_ns = 7;
  return f;
}

TEST(TagNoteTest, WhatIsWrittenReadsBackAndNothingElseDoes) {
  TagNoteWriter w;
  w.Begin(true);
  w.Add("01 - Morgen.mp3", Identified(1, 1700000000), "Morgen", "Anna", "Erste", "1999");
  w.Add("02 - Mittag.mp3", Identified(2, 1700000001), "Mittag", "Anna", "Erste", "1999");
  w.Add("03 - Abend.mp3", Identified(3, 1700000002), "", "", "Erste", "");
  w.Add("Ünterwegs.mp3", Identified(4, 1700000003), "Caf\xC3\xA9", "Ben", "", "2001");
  w.Add("not identified.mp3", FileFacts{1, 2}, "x", "", "", "");
  w.Add("bad.mp3", Identified(5, 1), "\xFF", "", "", "");  // not UTF-8: never written
  const std::string bytes = w.Finish();

  TagNote note;
  note.Parse(bytes, true);
  ASSERT_FALSE(note.empty());
  const NotedTags* e = note.Find("02 - Mittag.mp3");
  ASSERT_NE(nullptr, e);
  EXPECT_TRUE(e->facts.SameFileAs(Identified(2, 1700000001)));
  EXPECT_EQ("Mittag", e->title);
  EXPECT_EQ("Anna", e->artist);
  EXPECT_EQ("Erste", e->album);
  EXPECT_EQ("1999", e->year);
  e = note.Find("03 - Abend.mp3");
  ASSERT_NE(nullptr, e);
  EXPECT_EQ("", e->title);
  EXPECT_EQ("", e->artist);
  EXPECT_EQ("Erste", e->album);
  e = note.Find("Ünterwegs.mp3");
  ASSERT_NE(nullptr, e);
  EXPECT_EQ("Caf\xC3\xA9", e->title);
  EXPECT_EQ("", e->album);
  EXPECT_EQ(nullptr, note.Find("not identified.mp3"));
  EXPECT_EQ(nullptr, note.Find("bad.mp3"));
  // A lookup takes the whole name, extension included; a leading part finds nothing.
  EXPECT_EQ(nullptr, note.Find("01 - Morgen"));

  // Read with the other choice of tags, cut short anywhere, with a byte more, or with any
  // one byte changed, it is no note.
  note.Parse(bytes, false);
  EXPECT_TRUE(note.empty());
  // Starts at 0, so empty input is covered, and stops one byte short of the full note.
  for (size_t n = 0; n < bytes.size(); ++n) {
    note.Parse(bytes.substr(0, n), true);
    EXPECT_TRUE(note.empty()) << n;
  }
  note.Parse(bytes + '\0', true);
  EXPECT_TRUE(note.empty());
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    // Flipping the lowest bit changes a byte whatever its value, so no round parses the original.
    changed[i] ^= 0x01;
    note.Parse(changed, true);
    EXPECT_TRUE(note.empty()) << i;
  }
}

TEST(TagNoteTest, ANoteStaysWithinItsBound) {
  TagNoteWriter w;
  w.Begin(false);
  const std::string text(200, 't');
  for (uint64_t i = 0; i < 200; ++i) {
    // Each entry carries 3 * 201 + 4 = 607 bytes of tag text, 121400 for all 200; the last lookup
    // below relies on that exceeding the bound.
    w.Add("track " + std::to_string(i) + ".mp3", Identified(i, 1700000000), text + "a",
          text + "b", text + "c", "2000");
  }
  const std::string bytes = w.Finish();
  EXPECT_LE(bytes.size(), TagNoteWriter::kMostBytes);
  TagNote note;
  note.Parse(bytes, false);
  ASSERT_NE(nullptr, note.Find("track 0.mp3"));  // the first that fit are kept whole
  EXPECT_EQ(text + "c", note.Find("track 0.mp3")->album);
  EXPECT_EQ(nullptr, note.Find("track 199.mp3"));
}

}  // namespace
}  // namespace tamblo
