// The rows of a directory list: the open directory's root and every folder on the way to it,
// then its subdirectories, each row indented by its depth.
#pragma once

#include <string>
#include <vector>

#include "platform/path.h"

namespace tamblo {

struct DirRow {
  std::string text;  ///< what the row shows: the root ("c:\", "/") or a folder's name
  std::string path;  ///< the directory the row opens: full, no final separator but a root's
  int level = 0;     ///< 0 for the root
  bool open = false; ///< the root, the folders on the way and the open directory itself
};

/// The rows for `path` (full, no final separator unless a root) with the names of its
/// subdirectories, shown sorted ignoring case. The open directory is the last open row.
/// A drive is shown in lower case, as the drive list shows it.
std::vector<DirRow> DirectoryRows(const PathStyle& style, const std::string& path,
                                  std::vector<std::string> subdirs);

/// The index of the open directory's row.
size_t OpenRow(const std::vector<DirRow>& rows);

}  // namespace tamblo
