// Globs on names: each form of pattern against names that must and must not match, with and
// without the case folding of Windows names.
#include "run/name_pattern.h"

#include <gtest/gtest.h>

namespace tamblo {
namespace {

TEST(NamePatternTest, MatchesWholeNamesAsAShellDoes) {
  const struct {
    const char* pattern;
    const char* name;
    bool posix, windows;  // matches without and with case folding
  } cases[] = {
      {".*", ".git", true, true},
      {".*", ".", true, true},
      {".*", "git", false, false},
      {".*", "a.git", false, false},
      {"*", "", true, true},
      {"*", "anything at all", true, true},
      {"*.tmp", "a.tmp", true, true},
      {"*.tmp", "a.TMP", false, true},
      {"*.tmp", "a.tmp.bak", false, false},
      {"*.tmp", ".tmp", true, true},
      {"a*b*c", "axxbyyc", true, true},
      {"a*b*c", "abcabd", false, false},
      {"a*b*c", "aXbXbc", true, true},
      {"**x", "yx", true, true},
      {"?", "a", true, true},
      {"?", "", false, false},
      {"?", "ab", false, false},
      // "?" is one character, not one byte.
      {"?", "\xC3\xA4", true, true},
      {"?", "\xE5\x9D\x82", true, true},
      {"??", "\xC3\xA4", false, false},
      {"Caf?", "Caf\xC3\xA9", true, true},
      // A byte that is not UTF-8 is one character.
      {"a?b", "a\xFF" "b", true, true},
      {"[abc]", "b", true, true},
      {"[abc]", "B", false, true},
      {"[abc]", "d", false, false},
      {"[a-c]x", "bx", true, true},
      {"[a-c]x", "Bx", false, true},
      {"[!a-c]x", "dx", true, true},
      {"[!a-c]x", "bx", false, false},
      {"[^a-c]x", "bx", false, false},
      {"[]a]", "]", true, true},
      {"[!]]", "]", false, false},
      {"[!]]", "x", true, true},
      {"[a-]", "-", true, true},
      {"[*]", "*", true, true},
      {"[*]", "x", false, false},
      {"[?]", "?", true, true},
      {"[\xC3\xA4\xC3\xB6]", "\xC3\xB6", true, true},
      {"[\xC3\xA4\xC3\xB6]", "\xC3\x96", false, true},
      // A "[" without its "]" stands for itself.
      {"[ab", "[ab", true, true},
      {"[ab", "a", false, false},
      {"Backup [alt", "Backup [alt", true, true},
      // Case folding beyond ASCII: Latin-1, Latin Extended-A, Greek, Cyrillic.
      {"\xC3\x84rzte", "\xC3\xA4rzte", false, true},
      {"\xC5\x81ukasz", "\xC5\x82ukasz", false, true},
      {"\xCE\xA9", "\xCF\x89", false, true},
      {"\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0",
       "\xD0\xBC\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0", false, true},
      {"Rock", "rock", false, true},
      {"Rock", "Rocks", false, false},
      {"", "", true, true},
      {"", "a", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.name);
    const NamePattern p(c.pattern);
    EXPECT_EQ(c.posix, p.Matches(c.name, false));
    EXPECT_EQ(c.windows, p.Matches(c.name, true));
  }
}

// Many stars against a long name that almost matches: the walk stays short.
TEST(NamePatternTest, StarsDoNotBacktrackWithoutEnd) {
  const NamePattern p("*a*a*a*a*a*a*a*a*a*a*b");
  EXPECT_FALSE(p.Matches(std::string(20000, 'a'), false));
  EXPECT_TRUE(p.Matches(std::string(20000, 'a') + "b", false));
}

}  // namespace
}  // namespace tamblo
