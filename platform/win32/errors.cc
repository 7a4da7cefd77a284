#include "platform/win32/errors.h"

#include <windows.h>

#include "platform/error.h"

namespace tamblo {

int ErrorNumberForWin32(uint32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return kErrFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:  // a file where a folder of the path should be
      return kErrPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    // A file that another program holds open without sharing it: like a denied right, the
    // user must close that program or choose another file, and it is what a run-time error
    // for a locked file has always said. 55 stays for a file this program has open itself.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kErrPermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kErrDiskFull;
    case ERROR_NOT_READY: return kErrDiskNotReady;
    case ERROR_INVALID_NAME: return kErrBadFileName;
    case ERROR_TOO_MANY_OPEN_FILES: return kErrTooManyFiles;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kErrFileExists;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kErrOutOfMemory;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return kErrDeviceIo;
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
      return kErrDeviceUnavailable;
    default: return kErrPathFileAccess;
  }
}

void ThrowWin32(uint32_t code) {
  RuntimeError e(ErrorNumberForWin32(code));
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) e.MarkInUse();
  throw e;
}

void ThrowLastError() { ThrowWin32(::GetLastError()); }

}  // namespace tamblo
