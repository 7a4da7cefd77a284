/*
 * Each wrapper passes the whole path to the plain call first, so ordinary paths need no extra
 * descriptor. Only ENAMETOOLONG leads to a LongPath, which walks the parent folders and must
 * outlive the *at() call using its descriptor.
 */
#include "platform/posix/long_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tamblo {

LongPath::LongPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    dir_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    name_ = path;
    return;
  }
  // "/a/b/" opens "/a/b/" as the parent and names "." in it.
  name_ = slash + 1 == path.size() ? "." : path.substr(slash + 1);
  // The parent, each piece shorter than PATH_MAX and ending at a "/".
  std::string rest = path.substr(0, slash + 1);
  int at = AT_FDCWD;
  while (!rest.empty()) {
    size_t cut = rest.size();
    if (cut >= PATH_MAX) {
      // With a PATH_MAX of 4096 the slash is at 4094 at the latest: 4095 bytes and the terminating
      // null just fit.
      cut = rest.find_last_of('/', PATH_MAX - 2);
      if (cut == std::string::npos || cut == 0) {
        if (at != AT_FDCWD) ::close(at);
        errno = ENAMETOOLONG;
        return;
      }
      ++cut;  // the piece keeps its "/"
    }
    const int next = ::openat(at, rest.substr(0, cut).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Kept because the close below may overwrite errno.
    const int err = errno;
    if (at != AT_FDCWD) ::close(at);
    if (next < 0) {
      errno = err;
      return;
    }
    at = next;
    rest.erase(0, cut);
  }
  // Owned from here on; the destructor closes it.
  dir_ = at;
}

LongPath::~LongPath() {
  if (dir_ >= 0) ::close(dir_);
}

int OpenPath(const std::string& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags, mode);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  LongPath p(path);
  return p.ok() ? ::openat(p.dir(), p.name(), flags, mode) : -1;
}

int StatPath(const std::string& path, struct stat* st) {
  if (::stat(path.c_str(), st) == 0) return 0;
  if (errno != ENAMETOOLONG) return -1;
  LongPath p(path);
  // Flag 0 follows a final symbolic link, as stat() does.
  return p.ok() ? ::fstatat(p.dir(), p.name(), st, 0) : -1;
}

int UnlinkPath(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return 0;
  if (errno != ENAMETOOLONG) return -1;
  LongPath p(path);
  // Flag 0 refuses directories, like unlink().
  return p.ok() ? ::unlinkat(p.dir(), p.name(), 0) : -1;
}

int MkdirPath(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return 0;
  if (errno != ENAMETOOLONG) return -1;
  LongPath p(path);
  return p.ok() ? ::mkdirat(p.dir(), p.name(), mode) : -1;
}

}  // namespace tamblo
