// The folders of an anchored run found again by their paths on the real file system, also
// where more folders are open than keep their paths and each is told by its names alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/host.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

void Write(Host& host, const std::string& path, const std::string& bytes) {
  std::unique_ptr<OutputFile> out = host.Create(path);
  out->Write(bytes);
  out->Close();
}

std::string Read(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(none)";
  char buf[256];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

// Every folder of `dir` listed, so that the run's table knows each as a listing saw it.
void List(Host& host, const std::string& dir) {
  DirListing listing;
  ASSERT_TRUE(host.ListDirectory(dir, listing)) << dir;
}

TEST(DirTableTest, EachOfManyFoldersWithLongPathsIsTheOneItsPathNames) {
  // 400 folders, each path 3 KB long: more open at once than the table keeps open, and their
  // paths more than the bytes it keeps of them. Each file must land in the folder its path
  // names, and a folder swapped for another meanwhile must be written into by no name.
  ScratchDir scratch;
  const std::string long_name(200, 'n');
  std::string rel = "t";
  scratch.MakeDir(rel);
  for (int i = 0; i < 14; ++i) {
    rel += "/" + long_name + std::to_string(i);
    scratch.MakeDir(rel);
  }
  std::vector<std::string> leaves;
  for (int i = 0; i < 400; ++i) {
    leaves.push_back(rel + "/leaf" + std::to_string(i));
    scratch.MakeDir(leaves.back());
  }
  for (const std::string& anchor : {scratch / "t", std::string("/")}) {
    SCOPED_TRACE(anchor);
    std::unique_ptr<Host> host = MakeSystemHost();
    host->Anchor(anchor);
    // Listed from the top down, as a walk lists them.
    std::string dir = scratch / "t";
    List(*host, dir);
    for (int i = 0; i < 14; ++i) {
      dir += "/" + long_name + std::to_string(i);
      List(*host, dir);
    }
    for (const std::string& leaf : leaves) List(*host, scratch / leaf);
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < leaves.size(); i += 1 + round * 6) {
        Write(*host, scratch / leaves[i] + "/f", "leaf" + std::to_string(i));
      }
    }
    for (size_t i = 0; i < leaves.size(); ++i) {
      ASSERT_EQ("leaf" + std::to_string(i), Read(scratch / leaves[i] + "/f")) << i;
    }
    // leaf7 and leaf8 trade places: each name now stands for the other folder.
    ASSERT_EQ(0, ::rename((scratch / leaves[7]).c_str(), (scratch / "moved").c_str()));
    ASSERT_EQ(0, ::rename((scratch / leaves[8]).c_str(), (scratch / leaves[7]).c_str()));
    ASSERT_EQ(0, ::rename((scratch / "moved").c_str(), (scratch / leaves[8]).c_str()));
    // Written where the listing saw the folder, or not at all; never into the other one.
    for (int k : {7, 8}) {
      try {
        Write(*host, scratch / leaves[k] + "/f", "to" + std::to_string(k));
      } catch (const RuntimeError&) {
      }
    }
    const std::string a = Read(scratch / leaves[8] + "/f");  // the folder listed as leaf7
    const std::string b = Read(scratch / leaves[7] + "/f");
    EXPECT_TRUE(a == "leaf7" || a == "to7") << a;
    EXPECT_TRUE(b == "leaf8" || b == "to8") << b;
    host->Anchor("");
    ASSERT_EQ(0, ::rename((scratch / leaves[7]).c_str(), (scratch / "moved").c_str()));
    ASSERT_EQ(0, ::rename((scratch / leaves[8]).c_str(), (scratch / leaves[7]).c_str()));
    ASSERT_EQ(0, ::rename((scratch / "moved").c_str(), (scratch / leaves[8]).c_str()));
  }
}

TEST(DirTableTest, ThreadsListingAndWritingAtOnceEachReachTheFolderTheirPathNames) {
  // The table opens and closes folders without its lock: with more folders in use than it
  // keeps open, threads open, close and open again the same ones at once, deep below
  // folders that are closed too. Each listing must be of its own folder, each file land there.
  ScratchDir scratch;
  std::vector<std::string> leaves;
  for (int i = 0; i < 24; ++i) {
    const std::string mid = "t/m" + std::to_string(i) + "/deeper";
    scratch.MakeDir(mid);
    for (int k = 0; k < 20; ++k) {
      leaves.push_back(mid + "/leaf" + std::to_string(k));
      scratch.MakeDir(leaves.back());
      scratch.MakeDir(leaves.back() + "/own" + std::to_string(leaves.size() - 1));
    }
  }
  std::unique_ptr<Host> host = MakeSystemHost();
  host->Anchor(scratch / "t");
  constexpr size_t kThreads = 8;
  std::vector<std::string> wrong[kThreads];
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        // Each thread its own order (a step prime to their number), so that they meet on the
        // same folders.
        static constexpr size_t kSteps[kThreads] = {1, 7, 11, 13, 17, 19, 23, 29};
        for (size_t n = 0; n < leaves.size(); ++n) {
          const size_t i = (n * kSteps[t] + round * 37) % leaves.size();
          DirListing listing;
          if (!host->ListDirectory(scratch / leaves[i], listing)) {
            wrong[t].push_back("unlisted " + leaves[i]);
            continue;
          }
          bool own = false;
          for (const DirEntry& e : listing.entries) own |= e.name == "own" + std::to_string(i);
          if (!own) wrong[t].push_back("listing of " + leaves[i]);
          if (i % kThreads == t) {
            Write(*host, scratch / leaves[i] + "/f", "leaf" + std::to_string(i));
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < kThreads; ++t) EXPECT_TRUE(wrong[t].empty()) << wrong[t].front();
  for (size_t i = 0; i < leaves.size(); ++i) {
    ASSERT_EQ("leaf" + std::to_string(i), Read(scratch / leaves[i] + "/f")) << i;
  }
  host->Anchor("");
}

}  // namespace
}  // namespace tamblo
