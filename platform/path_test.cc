// The pure path rules, in both path styles.
#include "platform/path.h"

#include <gtest/gtest.h>

namespace tamblo {
namespace {

// The cases are written in the Windows style. For the POSIX style a path loses its drive and
// every "\" becomes "/"; a result becomes POSIX by the separator alone.
std::string InStyle(const PathStyle& style, const std::string& windows, bool is_path) {
  if (style.has_drive) return windows;
  std::string s = windows;
  if (is_path && s.size() >= 2 && s[1] == ':') s = s.substr(2);
  for (char& c : s) {
    if (c == '\\') c = style.separator;
  }
  return s;
}

const PathStyle kStyles[] = {PathStyle::Windows(), PathStyle::Posix()};

TEST(PathRulesTest, DrivelessPath) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"C:\\Music\\Rock", "\\Music\\Rock"},
      {"C:\\", "\\"},
      {"D:\\CD", "\\CD"},
      {"C:\\Rock & Pop", "\\Rock & Pop"},
  };
  for (const PathStyle& style : kStyles) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(1, style.separator) + " " + c.path);
      EXPECT_EQ(InStyle(style, c.want, false),
                DrivelessPath(style, InStyle(style, c.path, true)));
    }
  }
}

TEST(PathRulesTest, SubPath) {
  struct Case {
    const char* chosen;
    const char* dir;
    const char* want;
  } cases[] = {
      {"D:\\CD", "D:\\CD\\Music\\Rock", "\\Music\\Rock"},
      {"D:\\CD", "D:\\CD\\Music", "\\Music"},
      {"D:\\", "D:\\Music", "\\Music"},
      {"D:\\", "D:\\Music\\Rock", "\\Music\\Rock"},
      {"C:\\Music", "C:\\Music", "\\"},
      {"C:\\", "C:\\", "\\"},
      {"D:\\CD", "D:\\CD\\", "\\"},  // the chosen directory given with a final separator
  };
  for (const PathStyle& style : kStyles) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(1, style.separator) + " " + c.chosen + " + " + c.dir);
      EXPECT_EQ(InStyle(style, c.want, false),
                SubPath(style, InStyle(style, c.chosen, true), InStyle(style, c.dir, true)));
    }
  }
}

TEST(PathRulesTest, JoinAndTrailingSeparator) {
  struct Case {
    const char* dir;
    const char* name;
    const char* joined;         // plain concatenation, never normalised
    const char* with_trailing;  // dir ending in the separator
  } cases[] = {
      {"C:\\Music", "a.mp3", "C:\\Music\\a.mp3", "C:\\Music\\"},
      {"C:\\", "Index.html", "C:\\\\Index.html", "C:\\"},
      {"C:\\Music\\Rock", "Index.html", "C:\\Music\\Rock\\Index.html", "C:\\Music\\Rock\\"},
  };
  for (const PathStyle& style : kStyles) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(1, style.separator) + " " + c.dir);
      const std::string dir = InStyle(style, c.dir, true);
      EXPECT_EQ(InStyle(style, c.joined, true), JoinPath(style, dir, c.name));
      EXPECT_EQ(InStyle(style, c.with_trailing, true), WithTrailingSeparator(style, dir));
    }
  }
}

}  // namespace
}  // namespace tamblo
