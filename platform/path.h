// The pure path rules. The style is a value, so the Windows rules run on any host.
#pragma once

#include <string>

namespace tamblo {

struct PathStyle {
  char separator;  ///< '\\' on Windows, '/' on POSIX
  bool has_drive;  ///< paths begin with a two-character drive ("C:")

  static PathStyle Windows() { return {'\\', true}; }
  static PathStyle Posix() { return {'/', false}; }
};

/// A full path without its drive: C:\Music\Rock gives \Music\Rock, C:\ gives \.
/// Without drives the full path is its own drive-less path.
std::string DrivelessPath(const PathStyle& style, const std::string& path);

/// The part of `dir` below `chosen`, always beginning with the separator: the last
/// (length of dir - length of chosen) characters, with a separator put in front when missing.
/// `dir` equal to `chosen` gives the separator alone.
std::string SubPath(const PathStyle& style, const std::string& chosen, const std::string& dir);

/// `path` with a separator appended unless it ends in one already.
std::string WithTrailingSeparator(const PathStyle& style, const std::string& path);

/// Plain concatenation of a directory, the separator and a name, never normalised.
std::string JoinPath(const PathStyle& style, const std::string& dir, const std::string& name);
/// The same into `joined`: its room is kept from one file of a folder to the next.
void JoinPathInto(std::string& joined, const PathStyle& style, const std::string& dir,
                  const std::string& name);

}  // namespace tamblo
