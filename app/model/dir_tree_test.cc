// The rows of the directory list, for both path styles.
#include "app/model/dir_tree.h"

#include <gtest/gtest.h>

namespace tamblo {
namespace {

// Each row written as "level text path", "+" marking the open ones.
std::vector<std::string> Show(const std::vector<DirRow>& rows) {
  std::vector<std::string> out;
  for (const DirRow& r : rows) {
    out.push_back(std::to_string(r.level) + (r.open ? "+ " : " ") + r.text + " " + r.path);
  }
  return out;
}

TEST(DirectoryRowsTest, AncestorsThenSortedSubdirectories) {
  // The subdirectories are given out of order on purpose: "Work" before "music" must come back as
  // music, Work, although an upper-case W sorts before a lower-case m by byte value.
  struct Case {
    const char* name;
    PathStyle style;
    std::string path;
    std::vector<std::string> subdirs;
    std::vector<std::string> rows;
    size_t open_row;
  } cases[] = {
      {"drive root", PathStyle::Windows(), "C:\\", {"Work", "music"},
       {"0+ c:\\ C:\\", "1 music C:\\music", "1 Work C:\\Work"}, 0},
      {"nested", PathStyle::Windows(), "C:\\Musik\\Rock", {"b", "A"},
       {"0+ c:\\ C:\\", "1+ Musik C:\\Musik", "2+ Rock C:\\Musik\\Rock", "3 A C:\\Musik\\Rock\\A",
        "3 b C:\\Musik\\Rock\\b"},
       2},
      {"no subdirectories", PathStyle::Windows(), "Z:\\tmp", {},
       {"0+ z:\\ Z:\\", "1+ tmp Z:\\tmp"}, 1},
      {"network share", PathStyle::Windows(), "\\\\server\\share\\Musik", {"x"},
       {"0+ \\\\server\\share\\ \\\\server\\share\\", "1+ Musik \\\\server\\share\\Musik",
        "2 x \\\\server\\share\\Musik\\x"},
       1},
      {"posix root", PathStyle::Posix(), "/", {"tmp", "home"},
       {"0+ / /", "1 home /home", "1 tmp /tmp"}, 0},
      {"posix nested", PathStyle::Posix(), "/home/ich", {"Musik"},
       {"0+ / /", "1+ home /home", "2+ ich /home/ich", "3 Musik /home/ich/Musik"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<DirRow> rows = DirectoryRows(c.style, c.path, c.subdirs);
    EXPECT_EQ(c.rows, Show(rows));
    EXPECT_EQ(c.open_row, OpenRow(rows));
    // The path built up piece by piece must equal the one passed in, including the drive letter's
    // case, which is lowered in the row's text but not in its path.
    EXPECT_EQ(c.path, rows[OpenRow(rows)].path);
  }
}

}  // namespace
}  // namespace tamblo
