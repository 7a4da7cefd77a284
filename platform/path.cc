/*
 * Builds and cuts path strings by character counts and the style's separator alone, without asking
 * the file system.
 */
#include "platform/path.h"

namespace tamblo {

std::string DrivelessPath(const PathStyle& style, const std::string& path) {
  if (!style.has_drive) return path;
  // C: alone gives an empty string.
  return path.size() > 2 ? path.substr(2) : std::string();
}

std::string SubPath(const PathStyle& style, const std::string& chosen, const std::string& dir) {
  std::string rest;
  if (dir.size() > chosen.size()) rest = dir.substr(chosen.size());
  if (rest.empty() || rest[0] != style.separator) rest.insert(rest.begin(), style.separator);
  return rest;
}

std::string WithTrailingSeparator(const PathStyle& style, const std::string& path) {
  if (!path.empty() && path.back() == style.separator) return path;
  return path + style.separator;
}

std::string JoinPath(const PathStyle& style, const std::string& dir, const std::string& name) {
  std::string joined;
  joined.reserve(dir.size() + 1 + name.size());
  joined += dir;
  joined += style.separator;
  joined += name;
  return joined;
}

void JoinPathInto(std::string& joined, const PathStyle& style, const std::string& dir,
                  const std::string& name) {
  joined.reserve(dir.size() + 1 + name.size());
  // `name` must not be `joined` itself, which this assignment overwrites before `name` is read.
  joined.assign(dir);
  joined += style.separator;
  joined += name;
}

}  // namespace tamblo
