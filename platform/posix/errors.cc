/*
 * Turns the errno of a failed call into the program's own error number and throws it as a
 * RuntimeError that names the path.
 */
#include "platform/posix/errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/error.h"

namespace tamblo {

int ErrorNumberForErrno(int err, const std::string& path) {
  switch (err) {
    case ENOENT: {
      const size_t slash = path.find_last_of('/');
      // For "f.txt" or "/f.txt" the folder is the working directory or "/", taken to exist without
      // asking.
      if (slash == std::string::npos || slash == 0) return kErrFileNotFound;
      struct stat st;
      const std::string parent = path.substr(0, slash);
      // For "/a/b/c.txt" this asks about "/a/b". A link to a folder counts as a folder; a parent
      // that stat fails on for whatever reason counts as missing.
      return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kErrFileNotFound
                                                                     : kErrPathNotFound;
    }
    case ENOTDIR: return kErrPathNotFound;
    case EACCES: case EPERM: return kErrPermissionDenied;
    case ENOSPC: case EDQUOT: return kErrDiskFull;
    case EIO: return kErrDeviceIo;
    case EMFILE: case ENFILE: return kErrTooManyFiles;
    case EEXIST: return kErrFileExists;
    case ENOMEM: return kErrOutOfMemory;
    case ENXIO: case ENODEV: return kErrDeviceUnavailable;
    default: return kErrPathFileAccess;  // EROFS, EISDIR, ENAMETOOLONG, ELOOP, ...
  }
}

void ThrowErrno(int err, const std::string& path) {
  RuntimeError e(ErrorNumberForErrno(err, path));
  e.NamePath(path);
  throw e;
}

}  // namespace tamblo
