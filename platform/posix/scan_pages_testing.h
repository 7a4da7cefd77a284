// The pages below a folder on the real file system, as a test looks at them after a run.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace tamblo {

struct PageState {
  ino_t inode = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  std::string bytes;
  bool operator==(const PageState& o) const {
    return inode == o.inode && mtime_ns == o.mtime_ns && ctime_ns == o.ctime_ns &&
           bytes == o.bytes;
  }
};

// Every page below `dir` (by its path), and the count of every other name, temporaries too.
inline void ScanPages(const std::string& dir, std::map<std::string, PageState>& pages,
                      size_t& others) {
  DIR* d = ::opendir(dir.c_str());
  ASSERT_NE(nullptr, d) << dir;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    ASSERT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    if (S_ISDIR(st.st_mode)) {
      ScanPages(path, pages, others);
    } else if (name == "Index.html" && S_ISREG(st.st_mode)) {
      PageState& p = pages[path];
      p.inode = st.st_ino;
      p.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      p.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
      FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_NE(nullptr, f) << path;
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) p.bytes.append(buf, n);
      std::fclose(f);
    } else {
      ++others;
    }
  }
  ::closedir(d);
}

}  // namespace tamblo
