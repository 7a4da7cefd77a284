#include "platform/posix/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

// Whether `name` in the folder `dir` is still the file `open` describes (by device and inode):
// a clean-up may have removed it, and another file taken the name, since it was opened.
bool NameLeadsTo(int dir, const std::string& name, const struct stat& open) {
  struct stat named;
  return ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_ino == open.st_ino && named.st_dev == open.st_dev;
}

// A fact learned of each volume once, by its device, for the rest of the process: at most
// kMost volumes, beyond which each of the others is asked again. Entries are written under the
// lock before the count that shows them, and never change after, so finding takes no lock.
class PerVolume {
 public:
  bool empty() const { return count_.load(std::memory_order_acquire) == 0; }
  std::optional<bool> Find(uint64_t dev) const {
    const size_t n = count_.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i) {
      if (known_[i].dev == dev) return known_[i].fact;
    }
    return std::nullopt;
  }
  void Learn(uint64_t dev, bool fact) {
    std::lock_guard<std::mutex> lock(m_);
    const size_t n = count_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i) {
      if (known_[i].dev == dev) return;
    }
    if (n == kMost) return;
    known_[n] = {dev, fact};
    count_.store(n + 1, std::memory_order_release);
  }

 private:
  static constexpr size_t kMost = 16;
  struct Known {
    uint64_t dev;
    bool fact;
  };
  std::atomic<size_t> count_{0};
  Known known_[kMost] = {};
  std::mutex m_;
};

// The device of an open folder, which never changes: told by what the kernel holds, without
// asking. A share's client would ask the share for the whole of fstat's facts, a round trip a
// page, once a listing of the folder made its times out of date.
uint64_t DeviceOf(int dir) {
  struct statx x;
  if (::statx(dir, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &x) == 0) {
    return static_cast<uint64_t>(makedev(x.stx_dev_major, x.stx_dev_minor));
  }
  struct stat st;
  return ::fstat(dir, &st) == 0 ? static_cast<uint64_t>(st.st_dev) : ~uint64_t{0};
}

// The volumes that make no file without a name (a share, FAT, FUSE, an older kernel): a new
// file there is made by name once one was refused, without a call that fails first. Beyond
// the volumes kept, each such volume costs one failing call a file.
PerVolume unnamed_refused;

// Whether the volume of the folder `dir` refused a file without a name: its device is asked
// for only once some volume did.
bool UnnamedRefusedAt(int dir) {
  return !unnamed_refused.empty() && unnamed_refused.Find(DeviceOf(dir)).value_or(false);
}

// The volumes whose close of a written file reports nothing that its writes did not (the
// local file systems that write back on their own): there the written descriptor itself keeps
// the lock until the file has its name, with no copy made to be closed before. Elsewhere (a
// share, FUSE) the close may be where a write fails.
PerVolume quiet_closes;

bool QuietCloseOn(int fd, dev_t device) {
  const uint64_t dev = static_cast<uint64_t>(device);
  if (const std::optional<bool> known = quiet_closes.Find(dev)) return *known;
  struct statfs fs;
  bool quiet = false;
  if (::fstatfs(fd, &fs) == 0) {
    switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) {
      case 0xEF53ul:      // ext2, ext3, ext4
      case 0x58465342ul:  // XFS
      case 0x9123683Eul:  // Btrfs
      case 0x01021994ul:  // tmpfs
        quiet = true;
        break;
      default:
        break;
    }
  }
  quiet_closes.Learn(dev, quiet);
  return quiet;
}

// Whether an errno of making or naming a file without a name says that the volume or the
// kernel cannot (rather than that this folder refuses it, as a named file would be refused).
bool CannotUnnamed(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT || err == ENOSYS ||
         err == EPERM;
}

// Naming by the descriptor alone needs a kernel that lets the file's opener do it; else the
// name under /proc does it, where /proc is there.
std::atomic<bool> by_descriptor_refused{false};
std::atomic<bool> links_refused{false};  // neither way: no more files without a name

// Gives the file without a name open at `fd` the name `name` in `dir`. 0 or an errno value:
// EEXIST where something has the name, which is left as it is.
int LinkUnnamed(int fd, int dir, const char* name) {
  if (!by_descriptor_refused.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;
    by_descriptor_refused.store(true, std::memory_order_relaxed);
  }
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc, dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// This process's number, asked for once: the program does not fork.
uint64_t ThisProcess() {
  static const uint64_t pid = static_cast<uint64_t>(::getpid());
  return pid;
}

// Removes the files that new ones replaced, and closes the new ones, off the writer's path:
// freeing a file's blocks costs, on some file systems (ext4 mounted with discard, without a
// journal: the blocks are discarded on the device before the removal returns), more than all
// the rest of a page's work, and most of that time is spent waiting for the device, so that
// several removals side by side take little more than one; the last close of a file just
// written (its release by the file system) costs more than its rename. The writer hands over
// its folder, its file and the name the replaced file was left under, if any; threads of their
// own remove and close them, a batch at a time: waking a thread costs the writer more than the
// rest of handing a file over. What is handed over when no thread can start, or too much
// waits, is done at once, and what still waits when the program ends is done then.
class Reaper {
 public:
  void SetMostWaiting(size_t most) {
    std::lock_guard<std::mutex> lock(m_);
    most_waiting_ = std::min(most, kMostWaiting);
  }
  void Drain() {
    std::unique_lock<std::mutex> lock(m_);
    ++draining_;
    if (!waiting_.empty()) cv_.notify_all();
    done_cv_.wait(lock, [this] { return waiting_.empty() && busy_ == 0; });
    --draining_;
  }
  static Reaper& Get() {
    static Reaper* reaper = new Reaper;  // never destroyed: its threads may still run at exit
    return *reaper;
  }
  /// Takes `dir` and `file` (-1 for none) to close; `replaced`, when not empty, is removed
  /// in `dir` first, and `held` (-1 for none), which keeps it locked, closed after that.
  /// `attribute`, when it has a name, is set on `file` before it is closed.
  void Hand(int dir, int file, std::string replaced, int held = -1,
            const char* attribute_name = nullptr, std::string attribute_value = std::string()) {
    Done done{dir, file, std::move(replaced), held, attribute_name, std::move(attribute_value)};
    try {
      std::unique_lock<std::mutex> lock(m_);
      if (waiting_.size() < most_waiting_ && (threads_ > 0 || Start())) {
        waiting_.push_back(std::move(done));
        // A batch is ready: an idle thread takes it, or a new one while the device keeps up.
        if (Ready() && !Wake() && waiting_.size() % Batch() == 0) Start();
        return;
      }
    } catch (...) {
    }
    Do(done);
  }

 private:
  static constexpr size_t kMostWaiting = 256;
  static constexpr size_t kBatch = 8;
  static constexpr size_t kThreads = 16;
  struct Done {
    int dir = -1;
    int file = -1;
    std::string replaced;
    int held = -1;
    const char* attribute_name = nullptr;
    std::string attribute_value;
  };
  static void Do(const Done& d) {
    if (d.attribute_name && d.file >= 0) {
      (void)::fsetxattr(d.file, d.attribute_name, d.attribute_value.data(),
                        d.attribute_value.size(), 0);
    }
    if (!d.replaced.empty()) ::unlinkat(d.dir, d.replaced.c_str(), 0);
    if (d.held >= 0) ::close(d.held);
    if (d.file >= 0) ::close(d.file);
    ::close(d.dir);
  }

  // Under the lock: wakes an idle thread; false when none is idle.
  bool Wake() {
    if (idle_ == 0) return false;
    cv_.notify_one();
    return true;
  }
  // Under the lock: one more thread, while fewer than kThreads run; false when none could
  // start.
  bool Start() {
    if (threads_ < kThreads && !failed_) {
      try {
        std::thread([this] { Loop(); }).detach();
        if (threads_++ == 0) std::atexit([] { Get().Drain(); });
      } catch (...) {
        failed_ = true;
      }
    }
    return threads_ > 0;
  }
  // Work for a thread: a whole batch, or all that waits when the program waits for it.
  bool Ready() const {
    return waiting_.size() >= Batch() || (draining_ > 0 && !waiting_.empty());
  }
  // Where few may wait, a batch is all of them.
  size_t Batch() const { return std::max<size_t>(1, std::min(kBatch, most_waiting_)); }
  void Loop() {
    std::unique_lock<std::mutex> lock(m_);
    std::array<Done, kBatch> taken;  // room kept: taking a batch allocates nothing
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return Ready(); });
      --idle_;
      while (Ready()) {
        const size_t n = std::min(Batch(), waiting_.size());
        for (size_t i = 0; i < n; ++i) {
          taken[i] = std::move(waiting_.back());
          waiting_.pop_back();
        }
        busy_ += n;
        // More than a batch left: another thread takes the next one side by side.
        if (Ready()) Wake();
        lock.unlock();
        for (size_t i = 0; i < n; ++i) {
          Do(taken[i]);
          // Nothing of the heap held while it waits: a leak checker that cannot see this
          // thread's stack (in another process namespace) would take it for lost.
          std::string().swap(taken[i].replaced);
          std::string().swap(taken[i].attribute_value);
        }
        lock.lock();
        busy_ -= n;
      }
      if (busy_ == 0 && waiting_.empty()) done_cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_, done_cv_;
  std::vector<Done> waiting_;
  size_t busy_ = 0;      // handed over and taken by a thread, not yet done
  size_t idle_ = 0;      // threads waiting for work
  size_t threads_ = 0;   // started
  int draining_ = 0;     // callers of Drain waiting
  bool failed_ = false;  // a thread could not start: no more are tried
  size_t most_waiting_ = kMostWaiting;
};

}  // namespace

NewFile::~NewFile() {
  if (placed_) TakeBack();
  Discard();
  if (older_ >= 0) ::close(older_);  // once it has its name again
  if (kept_older_ >= 0) ::close(kept_older_);
  if (dir_ >= 0) ::close(dir_);
}

void NewFile::KeepOlder(int fd) {
  if (kept_older_ >= 0) ::close(kept_older_);
  kept_older_ = fd;
}

void NewFile::Discard() {
  if (fd_ < 0) return;
  // While the lock is held: no other run mistakes it. A file without a name goes with its
  // descriptor.
  if (!unnamed_) ::unlinkat(dir_, temp_.c_str(), 0);
  ::close(fd_);
  fd_ = -1;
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
  if (::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    replaces_ = true;
  } else if (MakeUnnamed()) {
    return 0;
  }
  return MakeTemporary();
}

bool NewFile::MakeUnnamed() {
  // Where nothing stands at the name, the file is made without one and given the name when
  // it is put in place: no temporary name to make, lock, check, rename and leave behind when
  // the run is killed. Over an older file the swap of two names is what keeps it for a take
  // back, and that needs the temporary's name.
  if (links_refused.load(std::memory_order_relaxed) || UnnamedRefusedAt(dir_)) return false;
  fd_ = ::openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    unnamed_ = true;
    return true;
  }
  // Refused for this folder alone (no access, a full disk, a read-only volume): made by
  // name, the file meets the same error there and reports it as before.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) {
    unnamed_refused.Learn(DeviceOf(dir_), true);
  }
  return false;
}

int NewFile::NameUnnamed() {
  // Locked before it has a name: no clean-up of another run can take it for one left behind.
  // A volume without locks: named as ours alone.
  (void)::flock(fd_, LOCK_EX | LOCK_NB);
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    temp_ = TemporaryName(name_, ThisProcess(), ++next_serial);
    err = LinkUnnamed(fd_, dir_, temp_.c_str());
  }
  if (err == 0 || err == EEXIST || !CannotUnnamed(err)) {
    if (err == 0) unnamed_ = false;
    return err;
  }
  // Neither way of naming it works here: its bytes go into a temporary made by name.
  links_refused.store(true, std::memory_order_relaxed);
  const int from = fd_;
  fd_ = -1;
  unnamed_ = sealed_ = false;
  err = MakeTemporary();
  char buffer[16384];
  for (off_t at = 0; err == 0;) {
    const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) err = errno;
      break;
    }
    err = Write(std::string_view(buffer, static_cast<size_t>(n)));
    at += n;
  }
  ::close(from);
  if (err != 0 || (err = Seal()) != 0) Discard();
  return err;
}

int NewFile::MakeTemporary() {
  const uint64_t pid = ThisProcess();
  // Made by name and locked right after: one call fewer into the file system than a file
  // made without a name and named after it is locked. Between the two another run's clean-up
  // may take it for one left behind and remove it; the name still holding this file once the
  // lock is held says that it did not, and no clean-up removes a locked one. Taken, it is
  // made anew under another name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TemporaryName(name_, pid, ++next_serial);
    fd_ = ::openat(dir_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0666);
    if (fd_ < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      // A share without locks: named as ours alone. Held by a clean-up: it is going.
      if (errno != EWOULDBLOCK && errno != EINTR) return 0;
    } else {
      struct stat made;
      if (::fstat(fd_, &made) != 0) return 0;
      if (NameLeadsTo(dir_, temp_, made)) {
        quiet_close_ = QuietCloseOn(fd_, made.st_dev);
        return 0;
      }
    }
    ::close(fd_);  // its name, if it still has one, is the clean-up's to remove
    fd_ = -1;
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

void NewFile::SetAttribute(const char* name, std::string_view value) {
  if (fd_ < 0) return;
  attribute_name_ = name;
  attribute_value_.assign(value.data(), value.size());
}

void NewFile::SetPendingAttribute() {
  if (!attribute_name_ || fd_ < 0) return;
  (void)::fsetxattr(fd_, attribute_name_, attribute_value_.data(), attribute_value_.size(), 0);
  attribute_name_ = nullptr;
}

int NewFile::Seal() {
  if (fd_ < 0) return EBADF;
  if (sealed_) return 0;
  // A file without a name is made on local volumes only, where a close reports nothing that
  // the writes did not: its one descriptor stays for naming it, as a locked one does there.
  if (unnamed_ || quiet_close_) {
    sealed_ = true;
    return 0;
  }
  // Closed before it takes the name, so that an error that a close reports (a share writing
  // late) leaves the name as it was; a second descriptor keeps the lock until then.
  const int held = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  int err = held < 0 ? errno : 0;
  if (err == 0 && ::close(fd_) != 0 && errno != EINTR) err = errno;
  if (held >= 0) fd_ = held;  // closed either way: the first is gone
  if (err != 0) {
    Discard();
    return err;
  }
  sealed_ = true;
  return 0;
}

int NewFile::Commit(bool sync) {
  // Kept for putting it in place ahead only: closed before the older file is removed, which
  // a share's client does in more requests while the file is still open.
  if (kept_older_ >= 0) {
    ::close(kept_older_);
    kept_older_ = -1;
  }
  if (fd_ < 0) return EBADF;
  // Put in place ahead, the file took its name before its data could be on the disk: it
  // cannot be committed as one written with `sync`, and is taken back when dropped.
  if (placed_ && sync) return EINVAL;
  sync_ = sync;
  if (placed_) {
    placed_ = false;  // kept where it was put
  } else {
    if (sync) SetPendingAttribute();
    if (sync && !sealed_ && ::fsync(fd_) != 0) {
      const int err = errno;
      Discard();
      return err;
    }
    if (const int err = Seal()) return err;
    if (const int err = unnamed_ ? PlaceUnnamed() : PutInPlace()) {
      Discard();
      return err;
    }
  }
  if (!sync) {
    // Unlocked only once it has its name: its last close, and the removal of the file it
    // replaced, come after the rename on a thread of their own.
    Reaper::Get().Hand(dir_, fd_, replaces_ ? temp_ : std::string(), older_, attribute_name_,
                       std::move(attribute_value_));
    dir_ = fd_ = older_ = -1;
    attribute_name_ = nullptr;
    return 0;
  }
  ::close(fd_);
  fd_ = -1;
  // The rename itself on disk; a folder opened for its names cannot be synced.
  const int d = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return 0;
}

bool NewFile::PutInPlaceAhead() {
  if (fd_ < 0 || !sealed_ || placed_) return placed_;
  if (unnamed_) {
    // Named only where the name is free, as below; else Commit does it.
    placed_ = LinkUnnamed(fd_, dir_, name_.c_str()) == 0;
    return placed_;
  }
  if (!replaces_) {
    // Only while the name is free: a file that came there meanwhile would be lost to a take
    // back. Where that cannot be asked for, Commit renames it.
    if (::renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE) != 0) return false;
    placed_ = true;
    return true;
  }
  // The older file is locked before it is left under the temporary's name, which another
  // run's clean-up would otherwise remove; a file that cannot be opened and locked (a link, a
  // pipe, one without read access, one another holds) is left to Commit.
  // The one the caller kept open is taken while the name still leads to it: on a share an
  // open and its close cost three round trips, a look at the name (kept by the client) none.
  struct stat st;
  if (kept_older_ >= 0) {
    if (::fstat(kept_older_, &st) == 0 && NameLeadsTo(dir_, name_, st)) {
      std::swap(older_, kept_older_);
    } else {
      ::close(kept_older_);
      kept_older_ = -1;
    }
  }
  if (older_ < 0) {
    older_ =
        ::openat(dir_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  bool lockable = older_ >= 0 && ::fstat(older_, &st) == 0 && S_ISREG(st.st_mode);
  // A share without locks: no clean-up can lock it either, and so none removes it.
  if (lockable && ::flock(older_, LOCK_EX | LOCK_NB) != 0) {
    lockable = errno != EWOULDBLOCK && errno != EINTR;
  }
  if (lockable &&
      ::renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_EXCHANGE) == 0) {
    placed_ = true;
    return true;
  }
  if (older_ >= 0) ::close(older_);
  older_ = -1;
  return false;
}

void NewFile::TakeBack() {
  placed_ = false;
  struct stat mine;
  const bool named = ::fstat(fd_, &mine) == 0 && NameLeadsTo(dir_, name_, mine);
  // Swapped back, the older file has its name again and the temporary's name the new one,
  // which Discard removes.
  if (replaces_ && named &&
      ::renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_EXCHANGE) == 0) {
    return;
  }
  // Else a new page stays where it is, whole, and the older one under the temporary's name
  // goes with a later run's clean-up; where nothing stood, the new one goes if still named.
  if (!replaces_ && named) ::unlinkat(dir_, name_.c_str(), 0);
  ::close(fd_);
  fd_ = -1;
}

int NewFile::PlaceUnnamed() {
  const int err = LinkUnnamed(fd_, dir_, name_.c_str());
  if (err != EEXIST && (err == 0 || !CannotUnnamed(err))) return err;
  // A file came to the name meanwhile (or the file cannot be named here): it is replaced as
  // a name, as by a file made by name, through a temporary name.
  if (const int e = NameUnnamed()) return e;
  return PutInPlace();
}

int NewFile::PutInPlace() {
  // Over an older file the two names are swapped, as atomic as a rename over it: a rename over
  // a file makes some file systems (ext4) write the new file out at once. The older file,
  // left under the temporary's name, is removed after the call, by the reaper. Killed in
  // between, it is left as a temporary, which a later run clears away.
  if (replaces_) {
    if (::renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      // A file written with `sync` (the settings) is done with before the call returns.
      if (sync_) ::unlinkat(dir_, temp_.c_str(), 0);
      return 0;
    }
    // Not supported here, or the older file is gone meanwhile: a plain rename does it.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOENT && errno != ENOTSUP) return errno;
    replaces_ = false;  // nothing is left under the temporary's name
  }
  return ::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) == 0 ? 0 : errno;
}

void RemoveReplacedFiles() { Reaper::Get().Drain(); }

void SetMostFilesAside(size_t most) { Reaper::Get().SetMostWaiting(most); }

void RemoveStaleTemporaryAt(int dir, const std::string& name, const std::string& target_name) {
  uint64_t process = 0;
  if (target_name.empty() || !IsTemporaryOf(name, target_name, &process)) return;
  const int fd =
      ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  // Only this user's, and only when no writer holds it: the lock is taken from a live run
  // only with its end.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && NameLeadsTo(dir, name, st)) {
    ::unlinkat(dir, name.c_str(), 0);
  }
  ::close(fd);
}

void RemoveStaleTemporary(const std::string& dir_path, const std::string& name,
                          const std::string& target_name) {
  const int dir = OpenPath(dir_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  RemoveStaleTemporaryAt(dir, name, target_name);
  ::close(dir);
}

}  // namespace tamblo
