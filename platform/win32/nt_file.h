// Files reached through the handle of the folder they lie in (the native API's relative
// names): what a name in that folder leads to cannot be changed by renaming a folder above it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tamblo {

/// Options of OpenAt, with the native API's values.
constexpr ULONG kNtDirectory = 0x1;       // only a folder
constexpr ULONG kNtNonDirectory = 0x40;   // anything but a folder
constexpr ULONG kNtSequential = 0x4;      // read from start to end
constexpr ULONG kNtBackupIntent = 0x4000;  // as FILE_FLAG_BACKUP_SEMANTICS
constexpr ULONG kNtOwnReparsePoint = 0x200000;  // a link itself, not what it leads to
/// Dispositions of OpenAt.
constexpr ULONG kNtOpen = 1;
constexpr ULONG kNtCreate = 2;

/// Opens `name` (one name, no separator) in the folder `folder`, synchronously. 0, or the
/// Windows error code of the failure.
DWORD OpenAt(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
             ULONG disposition, ULONG options, ULONG attributes, HANDLE* out);

/// What the volume says of an open file: its file index and attributes. 0, or the error code.
DWORD IndexAndAttributes(HANDLE h, uint64_t* index, DWORD* attributes);

/// Size, time of last change and attributes of an open file. 0, or the error code.
DWORD SizeTimeAttributes(HANDLE h, uint64_t* size, FILETIME* mtime, DWORD* attributes);

/// Sets the attributes of an open file (0 keeps them). 0, or the error code.
DWORD SetAttributes(HANDLE h, DWORD attributes);

/// Gives the open file `h` the name `name` in `folder`, replacing a file there. 0, or the
/// error code.
DWORD RenameInto(HANDLE h, HANDLE folder, const std::wstring& name);

/// Deletes the open file `h` (opened with DELETE) once its last handle is closed.
DWORD DeleteOnClose(HANDLE h);

struct NtEntry {
  std::wstring name;
  DWORD attributes = 0;
  uint64_t index = 0;  ///< 0 where the volume gives none
};

/// The entries of the folder opened as `dir` (a handle not listed from before), without "."
/// and "..", in the volume's order; with `only`, just the entry of that name. False when the
/// listing broke off; an empty folder or a name not there lists nothing.
bool ListHandle(HANDLE dir, const std::wstring* only, std::vector<NtEntry>& out);

/// The file index of the folder that the open folder `dir` lies in, as the volume gives its
/// ".." entry (0 where it gives none). `dir` must not have been listed from. 0, or the error code.
DWORD ParentIndex(HANDLE dir, uint64_t* index);

/// The open folder `dir` opened anew with `access` (an empty name relative to it, which Wine
/// takes as the folder itself). 0, or the error code.
DWORD ReopenFolder(HANDLE dir, ACCESS_MASK access, HANDLE* out);

/// Whether this runs under Wine, which opens what a link leads to whatever it is asked.
bool UnderWine();

}  // namespace tamblo
