#include "platform/posix/new_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/long_path.h"
#include "platform/temporary.h"

namespace tamblo {
namespace {

constexpr size_t kMostSpares = 16;

off_t Blocks(off_t size) { return (size + 4095) / 4096; }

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

// This process's number, asked for once: the program does not fork.
uint64_t ThisProcess() {
  static const uint64_t pid = static_cast<uint64_t>(::getpid());
  return pid;
}

bool ProcessRuns(uint64_t process) {
  if (process == 0 || process > static_cast<uint64_t>(INT32_MAX)) return false;
  const pid_t pid = static_cast<pid_t>(process);
  if (process == ThisProcess()) return true;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

// ---- SpareFiles

SpareFiles::SpareFiles() : user_(::geteuid()), group_(::getegid()) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  new_mode_ = 0666 & ~mask;
}

SpareFiles::~SpareFiles() {
  for (const Spare& s : spares_) {
    ::unlinkat(s.dir, s.name.c_str(), 0);
    ::close(s.dir);
  }
}

int SpareFiles::Take(int dir, const std::string& name, off_t expected, off_t* size) {
  // A new file in a folder that hands down its group gets that group; a kept one would not.
  struct stat folder;
  if (::fstat(dir, &folder) != 0 || (folder.st_mode & S_ISGID)) return -1;
  Spare s;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t best = spares_.size();
    for (size_t i = 0; i < spares_.size(); ++i) {
      if (spares_[i].blocks <= Blocks(expected) &&
          (best == spares_.size() || spares_[i].blocks > spares_[best].blocks)) {
        best = i;
      }
    }
    if (best == spares_.size()) return -1;
    s = std::move(spares_[best]);
    spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(best));
  }
  const int moved = ::renameat2(s.dir, s.name.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
  if (moved != 0) ::unlinkat(s.dir, s.name.c_str(), 0);  // another file system, most likely
  ::close(s.dir);
  if (moved != 0) return -1;
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
    // Written over from the start; its last block, needed when the new file ends within it,
    // is asked for now.
    if (st.st_size > 0) (void)::posix_fadvise(fd, st.st_size - 1, 1, POSIX_FADV_WILLNEED);
    *size = st.st_size;
    return fd;
  }
  if (fd >= 0) ::close(fd);
  ::unlinkat(dir, name.c_str(), 0);
  return -1;
}

void SpareFiles::Keep(int& dir, const std::string& name) {
  struct stat st;
  const bool fits = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == user_ &&
                    st.st_gid == group_ && (st.st_mode & 07777) == new_mode_;
  Spare dropped{-1, name, 0};
  if (fits) {
    std::lock_guard<std::mutex> lock(mutex_);
    spares_.push_back(Spare{dir, name, Blocks(st.st_size)});
    dir = -1;
    if (spares_.size() <= kMostSpares) return;
    // The largest goes, as the least likely to fit a later file.
    size_t largest = 0;
    for (size_t i = 1; i < spares_.size(); ++i) {
      if (spares_[i].blocks > spares_[largest].blocks) largest = i;
    }
    dropped = std::move(spares_[largest]);
    spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(largest));
  }
  if (dir >= 0) {
    ::unlinkat(dir, name.c_str(), 0);
  } else {
    ::unlinkat(dropped.dir, dropped.name.c_str(), 0);
    ::close(dropped.dir);
  }
}

// ---- NewFile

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

int NewFile::Open(const std::string& target, int dir_fd, SpareFiles* spares) {
  target_ = target;
  spares_ = spares;
  std::string dir;
  Split(target, dir, name_);
  if (name_.empty()) return EISDIR;
  // A folder opened for its names only needs no read access: a page may be written into a
  // folder that cannot be listed, as before.
  dir_ = dir_fd >= 0 ? ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0)
                     : OpenPath(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) return errno;
  struct stat st;
  if (::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    replaces_ = true;
    replaced_size_ = st.st_size;
  }
  const uint64_t pid = ThisProcess();
  temp_ = TemporaryName(name_, pid, ++next_serial);
  if (spares_) {
    fd_ = spares_->Take(dir_, temp_, replaced_size_, &spare_size_);
    if (fd_ >= 0) return 0;
    spare_size_ = -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    fd_ = ::openat(dir_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0666);
    if (fd_ >= 0) return 0;
    if (errno != EEXIST) return errno;
    temp_ = TemporaryName(name_, pid, ++next_serial);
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
    written_ += n;
  }
  return 0;
}

int NewFile::Commit(bool sync) {
  if (fd_ < 0) return EBADF;
  // A kept file written over keeps nothing of its own beyond the new bytes.
  int err = written_ < spare_size_ && ::ftruncate(fd_, written_) != 0 ? errno : 0;
  if (err == 0 && sync && ::fsync(fd_) != 0) err = errno;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
  if (err == 0) err = PutInPlace();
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

int NewFile::PutInPlace() {
  // Over an older file the two names are swapped, so that the older file is left under the
  // temporary's name, to be kept for the next file or removed: as atomic as a rename over it.
  // Killed in between, the older file is left as a temporary, which a later run clears away.
  if (replaces_) {
    if (::renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      if (spares_) {
        spares_->Keep(dir_, temp_);
      } else {
        ::unlinkat(dir_, temp_.c_str(), 0);
      }
      return 0;
    }
    // Not supported here, or the older file is gone meanwhile: a plain rename does it.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOENT && errno != ENOTSUP) return errno;
  }
  return ::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) == 0 ? 0 : errno;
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
