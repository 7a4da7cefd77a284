// Writing a file anew on the real file system: whole or not at all, and only the file itself.
// Whatever stands at the name (a longer or shorter file, a link, a hard link, a pipe, a device)
// is replaced as a name and never written through; after an error the name is as it was, and
// no temporary stays behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/posix/new_file.h"
#include "platform/temporary.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

// Whether the folder makes files without a name (most local volumes do): a new page is then
// written without one until it is put in place.
bool MakesUnnamed(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

class NewFileTest : public ::testing::Test {
 protected:
  // Lists the folder first, as a run does before it writes the folder's page.
  std::unique_ptr<OutputFile> Create() {
    DirListing listing;
    EXPECT_TRUE(host_->ListDirectory(dir_.path(), listing));
    return host_->Create(dir_ / "Index.html");
  }
  // The names in the folder, the temporaries among them.
  std::set<std::string> Names() const {
    std::set<std::string> out;
    DIR* d = ::opendir(dir_.path().c_str());
    while (dirent* e = d ? ::readdir(d) : nullptr) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.insert(n);
    }
    if (d) ::closedir(d);
    return out;
  }
  // The names once the host has ended: a file it replaced may stay, hidden, until then, to be
  // written over by the next one.
  std::set<std::string> NamesWhenDone() {
    host_ = MakeSystemHost();
    return Names();
  }
  ino_t InodeOf(const std::string& path) const {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  mode_t TypeOf(const std::string& name) const {
    struct stat st;
    return ::lstat((dir_ / name).c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
  }
  std::unique_ptr<Host> host_ = MakeSystemHost();
  ScratchDir dir_;
};

TEST_F(NewFileTest, AnOlderPageOfAnyLengthLeavesExactlyTheNewOne) {
  // Longer, as long, shorter and empty.
  for (const size_t old_length : {100000, 9, 8, 7, 3, 0}) {
    SCOPED_TRACE(old_length);
    dir_.WriteFile("Index.html", std::string(old_length, 'o'));
    auto out = Create();
    out->Write("new ");
    out->Write("page");
    out->Write("!");
    EXPECT_EQ(std::string(old_length, 'o'), dir_.ReadFile("Index.html")) << "before Close";
    out->Close();
    EXPECT_EQ("new page!", dir_.ReadFile("Index.html"));
    EXPECT_EQ((std::set<std::string>{"Index.html"}), NamesWhenDone());
  }
}

TEST_F(NewFileTest, AFileDroppedAfterAnErrorLeavesTheOlderOneAndNoTemporary) {
  for (const char* old : {static_cast<const char*>("an older page"), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(old ? old : "no older page");
    ::unlink((dir_ / "Index.html").c_str());
    if (old) dir_.WriteFile("Index.html", old);
    {
      auto out = Create();
      out->Write("head only");
      // The temporary beside the older page; a new page has no name while it is written.
      EXPECT_EQ(old ? 2u : MakesUnnamed(dir_.path()) ? 0u : 1u, Names().size());
    }  // dropped without Close, as after an error
    if (old) {
      EXPECT_EQ(old, dir_.ReadFile("Index.html"));
      EXPECT_EQ((std::set<std::string>{"Index.html"}), NamesWhenDone());
    } else {
      EXPECT_TRUE(NamesWhenDone().empty());
    }
  }
}

// A run killed while it writes a new page leaves nothing of it where the volume makes files
// without a name.
TEST_F(NewFileTest, ARunKilledWhileItWritesANewPageLeavesNothing) {
  if (!MakesUnnamed(dir_.path())) GTEST_SKIP() << "the volume makes no file without a name";
  const pid_t child = ::fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    auto out = Create();
    out->Write("head only");
    out->Seal();
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(Names().empty());
}

// The temporary is hidden, says whose it is, and is made new, never through what is there.
TEST_F(NewFileTest, TheTemporaryIsHiddenAndNamesItsMaker) {
  dir_.WriteFile("Index.html", "older");
  auto out = Create();
  std::set<std::string> names = Names();
  names.erase("Index.html");
  ASSERT_EQ(1u, names.size());
  const std::string temp = *names.begin();
  EXPECT_EQ('.', temp[0]);
  EXPECT_NE(std::string::npos, temp.find("tamblo"));
  uint64_t process = 0;
  ASSERT_TRUE(IsTemporaryOf(temp, "Index.html", &process));
  EXPECT_EQ(static_cast<uint64_t>(::getpid()), process);
  out->Close();
  EXPECT_EQ((std::set<std::string>{"Index.html"}), NamesWhenDone());
}

TEST_F(NewFileTest, WhatStandsAtTheNameIsReplacedAsANameNeverWrittenThrough) {
  ScratchDir elsewhere;
  const std::string victim = elsewhere / "victim.txt";
  const struct {
    const char* what;
    void (*make)(const std::string& at, const std::string& victim);
  } cases[] = {
      {"hard link", [](const std::string& at, const std::string& v) { ::link(v.c_str(), at.c_str()); }},
      {"symbolic link", [](const std::string& at, const std::string& v) { ::symlink(v.c_str(), at.c_str()); }},
      {"dangling link",
       [](const std::string& at, const std::string& v) {
         ::symlink((v + ".new").c_str(), at.c_str());
       }},
      {"pipe", [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0644); }},
      {"device",
       [](const std::string& at, const std::string&) {
         // The null device's numbers; only root may make one.
         ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3));
       }},
  };
  // Standing there before the page is begun, or come there while it is written (and found
  // there by the thread that wrote it, when it puts it in place ahead).
  enum When { kBefore, kMeanwhile, kBeforePlacing };
  for (const auto& c : cases) {
    for (const When when : {kBefore, kMeanwhile, kBeforePlacing}) {
      SCOPED_TRACE(std::string(c.what) + (when == kBefore      ? ""
                                          : when == kMeanwhile ? ", meanwhile"
                                                               : ", before placing"));
      elsewhere.WriteFile("victim.txt", "the victim's own bytes");
      ::unlink((elsewhere / "victim.txt.new").c_str());
      ::unlink((dir_ / "Index.html").c_str());
      if (when == kBefore) c.make(dir_ / "Index.html", victim);
      if (when == kBefore && TypeOf("Index.html") == 0) continue;  // a device, not as root
      auto out = Create();
      out->Write("page");
      if (when != kBefore) c.make(dir_ / "Index.html", victim);
      if (when != kBefore && TypeOf("Index.html") == 0) continue;
      out->Seal();
      if (when == kBeforePlacing) out->PlaceAhead();
      out->Close();
      EXPECT_EQ(S_IFREG, TypeOf("Index.html"));
      EXPECT_EQ("page", dir_.ReadFile("Index.html"));
      EXPECT_EQ("the victim's own bytes", elsewhere.ReadFile("victim.txt"));
      EXPECT_FALSE(elsewhere.Exists("victim.txt.new"));
      EXPECT_EQ((std::set<std::string>{"Index.html"}), NamesWhenDone());
    }
  }
}

TEST_F(NewFileTest, AFolderAtTheNameFailsAtOnce) {
  dir_.MakeDir("Index.html");
  try {
    Create();
    ADD_FAILURE() << "a folder was written over";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(kErrPathFileAccess, e.number());
  }
  EXPECT_EQ(S_IFDIR, TypeOf("Index.html"));
  EXPECT_EQ((std::set<std::string>{"Index.html"}), Names());
}

TEST_F(NewFileTest, AnUnreplaceablePageFailsAsTheDeleteWould) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write in any folder; the fault tests run this as nobody";
  dir_.WriteFile("Index.html", "old");
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0555));
  try {
    Create();
    ADD_FAILURE() << "replaced a page that could not be deleted";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(kErrPermissionDenied, e.number());
  }
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ("old", dir_.ReadFile("Index.html"));
}

// The file a new one replaced is written over as the temporary of a later one (its blocks are
// reused), but only a plain file of this user with no other name, that the later one will not
// have to cut short by blocks: a hard link's other name, and every byte it held, stay.
// A file sealed by the thread that wrote it and put in place by another, as a run does with
// its pages: sealed, it is not yet in place; once the host has ended, every file written is
// closed and every file replaced is gone, however many were handed on.
TEST_F(NewFileTest, SealedOnOneThreadPutInPlaceOnAnother) {
  const int kFolders = 40;  // more than the closes that wait for a thread together
  for (int i = 0; i < kFolders; ++i) {
    dir_.MakeDir(std::to_string(i));
    if (i % 2 == 0) dir_.WriteFile(std::to_string(i) + "/Index.html", "older");
  }
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = dir_ / std::to_string(i);
    DirListing listing;
    ASSERT_TRUE(host_->ListDirectory(folder, listing));
    std::unique_ptr<OutputFile> out = host_->Create(folder + "/Index.html");
    std::thread writer([&] {
      out->Write("page ");
      out->Write(std::to_string(i));
      out->Seal();
    });
    writer.join();
    EXPECT_EQ(i % 2 == 0, dir_.Exists(std::to_string(i) + "/Index.html")) << i;
    if (i % 2 == 0) {
      EXPECT_EQ("older", dir_.ReadFile(std::to_string(i) + "/Index.html"));
    }
    out->Close();
    EXPECT_EQ("page " + std::to_string(i), dir_.ReadFile(std::to_string(i) + "/Index.html"));
  }
  host_ = MakeSystemHost();
  std::set<std::string> open;
  DIR* fds = ::opendir("/proc/self/fd");
  ASSERT_NE(nullptr, fds);
  while (dirent* e = ::readdir(fds)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string held(target, static_cast<size_t>(n));
    if (held.compare(0, dir_.path().size() + 1, dir_.path() + "/") == 0) open.insert(held);
  }
  ::closedir(fds);
  EXPECT_TRUE(open.empty()) << *open.begin();
  for (int i = 0; i < kFolders; ++i) {
    DIR* d = ::opendir((dir_ / std::to_string(i)).c_str());
    ASSERT_NE(nullptr, d);
    std::set<std::string> names;
    while (dirent* e = ::readdir(d)) names.insert(e->d_name);
    ::closedir(d);
    EXPECT_EQ((std::set<std::string>{".", "..", "Index.html"}), names) << i;
  }
}

// A page put in place by the thread that wrote it stands at its name at once; Close keeps it,
// and dropping it takes it back: the older page has its name, bytes and inode again (or,
// where none stood, the name is free again). Meanwhile the older page, under the temporary's
// name, is locked against another run's clean-up.
TEST_F(NewFileTest, APagePutInPlaceAheadIsKeptOrTakenBack) {
  const struct {
    const char* what;
    bool older, kept;
  } cases[] = {
      {"over an older page, kept", true, true},
      {"over an older page, taken back", true, false},
      {"no older page, kept", false, true},
      {"no older page, taken back", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : Names()) ::unlink((dir_ / n).c_str());
    if (c.older) dir_.WriteFile("Index.html", "older");
    const ino_t older = InodeOf(dir_ / "Index.html");
    auto out = Create();
    std::thread writer([&] {
      out->Write("new page");
      out->Seal();
      out->PlaceAhead();
    });
    writer.join();
    EXPECT_EQ("new page", dir_.ReadFile("Index.html"));
    auto other = MakeSystemHost();
    for (const std::string& n : Names()) other->RemoveStaleTemporary(dir_.path(), n, "Index.html");
    if (c.kept) {
      out->Close();
    } else {
      out.reset();
    }
    const std::set<std::string> names = NamesWhenDone();
    if (c.kept) {
      EXPECT_EQ((std::set<std::string>{"Index.html"}), names);
      EXPECT_EQ("new page", dir_.ReadFile("Index.html"));
      EXPECT_NE(older, InodeOf(dir_ / "Index.html"));
    } else if (c.older) {
      EXPECT_EQ((std::set<std::string>{"Index.html"}), names);
      EXPECT_EQ("older", dir_.ReadFile("Index.html"));
      EXPECT_EQ(older, InodeOf(dir_ / "Index.html"));
    } else {
      EXPECT_TRUE(names.empty());
    }
  }
}

// The older page as the run had it open to compare with is the one locked aside when the new
// page is put in place over it, as long as the name still leads to it; a page that took the
// name meanwhile is opened and locked instead. Taken back, the file at the name is whole again.
TEST_F(NewFileTest, AnOlderPageKeptOpenIsLockedAsideOnlyWhileItHasTheName) {
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "another page at the name since" : "the page kept open");
    for (const std::string& n : Names()) ::unlink((dir_ / n).c_str());
    dir_.WriteFile("Index.html", "older");
    const int kept = ::open((dir_ / "Index.html").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_LE(0, kept);
    if (swapped) {
      dir_.WriteFile("Index.tmp", "another's");
      ASSERT_EQ(0, ::rename((dir_ / "Index.tmp").c_str(), (dir_ / "Index.html").c_str()));
    }
    const ino_t at_name = InodeOf(dir_ / "Index.html");
    {
      NewFile file;
      ASSERT_EQ(0, file.Open(dir_ / "Index.html"));
      file.KeepOlder(kept);
      ASSERT_EQ(0, file.Write("new page"));
      ASSERT_EQ(0, file.Seal());
      ASSERT_TRUE(file.PutInPlaceAhead());
      EXPECT_EQ("new page", dir_.ReadFile("Index.html"));
      std::string aside;
      for (const std::string& n : Names()) {
        if (n != "Index.html") aside = n;
      }
      ASSERT_EQ(at_name, InodeOf(dir_ / aside));
      const int other = ::open((dir_ / aside).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_LE(0, other);
      EXPECT_NE(0, ::flock(other, LOCK_EX | LOCK_NB));  // no clean-up can take it
      ::close(other);
    }
    EXPECT_EQ(at_name, InodeOf(dir_ / "Index.html"));
    EXPECT_EQ(swapped ? "another's" : "older", dir_.ReadFile("Index.html"));
    EXPECT_EQ((std::set<std::string>{"Index.html"}), NamesWhenDone());
  }
}

// A file put in place ahead is not committed as one written with `sync`, whose data would have
// to be on the disk before it took its name: refused, it is taken back as if never committed.
TEST_F(NewFileTest, AFilePutInPlaceAheadIsNotCommittedAsSynced) {
  dir_.WriteFile("Index.html", "older");
  const ino_t older = InodeOf(dir_ / "Index.html");
  {
    NewFile file;
    ASSERT_EQ(0, file.Open(dir_ / "Index.html"));
    ASSERT_EQ(0, file.Write("new page"));
    ASSERT_EQ(0, file.Seal());
    ASSERT_TRUE(file.PutInPlaceAhead());
    EXPECT_EQ(EINVAL, file.Commit(true));
  }
  EXPECT_EQ("older", dir_.ReadFile("Index.html"));
  EXPECT_EQ(older, InodeOf(dir_ / "Index.html"));
  EXPECT_EQ((std::set<std::string>{"Index.html"}), NamesWhenDone());
}

// Taken back, a page leaves alone what took its name meanwhile: only the name that still
// leads to it is freed.
TEST_F(NewFileTest, APageTakenBackLeavesWhatReplacedIt) {
  auto out = Create();
  out->Write("new page");
  out->Seal();
  out->PlaceAhead();
  dir_.WriteFile("Index.tmp", "another's");
  ASSERT_EQ(0, ::rename((dir_ / "Index.tmp").c_str(), (dir_ / "Index.html").c_str()));
  out.reset();
  EXPECT_EQ("another's", dir_.ReadFile("Index.html"));
  EXPECT_EQ((std::set<std::string>{"Index.html"}), NamesWhenDone());
}

// Every file written is a new one, with the mode a new file gets: nothing of the file it
// replaces (its owner, its mode, its access list, another name of it) is carried over, and the
// file replaced is left whole for whoever else holds it.
TEST_F(NewFileTest, EveryFileWrittenIsANewOneWithANewFilesMode) {
  const mode_t mask = ::umask(022);
  for (const bool hard_link : {false, true}) {
    SCOPED_TRACE(hard_link ? "a file with another name" : "a file of its own");
    ScratchDir tree;
    tree.WriteFile("a/Index.html", std::string(5000, 'a'));
    tree.WriteFile("b/Index.html", std::string(6000, 'b'));
    tree.MakeDir("c");  // no page yet
    ASSERT_EQ(0, ::chmod((tree / "a/Index.html").c_str(), 0600));
    if (hard_link) {
      ASSERT_EQ(0, ::link((tree / "a/Index.html").c_str(), (tree / "mine.txt").c_str()));
    }
    // Held open, so that no new file can take their numbers.
    const int older_a = ::open((tree / "a/Index.html").c_str(), O_RDONLY | O_CLOEXEC);
    const int older_b = ::open((tree / "b/Index.html").c_str(), O_RDONLY | O_CLOEXEC);
    struct stat a_before, b_before;
    ASSERT_EQ(0, ::fstat(older_a, &a_before));
    ASSERT_EQ(0, ::fstat(older_b, &b_before));
    host_ = MakeSystemHost();
    CreateThrough(*host_, tree / "a/Index.html", "new a");
    CreateThrough(*host_, tree / "b/Index.html", "new b");
    CreateThrough(*host_, tree / "c/Index.html", "new c");
    EXPECT_EQ("new a", tree.ReadFile("a/Index.html"));
    EXPECT_EQ("new b", tree.ReadFile("b/Index.html"));
    const std::set<ino_t> older = {a_before.st_ino, b_before.st_ino};
    EXPECT_EQ(0u, older.count(InodeOf(tree / "a/Index.html")));
    EXPECT_EQ(0u, older.count(InodeOf(tree / "b/Index.html")));
    ::close(older_a);
    ::close(older_b);
    struct stat st;
    for (const char* page : {"a/Index.html", "c/Index.html"}) {
      ASSERT_EQ(0, ::stat((tree / page).c_str(), &st));
      EXPECT_EQ(0644u, st.st_mode & 07777) << page;
      EXPECT_EQ(::geteuid(), st.st_uid) << page;
    }
    if (hard_link) {
      EXPECT_EQ(std::string(5000, 'a'), tree.ReadFile("mine.txt"));
    }
    host_.reset();  // the files replaced are removed once it ends
    for (const char* d : {"a", "b", "c"}) {
      DIR* dir = ::opendir((tree / d).c_str());
      std::vector<std::string> names;
      while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.' || (e->d_name[1] != 0 && std::string(e->d_name) != "..")) {
          names.push_back(e->d_name);
        }
      }
      ::closedir(dir);
      EXPECT_EQ(std::vector<std::string>{"Index.html"}, names) << d;
    }
  }
  ::umask(mask);
}

// A copy reads its source whole before the target changes: onto itself, it stays whole; a
// pipe as the source fails at once rather than waiting for a writer.
TEST_F(NewFileTest, CopyOntoItselfStaysWholeAndAPipeIsNoSource) {
  const std::string picture = "GIF89a" + std::string(200000, 'x');
  dir_.WriteFile("MP3.gif", picture);
  host_->Copy(dir_ / "MP3.gif", dir_ / "MP3.gif");
  EXPECT_EQ(picture, dir_.ReadFile("MP3.gif"));
  host_->Copy(dir_.path() + "/./MP3.gif", dir_ / "MP3.gif");
  EXPECT_EQ(picture, dir_.ReadFile("MP3.gif"));

  ASSERT_EQ(0, ::mkfifo((dir_ / "pipe.gif").c_str(), 0644));
  try {
    host_->Copy(dir_ / "pipe.gif", dir_ / "copy.gif");
    ADD_FAILURE() << "copied from a pipe";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(kErrPathFileAccess, e.number());
  }
  EXPECT_EQ((std::set<std::string>{"MP3.gif", "pipe.gif"}), NamesWhenDone());
}

// A temporary is removed when no writer holds it, whatever the number in its name says
// (a run in another process namespace, or on another machine, has numbers of its own); one
// being written is kept, and so are files of another name, another shape or another owner.
TEST_F(NewFileTest, OnlyTemporariesOfTheNamedFileThatNoWriterHoldsAreRemoved) {
  const std::string left = TemporaryName("Index.html", static_cast<uint64_t>(::getpid()), 7);
  const std::string held = TemporaryName("Index.html", 12345, 7);
  const std::string other = TemporaryName("Autorun.inf", 12345, 8);
  const std::string look_alike = ".Index.html.tamblo-notes.txt";
  const std::string leading_zero = ".Index.html.tamblo-2024-06.tmp";
  for (const std::string& n : {left, held, other, look_alike, leading_zero}) dir_.WriteFile(n, "x");
  // A writer's lock, as another run holds it while it writes.
  const int writer = ::open((dir_ / held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, ::flock(writer, LOCK_EX));
  for (const std::string& n : {left, held, other, look_alike, leading_zero}) {
    host_->RemoveStaleTemporary(dir_.path(), n, "Index.html");
  }
  EXPECT_EQ((std::set<std::string>{held, other, look_alike, leading_zero}), Names());
  ::close(writer);
  host_->RemoveStaleTemporary(dir_.path(), held, "Index.html");
  EXPECT_EQ((std::set<std::string>{other, look_alike, leading_zero}), Names());
}

// While a file is written its temporary is locked: a run cleaning up beside it keeps it.
TEST_F(NewFileTest, ATemporaryBeingWrittenIsKeptByAnotherRunsCleanUp) {
  dir_.WriteFile("Index.html", "older");
  auto out = Create();
  out->Write("part of a page");
  std::string temporary;
  for (const std::string& n : Names()) {
    if (n != "Index.html") temporary = n;
  }
  ASSERT_FALSE(temporary.empty());
  auto other = MakeSystemHost();
  other->RemoveStaleTemporary(dir_.path(), temporary, "Index.html");
  EXPECT_EQ(1u, Names().count(temporary));
  out->Close();
  EXPECT_EQ("part of a page", dir_.ReadFile("Index.html"));
}

// A temporary is made, then locked: another run cleaning up in that moment may remove it, and
// the writer then makes another, so that every page is written whole, without an error.
TEST_F(NewFileTest, ACleanUpBesideTheWriterNeverCostsItsPage) {
  std::atomic<bool> done{false};
  std::vector<std::thread> cleaners;
  for (int c = 0; c < 3; ++c) {
    cleaners.emplace_back([&] {
      auto other = MakeSystemHost();
      while (!done) {
        for (const std::string& n : Names()) other->RemoveStaleTemporary(dir_.path(), n, "Index.html");
      }
    });
  }
  for (int i = 0; i < 3000; ++i) {
    const std::string page = "page " + std::to_string(i);
    try {
      CreateThrough(*host_, dir_ / "Index.html", page);
    } catch (const RuntimeError& e) {
      ADD_FAILURE() << "page " << i << ": error " << e.number();
      break;
    }
    if (dir_.ReadFile("Index.html") != page) {
      ADD_FAILURE() << "page " << i << " reads " << dir_.ReadFile("Index.html");
      break;
    }
  }
  done = true;
  for (std::thread& c : cleaners) c.join();
}

}  // namespace
}  // namespace tamblo
