/*
 * Splits a full path at its root and separators and turns the pieces into open rows, one level
 * deeper at a time, then appends the sorted subdirectories as closed rows. The path built for one
 * row is the base of the next. OpenRow relies on that order, so a row added after the open
 * directory must stay closed.
 */
#include "app/model/dir_tree.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"

namespace tamblo {

namespace {

// The length of the root at the start of `path`: "C:\", "\\server\share\" or "/".
size_t RootLength(const PathStyle& style, const std::string& path) {
  const char sep = style.separator;
  // A share counts as root up to its fourth separator: "\\server\share\Musik" has them at 0, 1, 8
  // and 14, which gives 15.
  if (style.has_drive && path.size() >= 2 && path[0] == sep && path[1] == sep) {
    size_t seps = 2;
    for (size_t i = 2; i < path.size(); ++i) {
      if (path[i] == sep && ++seps == 4) return i + 1;
    }
    return path.size();
  }
  if (style.has_drive) return std::min<size_t>(3, path.size());
  return path.empty() ? 0 : 1;
}

std::string JoinName(char sep, const std::string& dir, const std::string& name) {
  return (!dir.empty() && dir.back() == sep) ? dir + name : dir + sep + name;
}

}  // namespace

std::vector<DirRow> DirectoryRows(const PathStyle& style, const std::string& path,
                                  std::vector<std::string> subdirs) {
  const char sep = style.separator;
  std::vector<DirRow> rows;
  const size_t root_len = RootLength(style, path);
  std::string root = path.substr(0, root_len);
  // A share given without its final separator gets one here; an empty path stays empty.
  if (root.size() < root_len || (!root.empty() && root.back() != sep)) root += sep;
  std::string shown = root;
  if (style.has_drive && shown.size() == 3 && shown[1] == ':') {
    shown[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(shown[0])));
  }
  rows.push_back({shown, root, 0, true});

  std::string current = root;
  size_t start = root_len;
  int level = 1;
  while (start < path.size()) {
    size_t end = path.find(sep, start);
    if (end == std::string::npos) end = path.size();
    // Doubled separators leave an empty name, which adds no row and no level.
    if (end > start) {
      const std::string name = path.substr(start, end - start);
      current = JoinName(sep, current, name);
      rows.push_back({name, current, level++, true});
    }
    start = end + 1;
  }

  std::sort(subdirs.begin(), subdirs.end(), FileNameLess);
  for (const std::string& name : subdirs) {
    rows.push_back({name, JoinName(sep, current, name), level, false});
  }
  return rows;
}

size_t OpenRow(const std::vector<DirRow>& rows) {
  size_t open = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].open) open = i;
  }
  return open;
}

}  // namespace tamblo
