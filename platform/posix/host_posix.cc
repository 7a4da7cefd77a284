// The POSIX host: "/" paths without drives; names beginning with "." are hidden.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/posix/closer.h"
#include "platform/posix/dir_table.h"
#include "platform/posix/errors.h"
#include "platform/posix/file_registry.h"
#include "platform/posix/long_path.h"
#include "platform/posix/new_file.h"
#include "platform/registry_settings.h"
#include "platform/text.h"

namespace tamblo {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

FileFacts FactsOf(const struct stat& st) {
  FileFacts f;
  f.size = static_cast<uint64_t>(st.st_size);
  f.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  f.identified = true;
  f.mtime_ns = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  f.inode = static_cast<uint64_t>(st.st_ino);
  f.ctime = static_cast<int64_t>(st.st_ctim.tv_sec);
  f.ctime_ns = static_cast<uint32_t>(st.st_ctim.tv_nsec);
  return f;
}

// The extended attribute that holds a file's note (OutputFile::AddNote).
constexpr const char* kNoteName = "user.tamblo.note";
// The largest note read: the most that a volume keeps in one attribute.
constexpr size_t kNoteMost = size_t{64} << 10;

uint32_t AttributesOf(const struct stat& st, bool hidden) {
  uint32_t a = hidden ? kAttrHidden : 0;
  if (S_ISDIR(st.st_mode)) return a | kAttrDirectory;
  // Pipes, sockets and devices are no files to list or to read a tag from.
  if (!S_ISREG(st.st_mode)) a |= kAttrSystem;
  return a;
}

bool HiddenName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return start < path.size() && path[start] == '.';
}

class PosixInput : public InputFile {
 public:
  /// `facts`: those of the file as it was opened, given out by the first Facts(). `waited`,
  /// where given, counts the reads asked for that the cache could not give at once. `aside`:
  /// the file is closed by a thread of its own (CloseAside).
  PosixInput(int fd, const FileFacts& facts, std::atomic<uint64_t>* waited = nullptr,
             bool aside = false, bool own = false)
      : fd_(fd), opened_(facts), waited_(waited), aside_(aside), own_(own) {}
  ~PosixInput() override {
    if (aside_) CloseAside(fd_.release());
  }
  FileFacts Facts() override {
    if (fresh_) {
      fresh_ = false;
      return opened_;
    }
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) ThrowErrno(errno, "");
    return FactsOf(st);
  }
  bool ReadAt(uint64_t offset, size_t count, char* out) override {
    if (const char* kept = InMemory(offset, count)) {
      std::memcpy(out, kept, count);
      return true;
    }
    // Read aside, so that `out` is unchanged after a short read; a tag needs no heap, and
    // the room for more is not filled before the read fills it.
    char small[256];
    std::unique_ptr<char[]> large;
    char* buf = small;
    if (count > sizeof small) {
      large.reset(new char[count]);
      buf = large.get();
    }
    size_t done = 0;
    while (done < count) {
      const ssize_t n =
          ::pread(fd_.get(), buf + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    std::memcpy(out, buf, count);
    return true;
  }
  const char* InMemory(uint64_t offset, size_t count) override {
    for (size_t i = 0; i < kept_count_; ++i) {
      const Kept& k = kept_[i];
      if (offset >= k.offset && count <= k.size && offset - k.offset <= k.size - count) {
        return k.bytes.get() + (offset - k.offset);
      }
    }
    return nullptr;
  }
  /// Its descriptor, given up: the file is no longer closed here.
  int Release() { return fd_.release(); }
  bool ReadNote(std::string& out) override {
    out.clear();
    if (!own_) return false;
    // Most notes are small: one call reads them; a larger one is asked for its size first.
    char small[4096];
    ssize_t n = ::fgetxattr(fd_.get(), kNoteName, small, sizeof small);
    if (n >= 0) {
      out.assign(small, static_cast<size_t>(n));
      return n > 0;
    }
    if (errno != ERANGE) return false;
    n = ::fgetxattr(fd_.get(), kNoteName, nullptr, 0);
    if (n <= 0 || static_cast<size_t>(n) > kNoteMost) return false;
    try {
      out.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      out.clear();
      return false;
    }
    n = ::fgetxattr(fd_.get(), kNoteName, &out[0], out.size());
    if (n <= 0) {
      out.clear();
      return false;
    }
    out.resize(static_cast<size_t>(n));
    return true;
  }
  void WillRead(uint64_t offset, size_t count) override {
    // Bytes that the cache holds are read now, in the one call that would otherwise only have
    // asked for them, and the read that follows takes them from here; the others are asked
    // for, so that the disk fetches them while other work goes on.
    if (count > 0 && count <= kKeptMost && kept_count_ < kKept && ReadCached(offset, count)) {
      return;
    }
    (void)::posix_fadvise(fd_.get(), static_cast<off_t>(offset), static_cast<off_t>(count),
                          POSIX_FADV_WILLNEED);
  }

 private:
  // The bytes of at most two stretches (a tag's start and its end) read by WillRead.
  static constexpr size_t kKept = 2;
  static constexpr size_t kKeptMost = size_t{64} << 10;
  struct Kept {
    uint64_t offset = 0;
    size_t size = 0;
    std::unique_ptr<char[]> bytes;
  };

  // Reads the stretch only where the cache holds all of it, without waiting for the disk.
  bool ReadCached(uint64_t offset, size_t count) {
#ifdef RWF_NOWAIT
    Kept& k = kept_[kept_count_];
    k.bytes.reset(new (std::nothrow) char[count]);
    if (!k.bytes) return false;  // a hint needs no memory
    struct iovec v = {k.bytes.get(), count};
    ssize_t n;
    do {
      n = ::preadv2(fd_.get(), &v, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 || static_cast<size_t>(n) != count) {
      k.bytes.reset();
      if (waited_) waited_->fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    k.offset = offset;
    k.size = count;
    ++kept_count_;
    return true;
#else
    (void)offset;
    (void)count;
    return false;
#endif
  }

  Fd fd_;
  FileFacts opened_;
  std::atomic<uint64_t>* const waited_;
  const bool aside_;
  const bool own_;  // the run's user's plain file with one name: its note may be trusted
  bool fresh_ = true;
  Kept kept_[kKept];
  size_t kept_count_ = 0;
};

class PosixOutput : public OutputFile {
 public:
  /// Throws RuntimeError when the temporary cannot be made.
  PosixOutput(const std::string& path, int dir_fd) {
    if (const int err = file_.Open(path, dir_fd)) ThrowErrno(err, path);
  }
  void Write(std::string_view bytes) override {
    if (const int err = file_.Write(bytes)) ThrowErrno(err, file_.target());
  }
  void Close() override {
    if (const int err = file_.Commit()) ThrowErrno(err, file_.target());
  }
  void Seal() override {
    if (const int err = file_.Seal()) ThrowErrno(err, file_.target());
  }
  void PlaceAhead() override { file_.PutInPlaceAhead(); }
  void AddNote(std::string_view note) override { file_.SetAttribute(kNoteName, note); }
  void TakeOlder(std::unique_ptr<InputFile> older) override {
    // Kept for putting a named file in place ahead, which locks the older one; a file made
    // without a name replaced nothing.
    if (auto* posix = dynamic_cast<PosixInput*>(older.get()); posix && !file_.unnamed()) {
      file_.KeepOlder(posix->Release());
    }
  }

 private:
  NewFile file_;
};

// A path split into its folder and its last name, the folder held open where it lies in the
// run's tree. "/a/b/" gives "/a" and "b".
struct InFolder {
  DirTable::Held folder;
  int kept = -1;  // the folder this thread keeps, when it is that one
  /// The last name, NUL-terminated: the end of the path itself where it ends there, as it
  /// nearly always does, without a copy made for every file.
  const char* name() const { return copied ? own_name.c_str() : borrowed; }
  const char* borrowed = "";
  std::string own_name;
  bool copied = false;
  bool anchored() const { return kept >= 0 || folder.anchored(); }
  /// -1 when the folder lies in the tree and cannot be reached.
  int at() const { return kept >= 0 ? kept : folder.fd(); }
  // Throws when the folder lies in the tree and cannot be reached.
  int fd(const std::string& path) const {
    if (at() < 0) ThrowErrno(folder.error(), path);
    return at();
  }
};

// The days whose offset from UTC is known (see ToLocalTime), for the zone that TZ names (or
// none): one table for all threads, since a tree's files span thousands of days, more than a
// table of each thread's would hold. Each slot is one word, read and written without a lock:
// the day, its offset and the zone's generation, so that a slot of another day or zone is
// never taken for this one. A thread knows the zone it last saw; a zone other than the
// table's clears the table, under a lock, and starts a new generation.
class KnownDays {
 public:
  static constexpr size_t kZoneRoom = 256;
  /// False for a zone named too long to be kept: its days are then asked for every time.
  static bool For(const char* tz, uint32_t& generation) {
    const size_t size = tz ? std::strlen(tz) : 0;
    if (size >= kZoneRoom) return false;
    static thread_local Zone seen;  // plain data: nothing to register at the thread's end
    if (!seen.Is(tz, size)) {
      std::lock_guard<std::mutex> hold(zone_m_);
      if (!table_zone_.Is(tz, size)) {
        table_zone_.Set(tz, size, (table_zone_.generation + 1) & kGenerationMask);
        for (std::atomic<uint64_t>& slot : slots_) slot.store(0, std::memory_order_relaxed);
      }
      seen = table_zone_;
    }
    generation = seen.generation;
    return true;
  }
  static bool Find(int64_t day, uint32_t generation, long& offset) {
    if (day < INT32_MIN || day > INT32_MAX) return false;
    const uint64_t v = slots_[static_cast<uint64_t>(day) % kSlots].load(std::memory_order_relaxed);
    if ((v & ~kOffsetBits) != (Word(day, 0, generation) & ~kOffsetBits)) return false;
    offset = static_cast<long>((v & kOffsetBits) >> kOffsetShift) - kOffsetBias;
    return true;
  }
  static void Keep(int64_t day, uint32_t generation, long offset) {
    if (day < INT32_MIN || day > INT32_MAX || offset <= -kOffsetBias || offset >= kOffsetBias) {
      return;
    }
    slots_[static_cast<uint64_t>(day) % kSlots].store(Word(day, offset, generation),
                                                      std::memory_order_relaxed);
  }

 private:
  static constexpr size_t kSlots = size_t{1} << 16;  // 179 years of days, 512 KiB
  static constexpr uint32_t kGenerationMask = 0x7f;
  static constexpr int kOffsetShift = 8;
  static constexpr long kOffsetBias = long{1} << 23;
  static constexpr uint64_t kOffsetBits = uint64_t{0xffffff} << kOffsetShift;
  // day (32 bits) | offset + bias (24) | generation (7) | known (1)
  static uint64_t Word(int64_t day, long offset, uint32_t generation) {
    return (uint64_t{static_cast<uint32_t>(static_cast<int32_t>(day))} << 32) |
           (static_cast<uint64_t>(offset + kOffsetBias) << kOffsetShift) |
           (uint64_t{generation & kGenerationMask} << 1) | 1;
  }
  struct Zone {
    bool known = false, has_zone = false;
    size_t size = 0;
    char name[kZoneRoom];
    uint32_t generation = 0;
    bool Is(const char* tz, size_t n) const {
      return known && has_zone == (tz != nullptr) &&
             (!tz || (size == n && std::memcmp(name, tz, n) == 0));
    }
    void Set(const char* tz, size_t n, uint32_t g) {
      known = true;
      has_zone = tz != nullptr;
      size = n;
      if (tz) std::memcpy(name, tz, n);
      generation = g;
    }
  };
  static std::atomic<uint64_t> slots_[kSlots];
  static std::mutex zone_m_;
  static Zone table_zone_;  // the zone of the table's slots
};
std::atomic<uint64_t> KnownDays::slots_[KnownDays::kSlots];
std::mutex KnownDays::zone_m_;
KnownDays::Zone KnownDays::table_zone_;

LocalTime LocalAt(int64_t mtime) {
  const time_t t = static_cast<time_t>(mtime);
  struct tm tm {};
  localtime_r(&t, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

// The offset from UTC at `t`, where the calendar time that localtime_r gives is the one the
// offset makes (no leap seconds counted in, no failure).
bool OffsetAt(int64_t t, long& offset) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  if (!localtime_r(&tt, &tm)) return false;
  offset = tm.tm_gmtoff;
  const LocalTime c = CivilTime(t + offset);
  return c.year == tm.tm_year + 1900 && c.month == tm.tm_mon + 1 && c.day == tm.tm_mday &&
         c.hour == tm.tm_hour && c.minute == tm.tm_min &&
         (t + offset) % 60 == ((tm.tm_sec % 60) + 60) % 60;
}

class PosixHost : public Host {
 public:
  ~PosixHost() override { RemoveReplacedFiles(); }
  PathStyle style() const override { return PathStyle::Posix(); }
  bool ConcurrentReads() const override { return true; }
  bool ConcurrentWrites() const override { return true; }

  bool OnNetworkShare(const std::string& dir) override {
    const int fd = OpenPath(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct statfs fs;
    const bool known = ::fstatfs(fd, &fs) == 0;
    ::close(fd);
    if (!known) return false;
    // The kinds of file system whose every request crosses a network: NFS, SMB (three
    // kinds), FUSE (sshfs, rclone, a NAS's own client), 9P, Ceph, AFS (two), Coda, Lustre.
    switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) {
      case 0x6969ul: case 0x517Bul: case 0xFF534D42ul: case 0xFE534D42ul: case 0x65735546ul:
      case 0x01021997ul: case 0x00C36400ul: case 0x5346414Ful: case 0x6B414653ul:
      case 0x73757245ul: case 0x0BD00BD0ul:
        return true;
      default:
        return false;
    }
  }

  double RoundTripMs(const std::string& dir) override {
    const int fd = OpenPath(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    // The facts of the volume: never cached by a share's client, one request each.
    double least = 0;
    for (int i = 0; i < 3; ++i) {
      struct statfs fs;
      const auto began = std::chrono::steady_clock::now();
      if (::fstatfs(fd, &fs) != 0) break;
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
              .count();
      if (i == 0 || ms < least) least = ms;
    }
    ::close(fd);
    return least;
  }

  size_t OpenFilesAtMost() override {
    const size_t limit = OpenFilesLimit();
    if (limit == 0) return 0;
    const size_t host_keeps = FoldersKept(limit) + 3 * FilesAside(limit) + ClosingAside(limit);
    return limit > host_keeps ? limit - host_keeps : 1;
  }

  uint64_t ReadsThatWaited() override { return reads_waited_.load(std::memory_order_relaxed); }

  void Anchor(const std::string& root) override {
    table_.Anchor(root);
    if (!root.empty()) {
      // Where few files may be open, the folders kept open and the files closed aside take
      // their share of them only, so that a run with one thread still has room.
      const size_t limit = OpenFilesLimit();
      table_.SetMostOpen(limit == 0 ? DirTable::kMostOpen : FoldersKept(limit));
      SetMostFilesAside(limit == 0 ? SIZE_MAX : FilesAside(limit));
      // On a share the close of a file read waits a round trip, which the reader need not
      // wait for; on a local disk it costs less than handing the file over.
      SetMostClosingAside(limit == 0 ? kMostClosingAside : ClosingAside(limit));
      close_aside_.store(OnNetworkShare(root), std::memory_order_relaxed);
      uint32_t generation = 0;
      run_zone_.store(KnownDays::For(std::getenv("TZ"), generation) ? static_cast<int>(generation)
                                                                   : -1,
                      std::memory_order_relaxed);
    }
    if (root.empty()) {
      run_zone_.store(-1, std::memory_order_relaxed);
      // A run leaves nothing behind when it ends.
      close_aside_.store(false, std::memory_order_relaxed);
      FinishClosingAside();
      RemoveReplacedFiles();
    }
  }

  bool ListDirectory(const std::string& dir, DirListing& out) override {
    out.entries.clear();
    out.identity = DirIdentity{};
    DirTable::Held held = table_.Folder(dir);
    int fd;
    if (held.anchored()) {
      fd = held.fd() >= 0 ? ::openat(held.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    } else {
      fd = OpenPath(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    // The lack of memory is error 7 as anywhere else, not a folder that cannot be listed.
    if (fd < 0 && (errno == ENOMEM || held.error() == ENOMEM)) throw std::bad_alloc();
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
      out.identity.volume = static_cast<uint64_t>(st.st_dev);
      out.identity.file = static_cast<uint64_t>(st.st_ino);
      out.identity.valid = true;
    }
    // Read by getdents64 itself: fdopendir would ask for the folder's facts and its flags
    // again and set them, three calls into the kernel more per listing.
    const Fd dir_fd(fd);
    const int dfd = fd;
    std::vector<DirTable::Seen> seen;  // the folders, as they are entered later
    alignas(struct dirent64) char buffer[32768];
    ssize_t got = 0;
    for (size_t at = 0;;) {
      if (at >= static_cast<size_t>(got)) {
        got = ::getdents64(dfd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        at = 0;
      }
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      DirEntry entry;
      entry.name = name;
      const bool hidden = name[0] == '.';
      struct stat est;
      switch (e->d_type) {
        case DT_DIR:
          entry.attributes = kAttrDirectory | (hidden ? kAttrHidden : 0);
          if (held.anchored()) {
            // Something else in its place already (a link swapped in): nothing the walk may
            // enter by that name, whatever another listing saw there.
            const bool folder =
                ::fstatat(dfd, name, &est, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(est.st_mode);
            seen.push_back({name, folder ? est.st_dev : 0, folder ? est.st_ino : 0, false});
          }
          break;
        case DT_REG: entry.attributes = hidden ? kAttrHidden : 0; break;
        default: {
          // Links and unknown types: what they lead to decides, and a link says so.
          bool link = e->d_type == DT_LNK;
          if (e->d_type == DT_UNKNOWN) {
            link = ::fstatat(dfd, name, &est, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(est.st_mode);
          }
          entry.attributes = ::fstatat(dfd, name, &est, 0) == 0 ? AttributesOf(est, hidden)
                                                                 : kInvalidAttributes;
          if (link && entry.attributes != kInvalidAttributes) {
            entry.attributes |= kAttrReparsePoint;
          }
          if (held.anchored() && entry.is_directory()) {
            seen.push_back({name, est.st_dev, est.st_ino, link});
          }
        }
      }
      out.entries.push_back(std::move(entry));
    }
    if (got < 0) {
      // A listing broken off halfway (an I/O error, a share gone) is no listing: nothing half
      // of a directory is indexed.
      out.entries.clear();
      out.identity = DirIdentity{};
      return false;
    }
    table_.Listed(held, seen);
    return true;
  }

  uint32_t Attributes(const std::string& path) override {
    struct stat st;
    const InFolder at = Locate(path);
    if (at.anchored() ? at.at() < 0 || ::fstatat(at.at(), at.name(), &st, 0) != 0
                      : StatPath(path, &st) != 0) {
      return kInvalidAttributes;
    }
    return AttributesOf(st, HiddenName(path));
  }

  FileFacts Facts(const std::string& path) override {
    struct stat st;
    const InFolder at = Locate(path);
    if (at.anchored() ? ::fstatat(at.fd(path), at.name(), &st, 0) != 0
                      : StatPath(path, &st) != 0) {
      ThrowErrno(errno, path);
    }
    return FactsOf(st);
  }

  std::unique_ptr<InputFile> OpenRead(const std::string& path) override {
    FileFacts facts;
    const int fd = OpenPlainFile(path, &facts);
    return std::make_unique<PosixInput>(fd, facts, &reads_waited_, CloseReadAside());
  }

  std::unique_ptr<OutputFile> Create(const std::string& path) override {
    const InFolder at = Locate(path);
    return std::make_unique<PosixOutput>(path, at.anchored() ? at.fd(path) : -1);
  }

  std::unique_ptr<InputFile> OpenToCompare(const std::string& path) override {
    const InFolder at = Locate(path);
    int dir = at.at();
    const char* name = at.name();
    int own_dir = -1;
    if (!at.anchored()) {
      const size_t slash = path.find_last_of('/');
      if (slash == std::string::npos || slash + 1 == path.size()) return nullptr;
      own_dir = OpenPath(path.substr(0, slash + 1), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (own_dir < 0) return nullptr;
      dir = own_dir;
      name = path.c_str() + slash + 1;
    }
    if (dir < 0) return nullptr;
    // Where the temporary could not be made, the page is written as always, so that the
    // error is the one that making it gives, at the same point of the run.
    int fd = -1;
    if (::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) == 0) {
      fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (own_dir >= 0) ::close(own_dir);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    // Closed on the spot: a page that differs is replaced and the older one removed next,
    // which a share's client does in more requests while the file is still open (NFS renames
    // it aside until its close).
    const bool own = st.st_uid == ::geteuid() && st.st_nlink == 1;
    return std::make_unique<PosixInput>(fd, FactsOf(st), &reads_waited_, false, own);
  }

  void Delete(const std::string& path) override {
    const InFolder at = Locate(path);
    if (at.anchored() ? ::unlinkat(at.fd(path), at.name(), 0) != 0 : UnlinkPath(path) != 0) {
      ThrowErrno(errno, path);
    }
  }

  void Copy(const std::string& from, const std::string& to) override {
    Fd in(OpenPlainFile(from, nullptr));
    const InFolder at = Locate(to);
    PosixOutput out(to, at.anchored() ? at.fd(to) : -1);
    std::string buf(1 << 16, '\0');
    for (;;) {
      const ssize_t n = ::read(in.get(), &buf[0], buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowErrno(errno, from);
      if (n == 0) break;
      out.Write(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
    out.Close();
  }

  void RemoveStaleTemporary(const std::string& dir, const std::string& name,
                            const std::string& target_name) override {
    const DirTable::Held held = table_.Folder(dir);
    if (!held.anchored()) {
      tamblo::RemoveStaleTemporary(WithTrailingSeparator(style(), dir), name, target_name);
    } else if (held.fd() >= 0) {
      RemoveStaleTemporaryAt(held.fd(), name, target_name);
    }
  }

  std::string RealPath(const std::string& path) override {
    // Of the folder opened, once: a name asked twice may lead to two places. Where a listing
    // saw the folder at `path`, the answer is of that folder, not of one put in its place
    // meanwhile; else the walk might judge one folder and enter another.
    Fd fd(OpenPath(path, O_PATH | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 ||
        table_.Differs(path, st.st_dev, st.st_ino)) {
      return std::string();
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd.get());
    std::vector<char> buf(PATH_MAX);
    for (;;) {
      const ssize_t n = ::readlink(self, buf.data(), buf.size());
      if (n > 0 && static_cast<size_t>(n) < buf.size() && buf[0] == '/') {
        return std::string(buf.data(), static_cast<size_t>(n));
      }
      if (n <= 0 || buf.size() > (size_t{1} << 20)) break;
      buf.resize(buf.size() * 2);
    }
    // Without /proc: by name, and only when it still names the folder opened.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string out = real;
    std::free(real);
    struct stat now;
    if (::stat(out.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      return std::string();
    }
    return out;
  }

  bool IsLink(const std::string& path) override {
    struct stat st;
    const InFolder at = Locate(path);
    if (at.anchored()) {
      return at.at() >= 0 &&
             ::fstatat(at.at(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISLNK(st.st_mode);
    }
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  bool DirectoryExists(const std::string& path) override {
    struct stat st;
    const InFolder at = Locate(path);
    if (at.anchored()) {
      return at.at() >= 0 && ::fstatat(at.at(), at.name(), &st, 0) == 0 &&
             S_ISDIR(st.st_mode);
    }
    return StatPath(path, &st) == 0 && S_ISDIR(st.st_mode);
  }

  void MakeDirectory(const std::string& path) override {
    const InFolder at = Locate(path);
    if (at.anchored() ? ::mkdirat(at.fd(path), at.name(), 0777) != 0
                      : MkdirPath(path, 0777) != 0) {
      ThrowErrno(errno, path);
    }
  }

  std::string AbsolutePath(const std::string& path) override {
    std::string full = path.empty() || path[0] != '/' ? CurrentDirectory() + "/" + path : path;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= full.size()) {
      size_t j = full.find('/', i);
      if (j == std::string::npos) j = full.size();
      const std::string part = full.substr(i, j - i);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
  }

  std::string CurrentDirectory() override {
    std::vector<char> buf(PATH_MAX);
    while (!::getcwd(buf.data(), buf.size())) {
      if (errno != ERANGE) ThrowErrno(errno, ".");
      buf.resize(buf.size() * 2);
    }
    return buf.data();
  }

  std::string ProgramFolder() override {
    std::vector<char> buf(PATH_MAX);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return CurrentDirectory() + "/";
    std::string exe(buf.data(), static_cast<size_t>(n));
    return exe.substr(0, exe.find_last_of('/') + 1);
  }

  LocalTime ToLocalTime(int64_t mtime) override {
    // localtime_r takes a lock of the C library at every call, on which threads building
    // pages at once would wait. A day's offset from UTC is asked for once per thread and
    // kept where the day begins and ends with it: no change of the clock comes in between.
    constexpr int64_t kDay = 86400;
    const int64_t day = (mtime >= 0 ? mtime : mtime - (kDay - 1)) / kDay;
    // In a run the zone is the one asked for when it began: the environment is searched
    // for TZ once, not at every file.
    const int run_zone = run_zone_.load(std::memory_order_relaxed);
    uint32_t generation = static_cast<uint32_t>(run_zone);
    if (run_zone < 0 && !KnownDays::For(std::getenv("TZ"), generation)) return LocalAt(mtime);
    long offset = 0;
    if (!KnownDays::Find(day, generation, offset)) {
      long last = 0;
      if (!OffsetAt(day * kDay, offset) || !OffsetAt(day * kDay + kDay - 1, last) ||
          offset != last) {
        return LocalAt(mtime);
      }
      KnownDays::Keep(day, generation, offset);
    }
    return CivilTime(mtime + offset);
  }

  std::string ThousandsSeparator() override {
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (!loc) return ".";
    const char* sep = ::nl_langinfo_l(THOUSEP, loc);
    std::string s = sep ? sep : "";
    ::freelocale(loc);
    return s.empty() ? "." : s;
  }

  SettingsStore& settings() override {
    if (!settings_) {
      registry_ = MakeFileRegistry(DefaultSettingsFile());
      settings_ = std::make_unique<RegistrySettings>(*registry_, kSettingsKey);
    }
    return *settings_;
  }

 private:
  // Opens a plain file for reading. Non-blocking, so that a pipe or a device put in a file's
  // place can stop nothing; what is not a plain file is refused (75). Sets `facts` to those of
  // the file opened. Throws RuntimeError.
  int OpenPlainFile(const std::string& path, FileFacts* facts) {
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const InFolder at = Locate(path);
    const int fd =
        at.anchored() ? ::openat(at.fd(path), at.name(), kFlags) : OpenPath(path, kFlags);
    if (fd < 0) ThrowErrno(errno, path);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      throw RuntimeError(kErrPathFileAccess);
    }
    if (facts) *facts = FactsOf(st);
    return fd;
  }

  // The folder of `path` as the run's tree holds it, and its last name. A path without a
  // folder, or naming the root, is taken as it stands.
  InFolder Locate(const std::string& path) {
    InFolder at;
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const size_t slash = path.find_last_of('/', end - 1);
    if (end == 0 || slash == std::string::npos || slash + 1 >= end) return at;
    const std::string_view name(path.data() + slash + 1, end - slash - 1);
    if (name == "." || name == "..") return at;
    if (end == path.size()) {
      at.borrowed = path.c_str() + slash + 1;
    } else {
      at.own_name.assign(name.data(), name.size());
      at.copied = true;
    }
    const size_t dir_end = slash == 0 ? 1 : slash;
    at.kept = table_.KeptByThisThread(std::string_view(path.data(), dir_end));
    if (at.kept < 0) at.folder = table_.Folder(path.substr(0, dir_end));
    return at;
  }

  std::unique_ptr<Registry> registry_;
  std::unique_ptr<SettingsStore> settings_;  // over registry_
  // The most files this process may hold open, once it has asked for as many as it needs:
  // the soft limit is often 1,024 while the hard one is far higher, and a run's threads on a
  // share hold more files open than that, each waiting for its answer. 0: no near bound.
  static size_t OpenFilesLimit() {
    constexpr rlim_t kEnough = rlim_t{1} << 16;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kEnough &&
        limit.rlim_cur < limit.rlim_max) {
      struct rlimit raised = limit;
      raised.rlim_cur =
          limit.rlim_max == RLIM_INFINITY ? kEnough : std::min(limit.rlim_max, kEnough);
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<size_t>(std::min<rlim_t>(limit.rlim_cur, SIZE_MAX));
  }
  // Of `limit` open files: the folders the table keeps open, and the files (each with its
  // folder) handed aside to be closed, a quarter and a sixteenth.
  static size_t FoldersKept(size_t limit) {
    return std::max<size_t>(1, std::min(limit / 4, DirTable::kMostOpen));
  }
  static size_t FilesAside(size_t limit) { return limit / 16; }
  // Of `limit` open files, those read and being closed aside: a sixteenth.
  static size_t ClosingAside(size_t limit) { return std::min(limit / 16, kMostClosingAside); }
  static constexpr size_t kMostClosingAside = 256;
  bool CloseReadAside() const { return close_aside_.load(std::memory_order_relaxed); }

  DirTable table_;
  std::atomic<uint64_t> reads_waited_{0};
  std::atomic<bool> close_aside_{false};  // the run's tree lies on a network share
  // The generation of KnownDays for the zone of the run, asked for as it began; -1 outside a
  // run, or for a zone KnownDays does not keep: asked for at every conversion.
  std::atomic<int> run_zone_{-1};
};

}  // namespace

std::unique_ptr<Host> MakeSystemHost() { return std::make_unique<PosixHost>(); }

}  // namespace tamblo
