// A whole-tree run with threads reading ahead gives the user what the run alone gives: for
// -j 1 to -j 16 on a tree of the in-memory host, with faults in listings, tag reads, rows and
// page writes at several places of the walk, the same files afterwards (pages written, pages
// left unwritten, what a given-up page held), the same messages and notices, the same status.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "platform/error.h"
#include "run/read_ahead.h"
#include "run/run.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

// A tree of a few levels with uneven fan-out, MP3 files with tags, other files, an "autorun"
// folder with directories inside, a folder that cannot be listed, a link back to an ancestor,
// another program's page, and one folder whose page is larger than what a thread holds ahead.
// Gives the paths of the directories made, the root first, in the order they were made.
std::vector<std::string> MakeTree(FakeHost& host, const PathStyle& style) {
  auto p = [&](const std::string& windows_path) { return InStyle(style, windows_path); };
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::vector<std::string> dirs = {p("C:\\m")};
  for (int i = 1; i < 60; ++i) {
    const std::string parent = dirs[next(static_cast<uint32_t>(dirs.size()))];
    dirs.push_back(parent + style.separator + "d" + std::to_string(i));
  }
  for (size_t i = 0; i < dirs.size(); ++i) {
    host.AddDir(dirs[i]);
    if (i % 9 == 0) {
      host.AddFile(dirs[i] + style.separator + "tagged.mp3", Id3v1Tag("Neun", "Dora"), 1700000000);
    }
    const uint32_t files = next(7);
    for (uint32_t k = 0; k < files; ++k) {
      const std::string base = dirs[i] + style.separator + "f" + std::to_string(k);
      if (next(3) == 0) {
        host.AddFile(base + ".mp3",
                     "\xFF\xFB" + Id3v1Tag("Titel " + std::to_string(i), "Anna", "Album", "1999"),
                     1700000000 + static_cast<int64_t>(i * 100 + k));
      } else {
        host.AddFile(base + (next(2) ? ".txt" : ".wav"), std::string(k * 10, 'x'),
                     1600000000 + static_cast<int64_t>(i));
      }
    }
  }
  host.AddFile(p("C:\\m\\d1\\autorun\\inner\\song.mp3"), Id3v1Tag("Innen", "Ben"), 1700000000);
  host.AddFile(p("C:\\m\\d2\\locked\\x.txt"), "x", 1700000000);
  host.SetUnlistable(p("C:\\m\\d2\\locked"));
  host.AddDir(p("C:\\m\\d3\\back"));
  host.ShareIdentity(p("C:\\m\\d3\\back"), p("C:\\m"));
  host.AddFile(p("C:\\m\\d4\\Index.html"), "<html>a manual's own page</html>", 1500000000);
  for (int k = 0; k < 1500; ++k) {
    host.AddFile(p("C:\\m\\d5\\big ") + std::to_string(k) + (k % 3 ? ".mp3" : ".txt"),
                 k % 3 ? Id3v1Tag("Lang", "Clara") : "text", 1700000000 + k);
  }
  return dirs;
}

// The directories of the tree, the root first.
std::vector<std::string> TreeDirs(const PathStyle& style) {
  FakeHost host(style);
  return MakeTree(host, style);
}

// Every file of the tree with its bytes, every page given up with what it held.
std::map<std::string, std::string> Files(FakeHost& host, const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& name : host.Names(dir)) {
    const std::string path = dir + host.style().separator + name;
    if (host.DirectoryExists(path)) {
      for (auto& f : Files(host, path)) out.insert(f);
    } else {
      out[path] = host.Read(path);
    }
  }
  return out;
}

bool IsPagePath(const PathStyle& style, const std::string& path) {
  const std::string page = std::string(1, style.separator) + "Index.html";
  return path.size() >= page.size() &&
         path.compare(path.size() - page.size(), page.size(), page) == 0;
}

struct Outcome {
  int status = 0;
  size_t unchanged = 0;             // pages left as they were
  std::vector<std::string> creates;  // the files made anew
  std::vector<std::string> messages;
  std::vector<std::string> notices;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> dropped;
  size_t page_opens = 0;  // of files named Index.html, to read or to compare
};

// How the run is asked for: as the window does, as the command line with -k does, or with
// the command line's other options that change pages (relative addresses, names left out,
// ID3v2 tags).
enum class Front { kWindow, kKeepGoing, kOptions };

// A run over the pages of a run before: the tree is changed in between, and the host lets
// the pages that hold their bytes already be left as they are, or not.
struct Rerun {
  bool compares = false;
  std::function<void(FakeHost&)> change;
};

// One run with `jobs` threads; `fail` decides from the operation and its path alone, so that
// it says the same whichever thread asks. With `rerun`, a run without faults comes first.
Outcome RunWith(const PathStyle& style, Front front, unsigned jobs,
                const std::function<void(FakeHost&, const std::string&, const std::string&)>&
                    fail,
                const Rerun* rerun = nullptr, bool writes = true) {
  FakeHost host(style);
  host.concurrent_reads = true;
  host.concurrent_writes = writes;
  host.current_directory = InStyle(style, "C:\\");
  host.program_folder = InStyle(style, "C:\\prog\\");
  MakeTree(host, style);
  RunOptions options;
  options.program_dir = host.program_folder;
  options.chosen_directory = InStyle(style, "C:\\m");
  options.whole_tree = true;
  options.sound_only = false;
  options.jobs = jobs;
  if (front != Front::kWindow) options.errors = ErrorPolicy::kGoOn;
  if (front == Front::kOptions) {
    options.relative = true;
    options.id3v2 = true;
    options.exclude = {"f1*", "d1?"};
  }
  if (rerun) {
    RecordingUi quiet;
    ConversionRun(options, host, quiet);
    if (rerun->change) rerun->change(host);
    host.compares = rerun->compares;
    host.log.clear();
    host.dropped.clear();
  }
  std::atomic<size_t> page_opens{0};
  auto is_page = [&](const std::string& path) { return IsPagePath(style, path); };
  host.fail = [&](const std::string& op, const std::string& path) {
    if (op == "open" && is_page(path)) ++page_opens;
    if (fail) fail(host, op, path);
  };
  RecordingUi ui;
  Outcome o;
  RunResult result;
  try {
    ConversionRun(options, host, ui, result);
  } catch (const RuntimeError& e) {
    o.status = e.number();
    o.messages.push_back(e.path());
  } catch (const ProgramEnd&) {
    o.status = -1;
  }
  host.fail = nullptr;
  for (const auto& m : ui.messages) o.messages.push_back(m.text);
  for (const auto& n : ui.notices) {
    o.notices.push_back(std::to_string(n.kind) + " " + n.path + " " + std::to_string(n.error));
  }
  o.notices.push_back("pages " + std::to_string(result.pages) + ", rows " +
                      std::to_string(result.files) + ", left out " +
                      std::to_string(result.left_out));
  o.notices.push_back("last names " + std::to_string(result.last_names.size()));
  o.files = Files(host, InStyle(style, "C:\\m"));
  o.dropped = host.dropped;
  o.unchanged = result.unchanged;
  for (const std::string& line : host.log) {
    if (line.compare(0, 7, "create ") == 0) o.creates.push_back(line.substr(7));
    if (line.compare(0, 8, "compare ") == 0 && is_page(line)) ++page_opens;
  }
  o.page_opens = page_opens;
  return o;
}

class ReadAheadTest : public ::testing::TestWithParam<PathStyle> {};

TEST_P(ReadAheadTest, EveryNumberOfThreadsGivesWhatTheRunAloneGives) {
  const PathStyle style = GetParam();
  auto p = [&](const std::string& windows_path) { return InStyle(style, windows_path); };
  auto is = [&](const std::string& path, const std::string& windows_path) {
    return path == p(windows_path);
  };
  // Directories early, in the middle and at the end of the walk, deep and shallow.
  const std::vector<std::string> dirs = TreeDirs(style);
  auto page_of = [&](size_t i) { return dirs.at(i) + style.separator + "Index.html"; };
  using Fail = std::function<void(FakeHost&, const std::string&, const std::string&)>;
  const struct {
    const char* what;
    Fail fail;
    bool ends_with_error;
  } cases[] = {
      {"no fault", nullptr, false},
      {"a listing raises an error deep in the walk",
       [&](FakeHost&, const std::string& op, const std::string& path) {
         if (op == "list" && path == dirs.at(41)) throw RuntimeError(kErrDeviceIo);
       },
       true},
      {"a listing raises an error inside the autorun folder",
       [&](FakeHost&, const std::string& op, const std::string& path) {
         if (op == "list" && is(path, "C:\\m\\d1\\autorun\\inner")) {
           throw RuntimeError(kErrDiskNotReady);
         }
       },
       true},
      {"a tag cannot be read",
       [&](FakeHost&, const std::string& op, const std::string& path) {
         if (op == "open" && path == dirs.at(27) + style.separator + "tagged.mp3") {
           throw RuntimeError(kErrPermissionDenied);
         }
       },
       true},
      {"a row's file is gone",
       [&](FakeHost&, const std::string& op, const std::string& path) {
         if (op == "facts" && is(path, "C:\\m\\d5\\big 1497.txt")) {
           throw RuntimeError(kErrFileNotFound);
         }
       },
       true},
      {"the disk fills up in the head of a page",
       [&](FakeHost&, const std::string& op, const std::string& path) {
         if (op == "write" && path == page_of(17)) throw RuntimeError(kErrDiskFull);
       },
       true},
      {"the disk fills up in the file section of the large page",
       [&](FakeHost& host, const std::string& op, const std::string& path) {
         if (op == "write" && is(path, "C:\\m\\d5\\Index.html") &&
             host.Pending(path).size() > 300000) {
           throw RuntimeError(kErrDiskFull);
         }
       },
       true},
      {"a page cannot be made",
       [&](FakeHost&, const std::string& op, const std::string& path) {
         if (op == "create" && path == page_of(33)) {
           throw RuntimeError(kErrPermissionDenied);
         }
       },
       true},
      {"a page cannot be put in place",
       [&](FakeHost&, const std::string& op, const std::string& path) {
         if (op == "rename" && path == page_of(50)) {
           throw RuntimeError(kErrDeviceIo);
         }
       },
       true},
      {"the last directory's page cannot be made",
       [&](FakeHost&, const std::string& op, const std::string& path) {
         if (op == "create" && path == page_of(59)) {
           throw RuntimeError(kErrPathNotFound);
         }
       },
       true},
  };
  for (const auto& c : cases) {
   for (const Front front : {Front::kWindow, Front::kKeepGoing, Front::kOptions}) {
    SCOPED_TRACE(c.what + std::string(front == Front::kWindow      ? ", window"
                                      : front == Front::kKeepGoing ? ", -k"
                                                                   : ", -k --relative ..."));
    const Outcome alone = RunWith(style, front, 1, c.fail);
    // The faults are real: each ends the run alone, or with -k is named and passed.
    if (front == Front::kWindow) {
      EXPECT_EQ(c.ends_with_error ? 1u : 0u, alone.messages.size());
      EXPECT_EQ(c.ends_with_error, alone.status != 0);
    }
    // The unlistable folder, the manual's page, the counts, the names (and the skipped error).
    if (!c.fail && front != Front::kOptions) {
      EXPECT_EQ(4u, alone.notices.size()) << ::testing::PrintToString(alone.notices);
    }
    for (unsigned jobs = 2; jobs <= 16; ++jobs) {
      // The threads write the pages into their files, or (every other count) into memory.
      const bool writes = jobs % 2 == 0;
      SCOPED_TRACE("-j " + std::to_string(jobs) + (writes ? ", writing" : ", in memory"));
      const Outcome ahead = RunWith(style, front, jobs, c.fail, nullptr, writes);
      EXPECT_EQ(alone.status, ahead.status);
      EXPECT_EQ(alone.messages, ahead.messages);
      EXPECT_EQ(alone.notices, ahead.notices);
      // What a given-up page held; threads that write also give up what they wrote of
      // pages the run then does not reach or enter, which leaves no file behind.
      for (const auto& [path, bytes] : alone.dropped) {
        const auto other = ahead.dropped.find(path);
        ASSERT_NE(other, ahead.dropped.end()) << path;
        EXPECT_EQ(bytes, other->second) << path;
      }
      ASSERT_EQ(alone.files.size(), ahead.files.size());
      for (const auto& [path, bytes] : alone.files) {
        const auto other = ahead.files.find(path);
        ASSERT_NE(other, ahead.files.end()) << path;
        ASSERT_EQ(bytes, other->second) << path << "\n" << ShowDifference(bytes, other->second);
      }
    }
   }
  }
}

// A re-run after one folder changed: the pages that would hold what they hold already are
// left as they are, no file made for them, and the run gives the user what it gives when
// every page is written anew, faults and all, alone and with threads.
TEST_P(ReadAheadTest, ARerunLeavesThePagesThatHoldTheirBytes) {
  const PathStyle style = GetParam();
  const std::vector<std::string> dirs = TreeDirs(style);
  const std::string changed = dirs.at(20) + style.separator + "Index.html";
  const std::string big = InStyle(style, "C:\\m\\d5\\Index.html");
  auto change = [&](FakeHost& host) {
    host.AddFile(dirs.at(20) + style.separator + "neu.txt", "neu", 1710000000);
    // A page longer than a thread holds while comparing it, which differs at its first row.
    host.AddFile(InStyle(style, "C:\\m\\d5\\big 0.txt"), "text", 1710000000);
  };
  auto fault = [&](const char* at, const std::string& page, int number) {
    const std::string op = at;
    return [op, page, number](FakeHost&, const std::string& o, const std::string& p) {
      if (o == op && p == page) throw RuntimeError(number);
    };
  };
  using Fail = std::function<void(FakeHost&, const std::string&, const std::string&)>;
  const struct {
    const char* what;
    Fail fail;
  } cases[] = {
      {"no fault", nullptr},
      {"the changed page cannot be made", fault("create", changed, kErrPermissionDenied)},
      {"the disk fills up in the changed page", fault("write", changed, kErrDiskFull)},
      {"the changed page cannot be put in place", fault("rename", changed, kErrDeviceIo)},
      {"a tag of an unchanged page cannot be read",
       fault("open", dirs.at(27) + style.separator + "tagged.mp3", kErrPermissionDenied)},
  };
  for (const auto& c : cases) {
    for (const Front front : {Front::kWindow, Front::kKeepGoing}) {
      for (const unsigned jobs : {1u, 4u}) {
        SCOPED_TRACE(c.what + std::string(front == Front::kWindow ? ", window" : ", -k") +
                     ", -j " + std::to_string(jobs));
        const Rerun anew{false, change}, compared{true, change};
        const Outcome all = RunWith(style, front, jobs, c.fail, &anew);
        const Outcome left = RunWith(style, front, jobs, c.fail, &compared);
        EXPECT_EQ(all.status, left.status);
        EXPECT_EQ(all.messages, left.messages);
        EXPECT_EQ(all.notices, left.notices);
        ASSERT_EQ(all.files.size(), left.files.size());
        for (const auto& [path, bytes] : all.files) {
          const auto other = left.files.find(path);
          ASSERT_NE(other, left.files.end()) << path;
          ASSERT_EQ(bytes, other->second) << path << "\n" << ShowDifference(bytes, other->second);
        }
        EXPECT_EQ(0u, all.unchanged);
        if (!c.fail) {
          // The files made that took a page's place (threads may also make some for folders
          // the run then passes, and give them up).
          auto placed = [](const Outcome& o) {
            std::vector<std::string> out;
            for (const std::string& path : o.creates) {
              if (!o.dropped.count(path)) out.push_back(path);
            }
            return out;
          };
          const std::vector<std::string> placed_left = placed(left);
          EXPECT_EQ((std::set<std::string>{changed, big}),
                    std::set<std::string>(placed_left.begin(), placed_left.end()));
          EXPECT_EQ(2u, placed_left.size());
          EXPECT_EQ(placed(all).size() - 2, left.unchanged);
          EXPECT_LT(50u, left.unchanged);
          // Each page there, another program's too, is opened once: to tell whose it is and
          // to compare with it (on a share each open and close waits a round trip).
          size_t pages = 0;
          for (const auto& file : all.files) pages += IsPagePath(style, file.first);
          EXPECT_EQ(pages, all.page_opens);
          EXPECT_EQ(pages, left.page_opens);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, ReadAheadTest,
                         ::testing::Values(PathStyle::Windows(), PathStyle::Posix()),
                         [](const ::testing::TestParamInfo<PathStyle>& info) {
                           return StyleName(info.param);
                         });

// -j takes a number of threads from 1 up; anything else is a wrong command line.
TEST(ReadAheadTest, JobsOptionTakesANumber) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"-r", "-j", "4", "/m"}, 0},  {{"-r", "-j4", "/m"}, 0},     {{"-r", "--jobs=1", "/m"}, 0},
      {{"-r", "--jobs", "16", "/m"}, 0}, {{"-r", "-j", "0", "/m"}, 2}, {{"-r", "-j", "x", "/m"}, 2},
      {{"-r", "-j"}, 2},             {{"-r", "--jobs=", "/m"}, 2}, {{"-r", "-j", "-4", "/m"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    FakeHost host(PathStyle::Posix());
    host.concurrent_reads = true;
    host.current_directory = "/";
    host.program_folder = "/prog/";
    host.AddFile("/m/a/song.mp3", Id3v1Tag("Eins", "Anna"), 1700000000);
    const CommandOutcome o = RunCaptured(c.args, host);
    EXPECT_EQ(c.status, o.status) << o.err;
    EXPECT_EQ(c.status == 0, host.Exists("/m/a/Index.html"));
    if (c.status == 2) {
      EXPECT_NE(std::string::npos, o.err.find("a number from 1 to 256")) << o.err;
    }
  }
}

// Whether the caller is the run's own thread, not one reading ahead.
thread_local bool on_run_thread = false;

// A whole-tree run of /m with `jobs` threads, its own thread marked as on_run_thread.
RunResult RunMarked(FakeHost& host, Ui& ui, unsigned jobs,
                    ErrorPolicy errors = RunOptions().errors) {
  RunOptions options;
  options.program_dir = host.program_folder;
  options.chosen_directory = "/m";
  options.whole_tree = true;
  options.sound_only = false;
  options.jobs = jobs;
  options.errors = errors;
  on_run_thread = true;
  const RunResult result = ConversionRun(options, host, ui);
  on_run_thread = false;
  return result;
}

// Waits at each directory until the threads have listed `ahead` directories past it, or
// until its share of time is used up, so that the threads can show that they keep working
// however fast the run is.
class WaitingUi : public RecordingUi {
 public:
  WaitingUi(const std::atomic<size_t>& listed, size_t ahead, size_t dirs)
      : listed_(listed), ahead_(ahead), dirs_(dirs) {}
  void Progress(size_t pages_done, const std::string&) override {
    if (pages_done == 0) return;  // the threads start after the root's listing
    const auto until = start_ + std::chrono::seconds(3);
    const size_t want = std::min(pages_done + ahead_, dirs_);
    while (listed_.load() < want && std::chrono::steady_clock::now() < until) {
    }
  }

 private:
  const std::atomic<size_t>& listed_;
  size_t ahead_, dirs_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Under the command line's policies a directory that cannot be listed gets no page. Many of
// them, ahead of many that can, do not stop the threads: they list the directories after
// them, as they would the directories of any other tree.
TEST(ReadAheadTest, ThreadsGoOnPastManyDirectoriesWithoutPage) {
  for (const ErrorPolicy policy : {ErrorPolicy::kStop, ErrorPolicy::kGoOn}) {
    SCOPED_TRACE(policy == ErrorPolicy::kStop ? "stop at errors" : "-k");
    FakeHost host(PathStyle::Posix());
    host.concurrent_reads = true;
    host.current_directory = "/";
    host.program_folder = "/prog/";
    const size_t kEach = 200;
    std::vector<std::string> later;
    for (size_t i = 0; i < kEach; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "/m/a%03zu", i);
      host.AddDir(name);
      host.SetUnlistable(name);
      std::snprintf(name, sizeof name, "/m/b%03zu", i);
      host.AddFile(std::string(name) + "/x.txt", "x", 1700000000);
      later.push_back(name);
    }
    std::atomic<size_t> listed{0};
    std::set<std::string> by_threads;
    host.fail = [&](const std::string& op, const std::string& path) {
      if (op != "list" || on_run_thread) return;
      by_threads.insert(path);  // under the host's lock
      ++listed;
    };
    WaitingUi ui(listed, 16, 2 * kEach);
    const RunResult result = RunMarked(host, ui, 4, policy);
    host.fail = nullptr;
    EXPECT_EQ(kEach + 1, result.pages);
    size_t later_by_threads = 0;
    for (const std::string& d : later) {
      EXPECT_TRUE(host.Exists(d + "/Index.html")) << d;
      later_by_threads += by_threads.count(d);
    }
    EXPECT_GT(later_by_threads, kEach * 3 / 4);
  }
}

// A host whose listings on the threads ahead take a while (Wait), outside the host's lock, and
// that counts the threads that list.
class ListersCounted : public FakeHost {
 public:
  ListersCounted() : FakeHost(PathStyle::Posix()) {}
  bool ListDirectory(const std::string& dir, DirListing& out) override {
    if (!on_run_thread) {
      thread_local bool counted = false;  // each run starts threads of its own
      if (!counted) {
        counted = true;
        ++listers;
      }
      Wait();
    }
    return FakeHost::ListDirectory(dir, out);
  }
  std::atomic<size_t> listers{0};

 protected:
  virtual void Wait() = 0;
};

// A host whose reads wait on the device, or come from the cache: each listing takes a while.
class DeviceHost : public ListersCounted {
 public:
  explicit DeviceHost(bool waiting) : waiting_(waiting) {}
  uint64_t ReadsThatWaited() override { return waited_.load(); }

 private:
  void Wait() override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
    while (std::chrono::steady_clock::now() < until) {
    }
    if (waiting_) waited_ += 2;
  }
  const bool waiting_;
  std::atomic<uint64_t> waited_{0};
};

// The default number of threads grows while the reads wait on the device, and stays while they
// come from the cache; either way the pages are those of the run alone.
TEST(ReadAheadTest, TheDefaultThreadsGrowWhileTheReadsWait) {
  auto make = [](FakeHost& host) {
    host.concurrent_reads = true;
    host.current_directory = "/";
    host.program_folder = "/prog/";
    for (int i = 0; i < 20; ++i) {
      for (int k = 0; k < 20; ++k) {
        const std::string d = "/m/a" + std::to_string(i) + "/b" + std::to_string(k);
        host.AddFile(d + "/x.mp3", "\xFF\xFB" + Id3v1Tag("Titel", "Anna"), 1700000000 + k);
        host.AddFile(d + "/y.txt", std::string(static_cast<size_t>(i), 'y'), 1600000000 + i);
      }
    }
  };
  auto run = [](FakeHost& host, unsigned jobs) {
    RecordingUi ui;
    EXPECT_EQ(421u, RunMarked(host, ui, jobs).pages);
  };
  FakeHost alone(PathStyle::Posix());
  make(alone);
  run(alone, 1);
  const std::map<std::string, std::string> expected = Files(alone, "/m");
  for (const bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "the reads wait" : "from the cache");
    DeviceHost host(waiting);
    make(host);
    run(host, 0);
    EXPECT_EQ(expected, Files(host, "/m"));
    if (waiting) {
      EXPECT_GT(host.listers.load(), DefaultJobs(false));
    } else {
      EXPECT_LE(host.listers.load(), DefaultJobs(false));
    }
  }
}

// A share whose requests each wait a round trip: the listings sleep, as a thread that waits on
// the share's answer takes no processor.
class ShareHost : public ListersCounted {
 public:
  explicit ShareHost(double round_trip_ms) : ms_(round_trip_ms) {}
  bool OnNetworkShare(const std::string&) override { return true; }
  double RoundTripMs(const std::string&) override { return ms_; }

 private:
  void Wait() override { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }
  const double ms_;
};

// On a share the default threads follow how long the host says a request takes there: a slow
// share gets more of them in flight than a fast one, and the pages stay those of the run alone.
TEST(ReadAheadTest, TheDefaultThreadsOnAShareFollowItsRoundTrip) {
  auto make = [](FakeHost& host) {
    host.concurrent_reads = true;
    host.current_directory = "/";
    host.program_folder = "/prog/";
    for (int i = 0; i < 500; ++i) {
      const std::string d = "/m/a" + std::to_string(i % 10) + "/b" + std::to_string(i);
      host.AddFile(d + "/y.txt", std::string(static_cast<size_t>(i % 7), 'y'), 1600000000 + i);
    }
  };
  FakeHost alone(PathStyle::Posix());
  make(alone);
  RecordingUi alone_ui;
  ASSERT_EQ(511u, RunMarked(alone, alone_ui, 1).pages);
  const std::map<std::string, std::string> expected = Files(alone, "/m");
  for (const double ms : {0.2, 1.0}) {
    SCOPED_TRACE(std::to_string(ms) + " ms a request");
    ShareHost host(ms);
    make(host);
    RecordingUi ui;
    EXPECT_EQ(511u, RunMarked(host, ui, 0).pages);
    EXPECT_EQ(expected, Files(host, "/m"));
    if (ms < 0.5) {
      EXPECT_LE(host.listers.load(), DefaultJobs(true, ms));
    } else {
      EXPECT_GT(host.listers.load(), DefaultJobs(true, 0.2));
    }
  }
}

// The threads and the window ahead together stay within the files the process may hold open,
// however few: beyond them a page fails with "too many files". Where files abound the window
// still grows with the threads, as far as its bound.
TEST(ReadAheadTest, TheWindowAheadHoldsNoMoreFilesThanMayBeOpen) {
  for (const size_t open_files : {size_t{200}, size_t{576}, size_t{1000}, size_t{4000}}) {
    for (const unsigned wanted : {2u, 4u, 16u, 64u}) {
      SCOPED_TRACE(std::to_string(open_files) + " files, " + std::to_string(wanted) + " threads");
      const unsigned threads = ReadAhead::ThreadsWithin(open_files, wanted);
      if (threads <= 1) continue;  // the run alone
      const size_t window = ReadAhead::AheadDirs(threads, open_files);
      EXPECT_GE(window, ReadAhead::LeastAheadDirs(threads));
      EXPECT_LE(ReadAhead::kFilesOfRun + threads * ReadAhead::kFilesPerThread +
                    window * ReadAhead::kFilesPerPageAhead,
                open_files);
    }
  }
  EXPECT_EQ(ReadAhead::kMaxAheadDirs, ReadAhead::AheadDirs(16, 0));
  EXPECT_LT(ReadAhead::AheadDirs(16, 1000), ReadAhead::AheadDirs(16, 0));
}

// What goes wrong on a thread reading ahead reaches the run as itself: only running out of
// memory is error 7. Here another program's page cannot be looked at for a reason that is no
// run-time error at all.
TEST(ReadAheadTest, AnErrorOfAThreadReachesTheRunAsItself) {
  std::string seen[2];
  for (const unsigned jobs : {1u, 4u}) {
    FakeHost host(PathStyle::Posix());
    host.concurrent_reads = true;
    host.current_directory = "/";
    host.program_folder = "/prog/";
    for (int i = 0; i < 30; ++i) host.AddFile("/m/d" + std::to_string(i) + "/x.txt", "x", 1700000000);
    host.AddFile("/m/d17/Index.html", "<html>a manual's own page</html>", 1500000000);
    host.fail = [](const std::string& op, const std::string& path) {
      if (op == "open" && path == "/m/d17/Index.html") throw std::logic_error("cannot look");
    };
    RecordingUi ui;
    RunOptions options;
    options.program_dir = host.program_folder;
    options.chosen_directory = "/m";
    options.whole_tree = true;
    options.jobs = jobs;
    try {
      ConversionRun(options, host, ui);
      seen[jobs > 1] = "no error";
    } catch (const std::logic_error& e) {
      seen[jobs > 1] = e.what();
    } catch (const RuntimeError& e) {
      seen[jobs > 1] = "error " + std::to_string(e.number());
    }
    host.fail = nullptr;
  }
  EXPECT_EQ("cannot look", seen[0]);
  EXPECT_EQ(seen[0], seen[1]);
}

// In a deep tree every path is long, and what a thread's allocator keeps after one of its
// pages stays with that thread: only the first few threads take such directories, so that
// the run's memory does not grow with the threads. The pages are those of the run alone.
TEST(ReadAheadTest, FewThreadsTakeTheDirectoriesOfLongPaths) {
  const std::string name(260, 'n');
  // Each thread's number, given when it first lists a directory.
  static std::atomic<int> numbered{0};
  static thread_local int number = -1;
  auto run = [&](unsigned jobs, std::set<int>* heavy, size_t* light) {
    FakeHost host(PathStyle::Posix());
    host.concurrent_reads = true;
    host.concurrent_writes = true;
    host.current_directory = "/";
    host.program_folder = "/prog/";
    // Three wide and five deep: from the fourth level on, each path is over a kilobyte.
    std::vector<std::string> level = {"/m"};
    for (int depth = 0; depth < 5; ++depth) {
      std::vector<std::string> next;
      for (const std::string& d : level) {
        for (char c : {'a', 'b', 'c'}) next.push_back(d + "/" + c + name);
      }
      level = next;
    }
    for (const std::string& d : level) host.AddFile(d + "/x.txt", "x", 1700000000);
    host.fail = [&](const std::string& op, const std::string& path) {
      if (op != "list" || on_run_thread || !heavy) return;
      if (number < 0) number = numbered++;
      if (path.size() >= 1024) {
        heavy->insert(number);  // under the host's lock
      } else {
        ++*light;
      }
    };
    RecordingUi ui;
    const RunResult result = RunMarked(host, ui, jobs);
    host.fail = nullptr;
    EXPECT_EQ(1u + 3 + 9 + 27 + 81 + 243, result.pages);
    return Files(host, "/m");
  };
  const auto alone = run(1, nullptr, nullptr);
  std::set<int> heavy;
  size_t light = 0;
  const auto ahead = run(32, &heavy, &light);
  EXPECT_GE(heavy.size(), 1u);
  EXPECT_LE(heavy.size(), ReadAhead::kHeavyThreads);
  EXPECT_GT(light, 0u);
  ASSERT_EQ(alone.size(), ahead.size());
  for (const auto& [path, bytes] : alone) {
    const auto other = ahead.find(path);
    ASSERT_NE(other, ahead.end()) << path;
    EXPECT_EQ(bytes, other->second) << path;
  }
}

}  // namespace
}  // namespace tamblo
