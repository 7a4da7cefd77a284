// Files closed aside: every descriptor handed over is closed, once, by the time the run asks
// for them all to be; with no room for any, each is closed before the call returns.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/posix/closer.h"

namespace tamblo {
namespace {

// Whether the reading end of the pipe whose writing end is `write_end` is closed.
bool ReaderClosed(int write_end) {
  const char byte = 'x';
  return ::write(write_end, &byte, 1) < 0 && errno == EPIPE;
}

TEST(CloserTest, EveryDescriptorHandedOverIsClosed) {
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(0, ::sigaction(SIGPIPE, &ignore, &before));
  for (const size_t most : {size_t{0}, size_t{1}, size_t{3}, size_t{256}}) {
    SCOPED_TRACE(most);
    SetMostClosingAside(most);
    std::vector<int> writers;
    for (int i = 0; i < 40; ++i) {
      int ends[2];
      ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC | O_NONBLOCK));
      writers.push_back(ends[1]);
      CloseAside(ends[0]);
      // Without room to wait in, it is closed on the spot.
      if (most == 0) {
        EXPECT_TRUE(ReaderClosed(ends[1]));
      }
    }
    FinishClosingAside();
    for (const int w : writers) {
      EXPECT_TRUE(ReaderClosed(w));
      ::close(w);
    }
  }
  SetMostClosingAside(256);
  ::sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
}  // namespace tamblo
