// Files that were only read, closed off the reader's path. On a network share a close waits
// for the server's answer (a FUSE file system's FLUSH, an SMB CLOSE, an NFSv4 CLOSE): one round
// trip for every tag read, which the reader need not wait for, since nothing it reads depends
// on it and a read-only close has no error worth telling.
#pragma once

#include <cstddef>

namespace tamblo {

/// Closes `fd` on a thread of its own; at once when as many as SetMostClosingAside allows
/// wait already, or no thread can start.
void CloseAside(int fd);

/// The descriptors handed over at most, waiting or being closed (0: each is closed at once).
void SetMostClosingAside(size_t most);

/// Returns once every descriptor handed over is closed.
void FinishClosingAside();

}  // namespace tamblo
