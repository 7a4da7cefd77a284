/*
 * Console output goes straight to descriptors 1 and 2, unbuffered.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

namespace tamblo {

bool IsTerminal(Stream s) { return ::isatty(s == Stream::kOut ? 1 : 2) == 1; }

void WriteText(Stream s, const std::string& utf8) {
  const int fd = s == Stream::kOut ? 1 : 2;
  size_t done = 0;
  while (done < utf8.size()) {
    const ssize_t n = ::write(fd, utf8.data() + done, utf8.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // After a short write the loop goes on from `done`; a failure other than EINTR ends the
    // output.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool SystemLanguageIsGerman() { return false; }

}  // namespace tamblo
