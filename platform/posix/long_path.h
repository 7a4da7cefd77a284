// Paths longer than the kernel takes in one call (PATH_MAX): reached piece by piece.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace tamblo {

/// The directory that holds the last name of a long `path`, opened piece by piece, and that
/// name, for the *at() calls. ok() is false, with errno set, when a piece cannot be opened.
class LongPath {
 public:
  explicit LongPath(const std::string& path);
  ~LongPath();
  LongPath(const LongPath&) = delete;
  LongPath& operator=(const LongPath&) = delete;

  bool ok() const { return dir_ >= 0; }
  int dir() const { return dir_; }
  /// The last name; "." when the path ends in "/".
  const char* name() const { return name_.c_str(); }

 private:
  int dir_ = -1;
  std::string name_;
};

/// open(), stat(), unlink() and mkdir() that also take paths longer than PATH_MAX: a path the
/// kernel refuses as too long is tried again through LongPath. Results and errno as the calls'.
int OpenPath(const std::string& path, int flags, mode_t mode = 0);
int StatPath(const std::string& path, struct stat* st);
int UnlinkPath(const std::string& path);
int MkdirPath(const std::string& path, mode_t mode);

}  // namespace tamblo
