#include "platform/posix/new_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/long_path.h"
#include "platform/temporary.h"

namespace tamblo {
namespace {

std::atomic<uint64_t> next_serial{0};

// The folder part of a path and its last name: "/a/b" gives "/a/" and "b".
void Split(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = path;
  } else {
    dir = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
}

bool ProcessRuns(uint64_t process) {
  if (process == 0 || process > static_cast<uint64_t>(INT32_MAX)) return false;
  const pid_t pid = static_cast<pid_t>(process);
  if (pid == ::getpid()) return true;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

NewFile::~NewFile() {
  Discard();
  if (dir_ >= 0) ::close(dir_);
}

void NewFile::Discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlinkat(dir_, temp_.c_str(), 0);
}

int NewFile::Open(const std::string& target, int dir_fd) {
  target_ = target;
  std::string dir;
  Split(target, dir, name_);
  if (name_.empty()) return EISDIR;
  // A folder opened for its names only needs no read access: a page may be written into a
  // folder that cannot be listed, as before.
  dir_ = dir_fd >= 0 ? ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0)
                     : OpenPath(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) return errno;
  struct stat st;
  if (::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    return EISDIR;
  }
  const uint64_t pid = static_cast<uint64_t>(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TemporaryName(name_, pid, ++next_serial);
    fd_ = ::openat(dir_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0666);
    if (fd_ >= 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int NewFile::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int NewFile::Commit(bool sync) {
  if (fd_ < 0) return EBADF;
  int err = sync && ::fsync(fd_) != 0 ? errno : 0;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
  if (err == 0 && ::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlinkat(dir_, temp_.c_str(), 0);
    return err;
  }
  if (sync) {
    // The rename itself on disk; a folder opened for its names cannot be synced.
    const int d = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
      ::fsync(d);
      ::close(d);
    }
  }
  return 0;
}

void RemoveStaleTemporary(const std::string& dir_path, const std::string& name,
                          const std::string& target_name) {
  uint64_t process = 0;
  if (!IsTemporaryOf(name, target_name, &process) || ProcessRuns(process)) return;
  const int dir = OpenPath(dir_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    ::unlinkat(dir, name.c_str(), 0);
  }
  ::close(dir);
}

}  // namespace tamblo
