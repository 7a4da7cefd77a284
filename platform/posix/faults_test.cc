// Faults on real file systems, through the command line as a user runs it: a full disk (a
// small tmpfs), directories and files without access (run as an unprivileged user, since root
// passes every permission check), names with every byte POSIX allows, and a tree deeper than
// PATH_MAX. Each checks the message and exit status, that every file other than the pages is
// unchanged in bytes, mode and time, and that no page is left incomplete without a message.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/browser_reading.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// ---- The tree, reached through descriptors so that any depth and any name works.

struct Entry {
  mode_t mode;
  off_t size;
  int64_t mtime_ns;
  std::string data;
  bool operator==(const Entry& o) const {
    return mode == o.mode && size == o.size && mtime_ns == o.mtime_ns && data == o.data;
  }
};
// Relative path ("" for the root) -> entry; pages in `pages` by their directory.
struct Tree {
  std::map<std::string, Entry> files;
  std::map<std::string, std::string> pages;
};

std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

void Scan(int dirfd, const std::string& rel, Tree& t) {
  DIR* d = ::fdopendir(dirfd);
  if (!d) {
    ::close(dirfd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  for (const std::string& n : names) {
    const std::string path = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    if (::fstatat(::dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A directory's own time changes with its page; its mode and entries must not.
    const bool is_dir = S_ISDIR(st.st_mode);
    Entry e{st.st_mode, is_dir ? 0 : st.st_size,
            is_dir ? 0 : st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, ""};
    const int fd = ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW |
                                                       (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0));
    if (S_ISREG(st.st_mode) && fd >= 0) {
      e.data = ReadAll(fd);
      ::close(fd);
    }
    const bool layout = rel.empty() && (n == "Autorun.inf" || n == "Autorun");
    if (n == "Index.html" && S_ISREG(st.st_mode)) {
      t.pages[rel] = e.data;
    } else if (!layout) {
      t.files[path] = e;
    }
    if (S_ISDIR(st.st_mode) && fd >= 0 && layout) {
      ::close(fd);
    } else if (S_ISDIR(st.st_mode) && fd >= 0) {
      Scan(fd, path, t);
    } else if (fd >= 0 && !S_ISREG(st.st_mode)) {
      ::close(fd);
    }
  }
  ::closedir(d);
}

Tree ScanTree(const std::string& root) {
  Tree t;
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) Scan(fd, "", t);
  return t;
}

// ---- The command line, as this user or as nobody.

struct Outcome {
  int status = -1;
  std::string err;
};

std::string Tamblo() { return std::string(TAMBLO_BINARY_DIR) + "/tamblo"; }

bool CanDropRoot() { return ::geteuid() == 0; }

// Runs tamblo with `args`; as nobody when running as root, so that permissions count.
// `kill_after_us`, where not negative: killed (SIGKILL) that long after it started.
Outcome RunTamblo(const std::vector<std::string>& args, const std::string& config_home,
                  int kill_after_us = -1) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (CanDropRoot() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)) {
      _exit(99);
    }
    ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    ::setenv("LC_ALL", "C", 1);  // the messages in English
    std::vector<char*> argv;
    std::string exe = Tamblo();
    argv.push_back(&exe[0]);
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    _exit(98);
  }
  ::close(pipe_fds[1]);
  if (kill_after_us >= 0) {
    ::usleep(static_cast<useconds_t>(kill_after_us));
    ::kill(pid, SIGKILL);
  }
  Outcome out;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) {
    out.err.append(buf, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  out.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return out;
}

// Hands a tree to nobody, so that it may write its pages there; by descriptors, for any depth.
void ChownTree(int dirfd) {
  DIR* d = ::fdopendir(dirfd);
  if (!d) {
    ::close(dirfd);
    return;
  }
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    ::fchownat(::dirfd(d), e->d_name, kNobody, kNogroup, AT_SYMLINK_NOFOLLOW);
    const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) ChownTree(sub);
  }
  ::closedir(d);
}

void GiveToNobody(const std::string& path) {
  if (!CanDropRoot()) return;
  ::lchown(path.c_str(), kNobody, kNogroup);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) ChownTree(fd);
}

void Write(const std::string& path, const std::string& data, time_t mtime = 1700000000) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  ASSERT_EQ(static_cast<ssize_t>(data.size()), ::write(fd, data.data(), data.size()));
  const struct timespec times[2] = {{mtime, 0}, {mtime, 123456789}};
  ::futimens(fd, times);
  ::close(fd);
}

void MakeDir(const std::string& path) {
  ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)) << path << ": " << std::strerror(errno);
}

// `text` with every "ROOT" put as `root`: the messages name paths below the scratch folder.
std::string AtRoot(std::string text, const std::string& root) {
  for (size_t at = text.find("ROOT"); at != std::string::npos; at = text.find("ROOT", at)) {
    text.replace(at, 4, root);
    at += root.size();
  }
  return text;
}

// Every file but the pages as it was; at most one page incomplete, and then with a message.
void ExpectKept(const Tree& before, const Tree& after, const Outcome& o) {
  EXPECT_TRUE(before.files == after.files) << "a file other than a page changed";
  for (const auto& [path, e] : after.files) {
    if (!before.files.count(path)) ADD_FAILURE() << "new: " << path;
  }
  for (const auto& [path, e] : before.files) {
    auto it = after.files.find(path);
    if (it == after.files.end()) {
      ADD_FAILURE() << "gone: " << path;
    } else if (!(it->second == e)) {
      ADD_FAILURE() << "changed: " << path;
    }
  }
  int incomplete = 0;
  for (const auto& [dir, page] : after.pages) {
    if (!IsCompletePage(page) && !(before.pages.count(dir) && before.pages.at(dir) == page)) {
      ++incomplete;
    }
  }
  EXPECT_LE(incomplete, 1);
  if (incomplete) {
    EXPECT_FALSE(o.err.empty()) << "an incomplete page and no message";
  }
}

class PosixFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_ / "m";
    config_ = dir_ / "config";
    MakeDir(root_);
    MakeDir(config_);
  }
  Outcome Run(const std::vector<std::string>& flags) {
    GiveToNobody(config_);
    before_ = ScanTree(root_);
    std::vector<std::string> args = flags;
    args.push_back(root_);
    outcome_ = RunTamblo(args, config_);
    after_ = ScanTree(root_);
    return outcome_;
  }

  ScratchDir dir_;
  std::string root_, config_;
  Tree before_, after_;
  Outcome outcome_;
};

// ---- A full disk

// A tmpfs of its own, unmounted at the end.
class SmallDisk {
 public:
  SmallDisk(const std::string& at, size_t bytes) : at_(at) {
    ::mkdir(at.c_str(), 0755);
    const std::string opts = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ = ::mount("tamblo-test", at.c_str(), "tmpfs", 0, opts.c_str()) == 0;
    error_ = errno;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  int error() const { return error_; }
  // Fills the disk until `leave` bytes are free.
  void Fill(size_t leave) const {
    struct statvfs vfs;
    ASSERT_EQ(0, ::statvfs(at_.c_str(), &vfs));
    const size_t free_bytes = static_cast<size_t>(vfs.f_bavail) * vfs.f_bsize;
    ASSERT_GT(free_bytes, leave);
    const std::string filler = at_ + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(free_bytes - leave, '\0');
    ASSERT_EQ(static_cast<ssize_t>(block.size()), ::write(fd, block.data(), block.size()));
    ::close(fd);
  }

 private:
  std::string at_;
  bool mounted_ = false;
  int error_ = 0;
};

// The disk fills while a page is written; the message names the page. The pages before stay
// whole.
TEST_F(PosixFaultTest, FullDiskWhileAPageIsWritten) {
  const struct {
    const char* where;
    size_t leave;  // bytes left free before the run
    std::string message;
  } cases[] = {
      {"in the first page's head", 0, "tamblo: ROOT/Index.html: disk full (error 61)\n"},
      {"in a file table", 64 * 1024, "tamblo: ROOT/big/Index.html: disk full (error 61)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ScratchDir scratch;
    SmallDisk disk(scratch / "disk", 1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(disk.error());
    const std::string root = scratch / "disk/m";
    MakeDir(root);
    Write(root + "/Eins.mp3", Id3v1Tag("Eins", "Anna"));
    MakeDir(root + "/big");
    // A file table far larger than the space left: 400 rows of long names.
    for (int i = 0; i < 400; ++i) {
      Write(root + "/big/" + std::string(150, 'a' + i % 26) + std::to_string(i) + ".txt", "");
    }
    MakeDir(root + "/big/later");
    Write(root + "/big/later/z.txt", "z");
    disk.Fill(c.leave);
    const std::string config = scratch / "config";
    MakeDir(config);
    GiveToNobody(scratch / "disk");
    GiveToNobody(config);

    const Tree before = ScanTree(root);
    const Outcome o = RunTamblo({"-r", root}, config);
    const Tree after = ScanTree(root);
    EXPECT_EQ(1, o.status);
    EXPECT_EQ(AtRoot(c.message, root), o.err);
    ExpectKept(before, after, o);
    if (c.leave > 0) {
      ASSERT_TRUE(after.pages.count(""));
      EXPECT_TRUE(IsCompletePage(after.pages.at(""))) << "the page before the full one";
      EXPECT_EQ(0u, after.pages.count("big")) << "the page being written is given up";
    }
    EXPECT_EQ(0u, after.pages.count("big/later")) << "no page after the error";
  }
}

// ---- No access

TEST_F(PosixFaultTest, DirectoriesAndPagesWithoutAccess) {
  if (!CanDropRoot() && ::geteuid() == 0) GTEST_SKIP() << "permissions are not enforced";
  const struct {
    const char* what;
    void (*build)(const std::string& root);
    int status;
    std::string message;
    bool root_page = true;  // false: the run ended while the root's page was written
  } cases[] = {
      {"directory without access",
       [](const std::string& r) {
         MakeDir(r + "/locked");
         Write(r + "/locked/inside.txt", "x");
         ::chmod((r + "/locked").c_str(), 0);
       },
       1, "tamblo: ROOT/locked: cannot list the directory, left out\n"},
      {"read-only directory with an older page",
       [](const std::string& r) {
         MakeDir(r + "/ro");
         Write(r + "/ro/Index.html", OlderPage());
         // Writable itself: only the folder keeps it from being deleted.
         ::chmod((r + "/ro/Index.html").c_str(), 0666);
         Write(r + "/ro/a.txt", "a");
         ::chmod((r + "/ro").c_str(), 0555);
       },
       1, "tamblo: ROOT/ro/Index.html: permission denied (error 70)\n"},
      // The owner of a directory may replace a read-only file in it: the page is written.
      {"read-only page",
       [](const std::string& r) {
         Write(r + "/Index.html", OlderPage());
         ::chmod((r + "/Index.html").c_str(), 0444);
       },
       0, ""},
      {"MP3 file without read access",
       [](const std::string& r) {
         Write(r + "/secret.mp3", Id3v1Tag("T", "A"));
         ::chmod((r + "/secret.mp3").c_str(), 0);
       },
       1, "tamblo: ROOT/secret.mp3: permission denied (error 70)\n", false},
      // Its length and time need no read access: the row is written.
      {"other file without read access",
       [](const std::string& r) {
         Write(r + "/secret.txt", "s");
         ::chmod((r + "/secret.txt").c_str(), 0);
       },
       0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const std::string root = scratch / "m", config = scratch / "config";
    MakeDir(root);
    MakeDir(config);
    Write(root + "/Eins.mp3", Id3v1Tag("Eins", "Anna"));
    MakeDir(root + "/open");
    Write(root + "/open/b.txt", "b");
    GiveToNobody(root);
    GiveToNobody(config);
    c.build(root);
    const Tree before = ScanTree(root);
    const Outcome o = RunTamblo({"-r", root}, config);
    const Tree after = ScanTree(root);
    EXPECT_EQ(c.status, o.status);
    EXPECT_EQ(AtRoot(c.message, root), o.err);
    ExpectKept(before, after, o);
    // A page during whose writing the run ended is given up: no page there.
    EXPECT_EQ(c.root_page, after.pages.count("") == 1);
    if (c.status == 0) {
      for (const auto& [dir, page] : after.pages) EXPECT_TRUE(IsCompletePage(page)) << dir;
    }
    if (after.pages.count("ro")) {
      EXPECT_EQ(OlderPage(), after.pages.at("ro"));
    }
    EXPECT_EQ(0u, after.pages.count("locked"));
  }
}

// With --keep-going the same faults, all in one tree, are each named once and passed over:
// every other page is written whole, the folders of the faults keep their older pages.
TEST_F(PosixFaultTest, KeepGoingPastEveryFault) {
  if (!CanDropRoot() && ::geteuid() == 0) GTEST_SKIP() << "permissions are not enforced";
  ScratchDir scratch;
  const std::string root = scratch / "m", config = scratch / "config";
  MakeDir(root);
  MakeDir(config);
  for (const char* d : {"/a", "/a/tief", "/lieder", "/ro", "/zu", "/zz"}) {
    MakeDir(root + d);
    Write(root + d + "/Index.html", OlderPage());
    Write(root + d + "/x.txt", "x");
  }
  Write(root + "/x.txt", "x");
  Write(root + "/lieder/secret.mp3", Id3v1Tag("T", "A"));
  GiveToNobody(root);
  GiveToNobody(config);
  ::chmod((root + "/lieder/secret.mp3").c_str(), 0);
  ::chmod((root + "/ro").c_str(), 0555);
  ::chmod((root + "/zu").c_str(), 0);

  const Tree before = ScanTree(root);
  const Outcome o = RunTamblo({"-r", "-k", root}, config);
  const Tree after = ScanTree(root);
  EXPECT_EQ(1, o.status);
  EXPECT_EQ(AtRoot("tamblo: ROOT/lieder/secret.mp3: permission denied (error 70)\n"
                   "tamblo: ROOT/ro/Index.html: permission denied (error 70)\n"
                   "tamblo: ROOT/zu: cannot list the directory, left out\n"
                   "tamblo: 3 errors\n",
                   root),
            o.err);
  for (const char* d : {"", "a", "a/tief", "zz"}) {
    ASSERT_TRUE(after.pages.count(d)) << d;
    EXPECT_TRUE(IsCompletePage(after.pages.at(d))) << d;
    EXPECT_NE(std::string::npos, after.pages.at(d).find(">x.txt</A>")) << d;
  }
  for (const char* d : {"lieder", "ro", "zu"}) {
    ASSERT_TRUE(after.pages.count(d)) << d;
    EXPECT_EQ(OlderPage(), after.pages.at(d)) << d;
  }
  EXPECT_TRUE(before.files == after.files) << "a file other than a page changed";
}

// ---- A run stopped by an error, with threads

// Every name in the tree below `rel` of `dirfd` (a page's temporary too), each file with its
// bytes (the tree's own folder in them as "ROOT") and whether it is the file that stood there
// before (`inodes`, by path) or a new one.
void Shape(int dirfd, const std::string& root, const std::string& rel,
           const std::map<std::string, ino_t>& inodes, std::map<std::string, std::string>& out) {
  DIR* d = ::fdopendir(dirfd);
  if (!d) {
    ::close(dirfd);
    return;
  }
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    const std::string path = rel + "/" + n;
    struct stat st;
    if (::fstatat(::dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[path] = "folder";
      const int sub = ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub >= 0) Shape(sub, root, path, inodes, out);
      continue;
    }
    const auto was = inodes.find(path);
    std::string& shape = out[path];
    shape = was != inodes.end() && was->second == st.st_ino ? "older: " : "new: ";
    const int fd = ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      shape += ReadAll(fd);
      ::close(fd);
    }
    for (size_t at = shape.find(root); at != std::string::npos; at = shape.find(root, at)) {
      shape.replace(at, root.size(), "ROOT");
    }
  }
  ::closedir(d);
}

std::map<std::string, std::string> ShapeOf(const std::string& root,
                                           const std::map<std::string, ino_t>& inodes) {
  std::map<std::string, std::string> out;
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) Shape(fd, root, "", inodes, out);
  return out;
}

// The threads build and put in place the pages after the one at which the run stops: those
// are taken back, so that the tree is left as one thread leaves it, the older pages with
// their names, bytes and inodes, no new page beside them and no temporary.
TEST_F(PosixFaultTest, ARunStoppedByAnErrorLeavesTheTreeAsOneThreadDoes) {
  if (!CanDropRoot() && ::geteuid() == 0) GTEST_SKIP() << "permissions are not enforced";
  const struct {
    const char* what;
    void (*fault)(const std::string& at);  // in the folder `at`, early in the walk
    bool as_root;  // needs root to set up
  } cases[] = {
      {"a listing refused", [](const std::string& at) { ::chmod(at.c_str(), 0); }, false},
      {"a tag read failing",
       [](const std::string& at) {
         Write(at + "/secret.mp3", Id3v1Tag("T", "A"));
         ::chmod((at + "/secret.mp3").c_str(), 0);
       },
       false},
      {"a page's folder not writable", [](const std::string& at) { ::chmod(at.c_str(), 0555); },
       false},
      // Anyone may write in the folder, but only its owner replace the page in it.
      {"a rename refused",
       [](const std::string& at) {
         ::lchown(at.c_str(), 0, 0);
         ::chmod(at.c_str(), 01777);
         ::lchown((at + "/Index.html").c_str(), 0, 0);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_root && !CanDropRoot()) continue;
    std::optional<Outcome> one;
    std::map<std::string, std::string> one_shape;
    for (const char* jobs : {"-j1", "-j8", ""}) {
      SCOPED_TRACE(jobs);
      ScratchDir scratch;
      const std::string root = scratch / "m", config = scratch / "config";
      MakeDir(root);
      MakeDir(config);
      // Folders with an older page and without, the fault in the fourth, more below.
      for (int i = 0; i < 40; ++i) {
        const std::string d = root + "/d" + std::to_string(10 + i);
        MakeDir(d);
        Write(d + "/Eins.mp3", Id3v1Tag("Eins " + std::to_string(i), "Anna"));
        if (i % 2 == 0) Write(d + "/Index.html", OlderPage());
        if (i % 5 == 0) {
          MakeDir(d + "/tief");
          Write(d + "/tief/x.txt", "x");
          Write(d + "/tief/Index.html", OlderPage());
        }
      }
      Write(root + "/Index.html", OlderPage());
      GiveToNobody(root);
      GiveToNobody(config);
      c.fault(root + "/d12");
      std::map<std::string, ino_t> inodes;
      for (const auto& [path, shape] : ShapeOf(root, {})) {
        struct stat st;
        if (shape != "folder" && ::lstat((root + path).c_str(), &st) == 0) inodes[path] = st.st_ino;
      }
      std::vector<std::string> args = {"-r", root};
      if (*jobs) args.insert(args.begin(), jobs);
      Outcome o = RunTamblo(args, config);
      ::chmod((root + "/d12").c_str(), 0755);
      const std::map<std::string, std::string> shape = ShapeOf(root, inodes);
      for (size_t at = o.err.find(root); at != std::string::npos; at = o.err.find(root, at)) {
        o.err.replace(at, root.size(), "ROOT");
      }
      if (!one) {
        EXPECT_NE(0, o.status) << "the run stopped";
        one = o;
        one_shape = shape;
        continue;
      }
      EXPECT_EQ(one->status, o.status);
      EXPECT_EQ(one->err, o.err);
      EXPECT_TRUE(one_shape == shape);
      for (const auto& [path, was] : one_shape) {
        const auto it = shape.find(path);
        if (it == shape.end()) {
          ADD_FAILURE() << "gone: " << path;
        } else if (it->second != was) {
          ADD_FAILURE() << "differs: " << path << ": " << it->second.substr(0, 16);
        }
      }
      for (const auto& [path, is] : shape) {
        if (!one_shape.count(path)) ADD_FAILURE() << "more: " << path;
      }
    }
  }
}

// Killed at any moment, a run leaves every page whole, older or new; what it left under a
// temporary's name (an older page it replaced, a page being written) goes with the next run.
TEST_F(PosixFaultTest, KilledAtAnyMomentEveryPageIsWhole) {
  constexpr int kFolders = 200;
  for (int i = 0; i < kFolders; ++i) {
    const std::string d = root_ + "/d" + std::to_string(100 + i);
    MakeDir(d);
    for (int f = 0; f < 10; ++f) Write(d + "/f" + std::to_string(f) + ".txt", "x");
    Write(d + "/Index.html", OlderPage());
  }
  GiveToNobody(root_);
  GiveToNobody(config_);
  auto check = [&](bool temporaries_allowed) {
    const Tree t = ScanTree(root_);
    for (const auto& [dir, page] : t.pages) {
      EXPECT_TRUE(page == OlderPage() || IsCompletePage(page)) << dir;
    }
    for (const auto& [path, e] : t.files) {
      const size_t slash = path.rfind('/');
      const bool temporary =
          path.compare(slash == std::string::npos ? 0 : slash + 1, 12, ".Index.html.") == 0;
      if (temporary && !temporaries_allowed) ADD_FAILURE() << "left: " << path;
    }
  };
  for (int after_us : {0, 1000, 2000, 4000, 8000, 12000, 16000, 30000}) {
    SCOPED_TRACE(after_us);
    RunTamblo({"-r", "-j8", root_}, config_, after_us);
    check(true);
    // Changed, so that the next run replaces every page again.
    for (int i = 0; i < kFolders; ++i) {
      Write(root_ + "/d" + std::to_string(100 + i) + "/f0.txt", "y", 1700000000 + after_us);
    }
  }
  const Outcome o = RunTamblo({"-r", root_}, config_);
  EXPECT_EQ(0, o.status) << o.err;
  check(false);
}

// ---- Every byte in names

// Each address of a page, read as a browser reads it, leads to an entry of the tree.
void ExpectLinksResolve(const std::string& root, const Tree& t) {
  for (const auto& [dir, page] : t.pages) {
    const std::string open = "<A HREF=\"";
    size_t links = 0;
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
      const size_t from = at + open.size();
      const size_t quote = page.find('"', from);
      ASSERT_NE(std::string::npos, quote);
      ASSERT_EQ(0, page.compare(quote, 2, "\">")) << "an address broke out of its quotes";
      const std::string path = browser::AddressPath(page.substr(from, quote - from));
      struct stat st;
      EXPECT_EQ(0, ::lstat(path.c_str(), &st))
          << "page of \"" << dir << "\": no file " << testing::PrintToString(path);
      ++links;
    }
    // One link per entry: every plain file and subdirectory but the page itself.
    size_t entries = 0;
    const std::string prefix = dir.empty() ? "" : dir + "/";
    for (const auto& [path, e] : t.files) {
      if (path.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string rest = path.substr(prefix.size());
      if (rest.find('/') == std::string::npos && rest[0] != '.') ++entries;
    }
    EXPECT_EQ(entries, links) << "page of \"" << dir << "\"";
  }
  (void)root;
}

// The same through Chromium: every link of the pages, as the browser resolves it, is a
// file:// URL of an existing entry. A harness page outside the tree loads each page in a frame
// and lists the links' resolved addresses.
std::string FileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

void ExpectChromiumResolves(const std::string& root, const Tree& t) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no chromium to open the pages";
  }
  ScratchDir harness_dir;
  std::string list;
  for (const auto& [dir, page] : t.pages) {
    list += "\"" + FileUrl(root + (dir.empty() ? "" : "/" + dir) + "/Index.html") + "\",";
  }
  const std::string harness =
      "<!DOCTYPE html><html><body><script>\n"
      "const pages = [" + list + "]; const out = []; let left = pages.length;\n"
      "for (const p of pages) { const f = document.createElement('iframe'); f.src = p;\n"
      "  f.onload = () => { for (const a of f.contentDocument.links) out.push(a.href);\n"
      "    if (--left == 0) { const pre = document.createElement('pre');\n"
      "      pre.textContent = 'BEGIN' + 'LINKS\\n' + out.join('\\n') + '\\nEND' + 'LINKS'; document.body.appendChild(pre); } };\n"
      "  document.body.appendChild(f); }\n"
      "</script></body></html>\n";
  Write(harness_dir / "harness.html", harness);
  std::string cmd =
      "chromium --headless --disable-gpu --no-first-run --disable-background-networking "
      "--disable-component-update --disable-sync --allow-file-access-from-files "
      "--virtual-time-budget=20000 --user-data-dir='" + (harness_dir / "profile") + "' ";
  if (::geteuid() == 0) cmd += "--no-sandbox ";
  cmd += "--dump-dom '" + FileUrl(harness_dir / "harness.html") + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  const std::string dom = ReadAll(::fileno(p));
  ::pclose(p);
  const size_t from = dom.find("BEGINLINKS\n"), to = dom.find("\nENDLINKS");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << dom.substr(0, 2000);
  // The DOM's text escapes & < > (in one pass: "&amp;lt;" is "&lt;"); the addresses are ASCII.
  std::string links;
  for (size_t i = from + 11; i < to; ++i) {
    if (dom.compare(i, 5, "&amp;") == 0) {
      links += '&', i += 4;
    } else if (dom.compare(i, 4, "&lt;") == 0) {
      links += '<', i += 3;
    } else if (dom.compare(i, 4, "&gt;") == 0) {
      links += '>', i += 3;
    } else {
      links += dom[i];
    }
  }
  size_t count = 0;
  for (size_t at = 0; at < links.size();) {
    size_t end = links.find('\n', at);
    if (end == std::string::npos) end = links.size();
    const std::string url = links.substr(at, end - at);
    at = end + 1;
    if (url.rfind("mailto:", 0) == 0) continue;  // the footer's address
    ++count;
    ASSERT_EQ(0u, url.rfind("file://", 0)) << url;
    EXPECT_EQ(std::string::npos, url.find_first_of("#?")) << "not a plain file address: " << url;
    std::string path;
    for (size_t i = 7; i < url.size(); ++i) {
      if (url[i] == '%' && i + 2 < url.size()) {
        path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        path += url[i];
      }
    }
    struct stat st;
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << "Chromium's link " << url << " names no file";
  }
  size_t anchors = 0;
  for (const auto& [dir, page] : t.pages) {
    for (size_t at = page.find("<A HREF=\""); at != std::string::npos;
         at = page.find("<A HREF=\"", at + 1)) {
      ++anchors;
    }
  }
  EXPECT_EQ(anchors, count) << "Chromium saw another number of links";
}

std::vector<std::string> OddNames() {
  std::vector<std::string> names;
  for (int b = 1; b < 256; ++b) {
    if (b == '/' || b == '.') continue;
    names.push_back("x" + std::string(1, static_cast<char>(b)) + "y.txt");
  }
  const char* const odd[] = {
      "\xFF\xFE invalid UTF-8.mp3", "line\nbreak.mp3", "carriage\rreturn.txt", "tab\there.txt",
      "quotes \"' <b>&amp;.txt", "hash#and?query.txt", "%41%2e%2E.txt", "100%.txt",
      "back\\slash.txt", "C|", "trailing blank ", " leading blank", "\xC2\x80 C1 control.txt",
      "\xE2\x82\xAC euro.txt", "\xF0\x9F\x8E\xB5 note.mp3", "\xC3\xA4\xC3\xB6\xC3\xBC.mp3",
      "ends with dot.", "&#65;.txt", "&lt;.txt", "semi;colon=eq.txt"};
  names.insert(names.end(), std::begin(odd), std::end(odd));
  return names;
}

// The directory's own name: every byte POSIX allows in a name, in order.
std::string AllBytes() {
  std::string n;
  for (int b = 1; b < 256; ++b) {
    if (b != '/') n += static_cast<char>(b);
  }
  return n;
}

TEST_F(PosixFaultTest, NamesWithEveryByte) {
  const std::string all = root_ + "/" + AllBytes();
  MakeDir(all);
  for (const std::string& n : OddNames()) {
    Write(all + "/" + n, n.size() > 4 && n.compare(n.size() - 4, 4, ".mp3") == 0 ? Id3v1Tag(n, n) : "");
    Write(root_ + "/" + n, "");
  }
  MakeDir(root_ + "/line\nbreak dir");
  Write(root_ + "/line\nbreak dir/f.txt", "f");
  GiveToNobody(root_);
  for (const char* mode : {"-r", "-ra"}) {
    SCOPED_TRACE(mode);
    const Outcome o = Run({mode});
    ASSERT_EQ(0, o.status) << o.err;
    ExpectKept(before_, after_, o);
    ASSERT_EQ(3u, after_.pages.size());
    for (const auto& [dir, page] : after_.pages) EXPECT_TRUE(IsCompletePage(page)) << dir;
    if (std::string(mode) == "-r") {
      ExpectLinksResolve(root_, after_);
      ExpectChromiumResolves(root_, after_);
    }
  }
}

// ---- Deeper than PATH_MAX

// Paths of 5,000 bytes and more: the kernel refuses them whole, so the tree is made step by
// step. A run over it must not crash; it writes what it can reach and says what it could not.
TEST_F(PosixFaultTest, TreeDeeperThanPathMax) {
  const std::string part(200, 'd');
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  size_t length = root_.size();
  int depth = 0;
  while (length < PATH_MAX + 1000) {
    ASSERT_EQ(0, ::mkdirat(fd, part.c_str(), 0755));
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    const int f = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::write(f, "f", 1);
    ::close(f);
    length += 1 + part.size();
    ++depth;
  }
  ::close(fd);
  GiveToNobody(root_);
  const Outcome o = Run({"-r"});
  ExpectKept(before_, after_, o);
  EXPECT_EQ(static_cast<size_t>(depth) + 1, after_.pages.size()) << o.err;
  for (const auto& [dir, page] : after_.pages) {
    EXPECT_TRUE(IsCompletePage(page)) << dir.size() + root_.size() << " bytes deep";
  }
  EXPECT_EQ(0, o.status) << o.err;
  // Remove the tree by descriptors: the scratch folder's cleanup uses whole paths.
  EXPECT_EQ(0, std::system(("rm -rf '" + root_ + "'").c_str()));
}

}  // namespace
}  // namespace tamblo
