// The identity of an open file, told without asking for its other facts: the same volume,
// number and kind as fstat gives, for each way the host opens what it compares.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix/file_identity.h"

namespace tamblo {
namespace {

TEST(FileIdentityTest, IsWhatFstatGives) {
  char dir_template[] = "/tmp/tamblo-identity-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(dir_template));
  const std::string dir = dir_template;
  const std::string file = dir + "/a.mp3";
  const int made = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(made, 0);
  ::close(made);
  struct Case {
    const char* name;
    std::string path;
    int flags;
  } const cases[] = {
      {"a folder listed", dir, O_RDONLY | O_DIRECTORY},
      {"a folder held for its names", dir, O_PATH | O_DIRECTORY},
      {"a file read", file, O_RDONLY},
      {"a file held by name", file, O_PATH},
      {"the root of the volume", "/", O_PATH | O_DIRECTORY},
      {"a device", "/dev/null", O_RDONLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ::open(c.path.c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat full, id;
    ASSERT_EQ(0, ::fstat(fd, &full));
    ASSERT_EQ(0, IdentityOf(fd, &id));
    EXPECT_EQ(full.st_dev, id.st_dev);
    EXPECT_EQ(full.st_ino, id.st_ino);
    EXPECT_EQ(full.st_mode & S_IFMT, id.st_mode);
    ::close(fd);
  }
  struct stat none;
  EXPECT_EQ(-1, IdentityOf(-1, &none));
  EXPECT_EQ(EBADF, errno);
  ::unlink(file.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace tamblo
