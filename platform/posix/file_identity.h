// What never changes of an open file: its volume, its number on it and its kind.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace tamblo {

/// fstat() for st_dev, st_ino and the kind in st_mode (S_IFMT) only, the rest of `st` left
/// zero. These never change while the file is open, so the facts the kernel holds do: a
/// share's client (FUSE, NFS, SMB) would otherwise ask the share for them anew once its
/// copy grew old or was dropped, a round trip each time. Results and errno as fstat()'s.
inline int IdentityOf(int fd, struct stat* st) {
  constexpr unsigned kWanted = STATX_TYPE | STATX_INO;
  struct statx x;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, kWanted, &x) == 0) {
    if ((x.stx_mask & kWanted) != kWanted) return ::fstat(fd, st);
    *st = {};
    st->st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
    st->st_ino = static_cast<ino_t>(x.stx_ino);
    st->st_mode = static_cast<mode_t>(x.stx_mode & S_IFMT);
    return 0;
  }
  // A kernel or a sandbox without statx: the full call.
  if (errno == ENOSYS || errno == EINVAL || errno == EPERM) return ::fstat(fd, st);
  return -1;
}

}  // namespace tamblo
