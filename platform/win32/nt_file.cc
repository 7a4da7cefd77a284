/*
 * Wraps native NT calls so that files and folders are opened, queried, changed, renamed and listed
 * through handles instead of full paths. OpenAt resolves one name against a folder handle, and the
 * handle it hands back feeds the query, attribute, rename and delete functions or, for a folder,
 * ListHandle and ParentIndex. Those two use up a handle's fresh listing state, and ReopenFolder
 * can supply a new handle on the same folder. Statuses come back as Windows error codes with 0 for
 * success, except from ListHandle, which answers true or false.
 */
#include "platform/win32/nt_file.h"

#include <winternl.h>

#include <cstring>

// The last three arguments are, in order, whether to return a single entry, the name to match, and
// whether to restart the listing.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID,
                                               PIO_STATUS_BLOCK, PVOID, ULONG,
                                               FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING,
                                               BOOLEAN);

namespace tamblo {
namespace {

constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);
constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005L);
constexpr NTSTATUS kInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
constexpr NTSTATUS kNotSupported = static_cast<NTSTATUS>(0xC00000BBL);
constexpr ULONG kSynchronous = 0x20;  // FILE_SYNCHRONOUS_IO_NONALERT

// NTSTATUS is signed, and warnings (0x8...) and errors (0xC...) have the top bit set, so both are
// negative and get converted; success and informational codes give 0.
DWORD ErrorOf(NTSTATUS s) { return s >= 0 ? 0 : ::RtlNtStatusToDosError(s); }

// A name as the native API takes it; false when it is too long for one.
bool Counted(const std::wstring& s, UNICODE_STRING* u) {
  // The length field is a 16-bit count of bytes: 0x7FFF characters make 65534, which fits, while
  // 0x8000 would make 65536 and wrap to 0.
  if (s.size() > 0x7FFF) return false;
  // The text is borrowed, not copied, so the string must outlive the UNICODE_STRING and stay
  // unchanged while it is in use.
  u->Buffer = const_cast<PWSTR>(s.c_str());
  u->Length = u->MaximumLength = static_cast<USHORT>(s.size() * sizeof(wchar_t));
  return true;
}

}  // namespace

DWORD OpenAt(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
             ULONG disposition, ULONG options, ULONG attributes, HANDLE* out) {
  *out = INVALID_HANDLE_VALUE;
  // A relative name of more than one step, or one that climbs, would leave the folder.
  if (name.empty() || name == L"." || name == L".." ||
      name.find_first_of(L"\\/") != std::wstring::npos) {
    return ERROR_INVALID_NAME;
  }
  UNICODE_STRING u;
  if (!Counted(name, &u)) return ERROR_FILENAME_EXCED_RANGE;
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &u, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  // Synchronous mode requires the SYNCHRONIZE right, so it is added whatever the caller asked for.
  // The other functions count on this mode: an asynchronous handle could answer STATUS_PENDING,
  // 0x103, which is positive and would pass for success while the status block on the stack was
  // still to be written.
  const NTSTATUS s = ::NtCreateFile(&h, access | SYNCHRONIZE, &oa, &io, nullptr, attributes, share,
                                    disposition, options | kSynchronous, nullptr, 0);
  if (s < 0) return ErrorOf(s);
  *out = h;
  return 0;
}

DWORD IndexAndAttributes(HANDLE h, uint64_t* index, DWORD* attributes) {
  IO_STATUS_BLOCK io{};
  FILE_INTERNAL_INFORMATION internal{};
  NTSTATUS s = ::NtQueryInformationFile(h, &io, &internal, sizeof internal,
                                        FileInternalInformation);
  if (s < 0) return ErrorOf(s);
  FILE_BASIC_INFORMATION basic{};
  s = ::NtQueryInformationFile(h, &io, &basic, sizeof basic, FileBasicInformation);
  // The outputs are written only after both queries have succeeded, so a failure leaves the
  // caller's values untouched.
  if (s < 0) return ErrorOf(s);
  *index = static_cast<uint64_t>(internal.IndexNumber.QuadPart);
  *attributes = basic.FileAttributes;
  return 0;
}

DWORD SizeTimeAttributes(HANDLE h, uint64_t* size, FILETIME* mtime, DWORD* attributes) {
  IO_STATUS_BLOCK io{};
  FILE_BASIC_INFORMATION basic{};
  NTSTATUS s = ::NtQueryInformationFile(h, &io, &basic, sizeof basic, FileBasicInformation);
  if (s < 0) return ErrorOf(s);
  FILE_STANDARD_INFORMATION standard{};
  s = ::NtQueryInformationFile(h, &io, &standard, sizeof standard, FileStandardInformation);
  if (s < 0) return ErrorOf(s);
  *size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  // FILETIME holds the same 64-bit count in two halves: 0x01DA000012345678 gives low 0x12345678
  // and high 0x01DA0000.
  mtime->dwLowDateTime = static_cast<DWORD>(basic.LastWriteTime.QuadPart);
  mtime->dwHighDateTime = static_cast<DWORD>(basic.LastWriteTime.QuadPart >> 32);
  *attributes = basic.FileAttributes;
  return 0;
}

DWORD SetAttributes(HANDLE h, DWORD attributes) {
  IO_STATUS_BLOCK io{};
  FILE_BASIC_INFORMATION basic{};  // times of 0 stay as they are
  basic.FileAttributes = attributes;
  return ErrorOf(::NtSetInformationFile(h, &io, &basic, sizeof basic, FileBasicInformation));
}

DWORD RenameInto(HANDLE h, HANDLE folder, const std::wstring& name) {
  if (name.empty() || name.find_first_of(L"\\/") != std::wstring::npos) return ERROR_INVALID_NAME;
  const size_t bytes = name.size() * sizeof(wchar_t);
  // The name follows the fixed fields in one block. The extra character keeps even a one-letter
  // name from falling short of the structure's full size: on 64-bit, 20 + 2 + 2 = 24 bytes.
  std::vector<char> buf(offsetof(FILE_RENAME_INFORMATION, FileName) + bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buf.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = folder;
  // In bytes and without the spare character: "a.txt" gives 10.
  info->FileNameLength = static_cast<ULONG>(bytes);
  std::memcpy(info->FileName, name.data(), bytes);
  IO_STATUS_BLOCK io{};
  return ErrorOf(::NtSetInformationFile(h, &io, info, static_cast<ULONG>(buf.size()),
                                        FileRenameInformation));
}

DWORD DeleteOnClose(HANDLE h) {
  IO_STATUS_BLOCK io{};
  struct {
    BOOLEAN delete_file;
  } info{TRUE};  // FILE_DISPOSITION_INFORMATION
  return ErrorOf(::NtSetInformationFile(h, &io, &info, sizeof info, FileDispositionInformation));
}

bool ListHandle(HANDLE dir, const std::wstring* only, std::vector<NtEntry>& out) {
  out.clear();
  UNICODE_STRING filter;
  if (only && !Counted(*only, &filter)) return true;  // no such name can be there
  // Aligned as the entries must be; one entry, of a name of at most 255 characters, needs
  // less than a kilobyte.
  std::vector<LONGLONG> buf((only ? 4 : 64) * 1024 / sizeof(LONGLONG));
  // A volume that keeps no file indexes (some shares) lists without them: then 0.
  bool with_index = true;
  // The flag stays true until a call has returned entries, so the retry without indexes restarts
  // the scan as well; later calls carry on where the last one stopped.
  for (bool first = true;;) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS s = ::NtQueryDirectoryFile(
        dir, nullptr, nullptr, nullptr, &io, buf.data(),
        static_cast<ULONG>(buf.size() * sizeof(LONGLONG)),
        with_index ? FileIdFullDirectoryInformation : FileFullDirectoryInformation,
        only ? TRUE : FALSE, only ? &filter : nullptr, first ? TRUE : FALSE);
    // Only the first call may change the entry layout, and the flag is then off for good, so this
    // retry happens at most once.
    if (first && with_index && (s == kInvalidInfoClass || s == kInvalidParameter || s == kNotSupported)) {
      with_index = false;
      continue;
    }
    // This status is negative too, so the normal end has to be picked out before the failure test
    // below.
    if (s == kNoMoreFiles) return true;
    // An empty drive root has not even "." and "..", and a name asked for may not be there.
    if (first && s == kNoSuchFile) return true;
    if (s < 0 || s == kBufferOverflow) {
      // Entries gathered by earlier calls are dropped, so a partial listing is not taken for a
      // whole one.
      out.clear();
      return false;
    }
    const char* p = reinterpret_cast<const char*>(buf.data());
    for (;;) {
      NtEntry entry;
      ULONG next = 0;
      if (with_index) {
        const auto* e = reinterpret_cast<const FILE_ID_FULL_DIR_INFORMATION*>(p);
        // The name has no terminator and its length is in bytes, so the character count must be
        // passed: 10 bytes make 5 characters.
        entry = NtEntry{std::wstring(e->FileName, e->FileNameLength / sizeof(wchar_t)),
                        e->FileAttributes, static_cast<uint64_t>(e->FileId.QuadPart)};
        next = e->NextEntryOffset;
      } else {
        const auto* e = reinterpret_cast<const FILE_FULL_DIR_INFORMATION*>(p);
        entry = NtEntry{std::wstring(e->FileName, e->FileNameLength / sizeof(wchar_t)),
                        e->FileAttributes, 0};
        next = e->NextEntryOffset;
      }
      if (entry.name != L"." && entry.name != L"..") out.push_back(std::move(entry));
      // The offset counts bytes from the start of the current entry, and 0 marks the last one in
      // this buffer.
      if (next == 0) break;
      p += next;
    }
    if (only) return true;
    first = false;
  }
}

DWORD ParentIndex(HANDLE dir, uint64_t* index) {
  *index = 0;
  static const std::wstring kParent = L"..";
  UNICODE_STRING filter;
  Counted(kParent, &filter);
  // LONGLONG elements give the entry its 8-byte alignment, and the added bytes leave ample room
  // for a two-character name.
  LONGLONG buf[(sizeof(FILE_ID_FULL_DIR_INFORMATION) + 16) / sizeof(LONGLONG) + 1];
  IO_STATUS_BLOCK io{};
  const NTSTATUS s = ::NtQueryDirectoryFile(dir, nullptr, nullptr, nullptr, &io, buf, sizeof buf,
                                            FileIdFullDirectoryInformation, TRUE, &filter, TRUE);
  if (s == kNoSuchFile || s == kNoMoreFiles) return 0;  // a root has none
  if (s < 0) return ErrorOf(s);
  const auto* e = reinterpret_cast<const FILE_ID_FULL_DIR_INFORMATION*>(buf);
  // The index is taken only if the entry really is the parent's; for another name the result stays
  // 0.
  if (e->FileNameLength == 2 * sizeof(wchar_t) && e->FileName[0] == L'.' && e->FileName[1] == L'.') {
    *index = static_cast<uint64_t>(e->FileId.QuadPart);
  }
  return 0;
}

DWORD ReopenFolder(HANDLE dir, ACCESS_MASK access, HANDLE* out) {
  *out = INVALID_HANDLE_VALUE;
  // The zero-length name makes the folder handle itself the thing opened. The result is a separate
  // open with its own listing position, and the caller must close it.
  UNICODE_STRING u{};
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &u, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  const NTSTATUS s = ::NtCreateFile(&h, access | SYNCHRONIZE, &oa, &io, nullptr, 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    kNtOpen, kNtDirectory | kNtBackupIntent | kSynchronous,
                                    nullptr, 0);
  if (s < 0) return ErrorOf(s);
  *out = h;
  return 0;
}

bool UnderWine() {
  // Wine's ntdll exports this function and the Windows one does not. The lookup runs once and its
  // answer is kept.
  static const bool wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

}  // namespace tamblo
