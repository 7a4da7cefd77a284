// The codecs, number and date formats, and the small text functions.
#include "platform/text.h"

#include <gtest/gtest.h>

#include "tests/testing.h"

namespace tamblo {
namespace {

TEST(Cp1252ToUtf8Test, DecodesTheHighHalf) {
  // The literals are split before the "e" because it is a hex digit and would otherwise be read as
  // part of the escape \x9F or \xDF.
  EXPECT_EQ("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", Cp1252ToUtf8("Gr\xFC\xDF" "e \x80"));
  EXPECT_EQ("\xC2\x81", Cp1252ToUtf8("\x81"));
  EXPECT_EQ("\xC5\xB8", Cp1252ToUtf8("\x9F"));
  EXPECT_EQ("A\tB", Cp1252ToUtf8("A\tB"));
}

TEST(FormatSizeTest, GroupsOfThree) {
  struct Case {
    uint64_t size;
    const char* point;
    const char* comma;
  } cases[] = {
      {0, "0", "0"},
      {7, "7", "7"},
      {999, "999", "999"},
      {1000, "1.000", "1,000"},
      {999999, "999.999", "999,999"},
      {1234567, "1.234.567", "1,234,567"},
      {5ull << 30, "5.368.709.120", "5,368,709,120"},
      {UINT64_MAX, "18.446.744.073.709.551.615", "18,446,744,073,709,551,615"},
  };
  // The cases cover both sides of a group boundary (999 and 1000), a size past 32 bits, and the
  // largest value, which fills all 20 places of the digit buffer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(c.point, FormatSize(c.size, "."));
    EXPECT_EQ(c.comma, FormatSize(c.size, ","));
  }
}

TEST(FormatDateTimeTest, TwoDigitsAndFourForTheYear) {
  struct Case {
    LocalTime t;
    const char* want;
  } cases[] = {
      {{2024, 3, 5, 7, 9}, "05.03.2024 07:09"},
      {{1999, 12, 31, 23, 59}, "31.12.1999 23:59"},
      {{2000, 1, 1, 0, 0}, "01.01.2000 00:00"},
      {{1980, 10, 10, 12, 30}, "10.10.1980 12:30"},
  };
  // Fields below ten must keep their leading zero, and midnight must show as 00:00.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, FormatDateTime(c.t));
  }
}

TEST(StripNulTest, CutsAtTheFirstNul) {
  struct Case {
    // std::string rather than a C string, so that the inputs can carry NULs inside, given with
    // their length.
    std::string in, want;
  } cases[] = {
      {std::string("Rock\0\0\0\0", 8), "Rock"},
      {"Rock", "Rock"},
      {"", ""},
      {std::string("\0Rock", 5), ""},
      {std::string("Ro\0ck\0", 6), "Ro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, StripNul(c.in));
  }
}

TEST(TrimSpacesTest, OnlyBlanksAtBothEnds) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  Blue" + std::string(24, ' '), "Blue"},
      {"Blue", "Blue"},
      {"   ", ""},
      {"", ""},
      {"a b", "a b"},
      {"\tBlue \t", "\tBlue \t"},
      {" \xC2\xA0x ", "\xC2\xA0x"},
  };
  // Code 32 alone is trimmed. A tab stops the trimming, so the blank before the last tab stays,
  // and so does the no-break space C2 A0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, TrimSpaces(c.in));
  }
}

}  // namespace
}  // namespace tamblo
