// The Win32 host: "\" paths with drives, the wide API throughout, UTF-8 towards the core.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/registry_settings.h"
#include "platform/temporary.h"
#include "platform/win32/dir_handles.h"
#include "platform/win32/errors.h"
#include "platform/win32/nt_file.h"
#include "platform/win32/utf.h"
#include "platform/win32/win32_registry.h"

namespace tamblo {
namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01, both UTC.
constexpr int64_t kEpochDifference = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset(HANDLE h) {
    if (ok()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

int64_t SecondsSince1970(const FILETIME& ft) {
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  const int64_t d = ticks - kEpochDifference;
  // Rounded down, so a time before 1970 does not move forward to the next second.
  return d >= 0 ? d / kTicksPerSecond : -((-d + kTicksPerSecond - 1) / kTicksPerSecond);
}

uint64_t Size64(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// The attribute bits the core knows: a reparse point that leads to a folder is a folder, and
// says that it may lead elsewhere.
uint32_t CoreAttributes(DWORD a) {
  return a & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrReparsePoint);
}

bool IsRoot(const std::wstring& p) {
  return p.size() == 3 && p[1] == L':' && (p[2] == L'\\' || p[2] == L'/');
}

// No final backslash unless the path is a root such as C:\.
std::wstring WithoutFinalSeparator(std::wstring p) {
  while (p.size() > 1 && p.back() == L'\\' && !IsRoot(p)) p.pop_back();
  return p;
}

// A path from a call that gives its length when the buffer holds it, else the size it needs.
template <typename Call>
std::wstring GrowingPath(Call call) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = call(&buf[0], static_cast<DWORD>(buf.size()));
    if (n == 0) ThrowLastError();
    const bool fits = n < buf.size();
    buf.resize(n);
    if (fits) return buf;
  }
}

// Windows refuses to write or delete a read-only file; Wine run as root would not, as the
// Unix permissions that hold the attribute do not bind root. Asked first, the answer is the
// same on both.
void RefuseReadOnly(const std::wstring& api_path) {
  const DWORD a = ::GetFileAttributesW(api_path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) &&
      !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    ThrowWin32(ERROR_ACCESS_DENIED);
  }
}

class Win32Input : public InputFile {
 public:
  explicit Win32Input(HANDLE h) : h_(h) {}
  /// With the facts read when it was opened.
  Win32Input(HANDLE h, const FileFacts& facts) : h_(h), facts_(facts), known_(true) {}
  FileFacts Facts() override {
    if (known_) return facts_;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h_.get(), &info)) ThrowLastError();
    return FileFacts{Size64(info.nFileSizeHigh, info.nFileSizeLow),
                     SecondsSince1970(info.ftLastWriteTime)};
  }
  bool ReadAt(uint64_t offset, size_t count, char* out) override {
    std::vector<char> buf(count);
    size_t done = 0;
    while (done < count) {
      const uint64_t at = offset + done;
      OVERLAPPED ov{};
      ov.Offset = static_cast<DWORD>(at);
      ov.OffsetHigh = static_cast<DWORD>(at >> 32);
      const size_t left = count - done;
      const DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      DWORD got = 0;
      // Past the end ReadFile fails with ERROR_HANDLE_EOF; either way the read is short.
      if (!::ReadFile(h_.get(), buf.data() + done, want, &got, &ov) || got == 0) return false;
      done += got;
    }
    std::copy(buf.begin(), buf.end(), out);
    return true;
  }

 private:
  Handle h_;
  FileFacts facts_;
  bool known_ = false;
};

// The folder part of a wide path, with its separator, and the last name.
void Split(const std::wstring& path, std::wstring& dir, std::wstring& name) {
  const size_t sep = path.find_last_of(L"\\/");
  dir = sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1);
  name = sep == std::wstring::npos ? path : path.substr(sep + 1);
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes a replaced file's name keeps: those the user gave it.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A file written into a new hidden temporary beside its target, which Close renames over the
// target's name; dropped before that, the temporary goes and the target stays as it was.
class Win32Writer : public OutputFile {
 public:
  void Write(std::string_view bytes) override {
    if (h_ == INVALID_HANDLE_VALUE) ThrowWin32(ERROR_INVALID_HANDLE);
    size_t done = 0;
    while (done < bytes.size()) {
      const size_t left = bytes.size() - done;
      const DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      DWORD wrote = 0;
      if (!::WriteFile(h_, bytes.data() + done, want, &wrote, nullptr)) ThrowLastError();
      // A write that stores nothing and reports no error: the medium is full.
      if (wrote == 0) ThrowWin32(ERROR_DISK_FULL);
      done += wrote;
    }
  }

  /// The time of last change the file is to keep (a copy keeps its source's).
  void KeepTime(const FILETIME& t) {
    if (h_ != INVALID_HANDLE_VALUE) ::SetFileTime(h_, nullptr, nullptr, &t);
  }

 protected:
  static std::wstring NextTemporary(const std::wstring& name) {
    static LONG serial = 0;
    return ToWide(TemporaryName(ToUtf8(name), ::GetCurrentProcessId(),
                                static_cast<uint64_t>(::InterlockedIncrement(&serial))));
  }

  HANDLE h_ = INVALID_HANDLE_VALUE;
  DWORD keep_ = 0;
};

// Written by path, where no folder handle of the walk holds the target's folder.
class Win32Output : public Win32Writer {
 public:
  explicit Win32Output(const std::string& path) {
    const std::wstring wide = ToWide(path);
    target_ = ApiPathWide(wide);
    const DWORD old = ::GetFileAttributesW(target_.c_str());
    if (old != INVALID_FILE_ATTRIBUTES) {
      // A folder at the name, or a file that may not be replaced, fails before anything is
      // written, as writing over it would have.
      if ((old & FILE_ATTRIBUTE_DIRECTORY) && !(old & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ThrowWin32(ERROR_ACCESS_DENIED);
      }
      RefuseReadOnly(target_);
      if (!(old & FILE_ATTRIBUTE_REPARSE_POINT)) {
        Handle probe(::CreateFileW(target_.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!probe.ok()) ThrowLastError();
        keep_ = old & kKeptAttributes;
      }
    }
    Split(wide, dir_, name_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = ApiPathWide(dir_ + NextTemporary(name_));
      HANDLE h = ::CreateFileW(temp_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        h_ = h;
        return;
      }
      const DWORD err = ::GetLastError();
      if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) ThrowWin32(err);
    }
    ThrowWin32(ERROR_FILE_EXISTS);
  }
  ~Win32Output() override { Discard(); }

  void Close() override {
    if (h_ == INVALID_HANDLE_VALUE) ThrowWin32(ERROR_INVALID_HANDLE);
    DWORD err = SetAttributes(h_, keep_ ? keep_ : FILE_ATTRIBUTE_NORMAL);
    // Renamed through the handle it was written by, which shares with no one, as in a folder
    // of the walk: no other run's clean-up can take it before it has its name.
    Handle folder(::CreateFileW(ApiPathWide(dir_.empty() ? std::wstring(L".\\") : dir_).c_str(),
                                FILE_TRAVERSE | FILE_LIST_DIRECTORY, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (err == 0 && !folder.ok()) err = ::GetLastError();
    if (err == 0) err = RenameInto(h_, folder.get(), name_);
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (err != 0) {
      DeleteOnClose(h);
      ::CloseHandle(h);
      ThrowWin32(err);
    }
    if (!::CloseHandle(h)) ThrowLastError();
  }

 private:
  void Discard() {
    if (h_ == INVALID_HANDLE_VALUE) return;
    DeleteOnClose(h_);
    ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

  std::wstring target_, temp_, dir_, name_;
};

// A new handle of the target's folder, checked to be the folder the walk knows: 0, or the
// error code of one that is not there.
using ReachFolder = std::function<DWORD(HANDLE*)>;

// Written in a folder of the walk, by name through that folder's handle: the temporary is made
// in the folder listed, and renamed into place there, whatever has become of its path.
class Win32OutputAt : public Win32Writer {
 public:
  Win32OutputAt(ReachFolder reach, const std::wstring& name)
      : reach_(std::move(reach)), name_(name) {
    Handle folder(Reach());
    // What stands at the name, as the folder lists it: a link there is replaced as a name.
    std::vector<NtEntry> there;
    if (!ListHandle(folder.get(), &name_, there)) ThrowWin32(ERROR_PATH_NOT_FOUND);
    if (!there.empty()) {
      // A folder at the name, or a file that may not be replaced, fails before anything is
      // written, as writing over it would have.
      DWORD old = there[0].attributes;
      if ((old & FILE_ATTRIBUTE_DIRECTORY) && !(old & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ThrowWin32(ERROR_ACCESS_DENIED);
      }
      if (!(old & FILE_ATTRIBUTE_REPARSE_POINT)) {
        HANDLE probe = nullptr;
        if (const DWORD err = OpenAt(folder.get(), name_, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                     kNtOpen, kNtNonDirectory | kNtOwnReparsePoint, 0, &probe)) {
          ThrowWin32(err);
        }
        // The file's own attributes, where it has them (Wine gives a pipe none).
        uint64_t index = 0;
        DWORD own = 0;
        if (IndexAndAttributes(probe, &index, &own) == 0) old = own;
        ::CloseHandle(probe);
        keep_ = old & kKeptAttributes;
      }
      // Wine run as root would replace a read-only file: asked first, the answer is the same
      // as on Windows.
      if ((old & FILE_ATTRIBUTE_READONLY) && !(old & FILE_ATTRIBUTE_DIRECTORY)) {
        ThrowWin32(ERROR_ACCESS_DENIED);
      }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = NextTemporary(name_);
      HANDLE h = nullptr;
      const DWORD err = OpenAt(folder.get(), temp_, GENERIC_WRITE | DELETE, 0, kNtCreate,
                               kNtNonDirectory, FILE_ATTRIBUTE_HIDDEN, &h);
      if (err == 0) {
        h_ = h;
        return;
      }
      if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) ThrowWin32(err);
    }
    ThrowWin32(ERROR_FILE_EXISTS);
  }
  ~Win32OutputAt() override {
    if (h_ == INVALID_HANDLE_VALUE) return;
    DeleteOnClose(h_);
    ::CloseHandle(h_);
  }

  void Close() override {
    if (h_ == INVALID_HANDLE_VALUE) ThrowWin32(ERROR_INVALID_HANDLE);
    DWORD err = SetAttributes(h_, keep_ ? keep_ : FILE_ATTRIBUTE_NORMAL);
    // The folder checked before the temporary takes its name: refused, it goes by its handle.
    HANDLE folder = nullptr;
    if (err == 0) err = reach_(&folder);
    Handle held_folder(folder);
    // Renamed through the handle it was written by, which shares with no one: until it has its
    // name, no other run's clean-up (on this machine or on another one of a share) can open it
    // to take it away.
    if (err == 0) err = RenameInto(h_, folder, name_);
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (err != 0) {
      DeleteOnClose(h);
      ::CloseHandle(h);
      ThrowWin32(err);
    }
    if (!::CloseHandle(h)) ThrowLastError();
  }

 private:
  HANDLE Reach() {
    HANDLE folder = nullptr;
    if (const DWORD err = reach_(&folder)) ThrowWin32(err);
    return folder;
  }

  ReachFolder reach_;
  std::wstring name_, temp_;
};

class Win32Host : public Host {
 public:
  PathStyle style() const override { return PathStyle::Windows(); }
  bool ConcurrentReads() const override { return true; }

  bool OnNetworkShare(const std::string& dir) override {
    // The volume the folder lies on: a mapped drive or a \\server\share path.
    wchar_t root[MAX_PATH + 1];
    if (!GetVolumePathNameW(ToWide(dir).c_str(), root, MAX_PATH + 1)) return false;
    return GetDriveTypeW(root) == DRIVE_REMOTE;
  }

  void Anchor(const std::string& root) override {
    table_.Anchor(root.empty() ? std::wstring() : Key(root));
  }

  bool ListDirectory(const std::string& dir, DirListing& out) override {
    out.entries.clear();
    out.identity = DirIdentity{};
    const DirHandles::Held held = table_.Folder(Key(dir));
    if (held.anchored()) return ListHeld(held, out);
    std::wstring wdir = ToWide(dir);
    const bool ends_in_separator = !wdir.empty() && (wdir.back() == L'\\' || wdir.back() == L'/');
    const std::wstring pattern = ApiPathWide(wdir + (ends_in_separator ? L"*" : L"\\*"));

    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_INVALID_PARAMETER) {
      // Systems before Windows 7 know neither the basic level nor the large fetch.
      find = ::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &fd,
                                FindExSearchNameMatch, nullptr, 0);
    }
    if (find == INVALID_HANDLE_VALUE) {
      // An empty drive root has not even "." and ".." to give: listed, with nothing in it.
      if (::GetLastError() != ERROR_FILE_NOT_FOUND || !DirectoryExists(dir)) return false;
      out.identity = IdentityOf(wdir);
      return true;
    }
    for (;;) {
      const wchar_t* name = fd.cFileName;
      if (!(name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)))) {
        out.entries.push_back(DirEntry{ToUtf8(name), CoreAttributes(fd.dwFileAttributes)});
      }
      if (!::FindNextFileW(find, &fd)) break;
    }
    const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(find);
    if (!complete) {
      // A listing broken off halfway is no listing: nothing half of a directory is indexed.
      out.entries.clear();
      return false;
    }
    out.identity = IdentityOf(wdir);
    return true;
  }

  uint32_t Attributes(const std::string& path) override {
    const InFolder at = Locate(path);
    if (at.anchored()) {
      NtEntry e;
      return EntryOf(at, &e) ? CoreAttributes(e.attributes) : kInvalidAttributes;
    }
    const DWORD a = ::GetFileAttributesW(ApiPath(path).c_str());
    return a == INVALID_FILE_ATTRIBUTES ? kInvalidAttributes : CoreAttributes(a);
  }

  FileFacts Facts(const std::string& path) override {
    const InFolder at = Locate(path);
    if (at.anchored()) {
      // As the name's own facts are read by path: a link's, not those of what it leads to.
      Handle h(OpenIn(at, FILE_READ_ATTRIBUTES, kShareAll, kNtOwnReparsePoint | kNtBackupIntent));
      uint64_t size = 0;
      FILETIME mtime{};
      DWORD attributes = 0;
      if (const DWORD err = SizeTimeAttributes(h.get(), &size, &mtime, &attributes)) {
        ThrowWin32(err);
      }
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) size = 0;
      return FileFacts{size, SecondsSince1970(mtime)};
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(ApiPath(path).c_str(), GetFileExInfoStandard, &data)) {
      ThrowLastError();
    }
    return FileFacts{Size64(data.nFileSizeHigh, data.nFileSizeLow),
                     SecondsSince1970(data.ftLastWriteTime)};
  }

  std::unique_ptr<InputFile> OpenRead(const std::string& path) override {
    const InFolder at = Locate(path);
    if (at.anchored()) {
      return std::make_unique<Win32Input>(OpenIn(at, GENERIC_READ, kShareAll, kNtNonDirectory));
    }
    HANDLE h = ::CreateFileW(ApiPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) ThrowLastError();
    return std::make_unique<Win32Input>(h);
  }

  std::unique_ptr<OutputFile> Create(const std::string& path) override {
    InFolder at = Locate(path);
    if (at.anchored()) return std::make_unique<Win32OutputAt>(ReachOf(at), at.name);
    return std::make_unique<Win32Output>(path);
  }

  std::unique_ptr<InputFile> OpenToCompare(const std::string& path) override {
    const InFolder at = Locate(path);
    if (!at.anchored()) return ComparedByPath(path);
    if (!at.folder.handle()) return nullptr;
    // Where the temporary could not be made, or the file could not be replaced (read-only, or
    // held open by another program), the page is written as always, so that the error is the
    // one that writing gives, at the same point of the run.
    HANDLE adding = nullptr;
    if (ReopenFolder(at.folder.handle(), FILE_ADD_FILE, &adding) != 0) return nullptr;
    ::CloseHandle(adding);
    HANDLE h = nullptr;
    if (OpenAt(at.folder.handle(), at.name, GENERIC_READ | DELETE, kShareAll, kNtOpen,
               kNtNonDirectory | kNtOwnReparsePoint, 0, &h) != 0) {
      return nullptr;
    }
    return Compared(h);
  }

  void Delete(const std::string& path) override {
    const InFolder at = Locate(path);
    if (at.anchored()) {
      const Handle folder(FreshIn(at));
      HANDLE file = nullptr;
      if (const DWORD err = OpenAt(folder.get(), at.name, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                   kNtOpen, kNtNonDirectory | kNtOwnReparsePoint, 0, &file)) {
        ThrowWin32(err);
      }
      Handle h(file);
      uint64_t index = 0;
      DWORD attributes = 0;
      DWORD err = IndexAndAttributes(h.get(), &index, &attributes);
      if (err == 0 && (attributes & FILE_ATTRIBUTE_READONLY)) err = ERROR_ACCESS_DENIED;
      if (err == 0) err = DeleteOnClose(h.get());
      if (err) ThrowWin32(err);
      return;
    }
    const std::wstring wpath = ApiPath(path);
    RefuseReadOnly(wpath);
    if (!::DeleteFileW(wpath.c_str())) ThrowLastError();
  }

  void Copy(const std::string& from, const std::string& to) override {
    const InFolder source = Locate(from);
    Handle in(source.anchored()
                  ? OpenIn(source, GENERIC_READ, kShareAll, kNtNonDirectory | kNtSequential)
                  : ::CreateFileW(ApiPath(from).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.ok()) ThrowLastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(in.get(), &info)) ThrowLastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ThrowWin32(ERROR_ACCESS_DENIED);
    InFolder target = Locate(to);
    std::unique_ptr<Win32Writer> out;
    if (target.anchored()) {
      out = std::make_unique<Win32OutputAt>(ReachOf(target), target.name);
    } else {
      out = std::make_unique<Win32Output>(to);
    }
    std::string buf(1 << 16, '\0');
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(in.get(), &buf[0], static_cast<DWORD>(buf.size()), &got, nullptr)) {
        ThrowLastError();
      }
      if (got == 0) break;
      out->Write(std::string_view(buf.data(), got));
    }
    out->KeepTime(info.ftLastWriteTime);  // as a copy made by the system keeps it
    // Read whole; closed before the copy takes the name, which may be its own.
    ::CloseHandle(in.release());
    out->Close();
  }

  void RemoveStaleTemporary(const std::string& dir, const std::string& name,
                            const std::string& target_name) override {
    uint64_t process = 0;
    if (!IsTemporaryOf(name, target_name, &process)) return;
    HANDLE d = nullptr;
    std::wstring wname;
    if (!FolderOf(JoinPath(style(), dir, name), &d, &wname)) return;
    const Handle folder(d);
    // Taken only when it can be opened for deleting with no sharing: a run writes its
    // temporary through a handle that shares with no one until it has its name, so one that
    // a live run holds, on this machine or on another one of a share, whatever its process
    // number, is refused. A link is opened as itself, and left.
    HANDLE h = nullptr;
    if (OpenAt(folder.get(), wname, DELETE | FILE_READ_ATTRIBUTES, 0, kNtOpen,
               kNtNonDirectory | kNtOwnReparsePoint, 0, &h) != 0) {
      return;
    }
    uint64_t index = 0;
    DWORD attributes = 0;
    if (IndexAndAttributes(h, &index, &attributes) == 0 &&
        !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      DeleteOnClose(h);
    }
    ::CloseHandle(h);
  }

  std::string RealPath(const std::string& path) override {
    Handle h(::CreateFileW(ApiPath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) return std::string();
    // Of the folder opened, once: where a listing saw the folder at `path`, the answer is of
    // that folder, not of one put in its place meanwhile.
    uint64_t index = 0;
    DWORD attributes = 0;
    if (IndexAndAttributes(h.get(), &index, &attributes) != 0 ||
        table_.Differs(Key(path), index)) {
      return std::string();
    }
    std::wstring real;
    try {
      real = GrowingPath([&h](wchar_t* buf, DWORD size) {
        return ::GetFinalPathNameByHandleW(h.get(), buf, size,
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      });
    } catch (const RuntimeError&) {
      return std::string();
    }
    if (UnderWine() && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !NamesHandle(ApiPathWide(PlainPathWide(real)), h.get())) {
      return std::string();
    }
    return ToUtf8(WithoutFinalSeparator(PlainPathWide(real)));
  }

  bool IsLink(const std::string& path) override {
    const InFolder at = Locate(path);
    if (at.anchored()) {
      NtEntry e;
      return EntryOf(at, &e) && (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    const std::wstring w = ToWide(path);
    const DWORD a = ::GetFileAttributesW(ApiPathWide(WithoutFinalSeparator(w)).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
  }

  bool DirectoryExists(const std::string& path) override {
    const InFolder at = Locate(path);
    if (at.anchored()) {
      NtEntry e;
      return EntryOf(at, &e) && (e.attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    const DWORD a = ::GetFileAttributesW(ApiPath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }

  void MakeDirectory(const std::string& path) override {
    const InFolder at = Locate(path);
    if (at.anchored()) {
      // The run's own folder: its files go into the folder made here, and through no link.
      const Handle folder(FreshIn(at));
      HANDLE made = nullptr;
      if (const DWORD err = OpenAt(folder.get(), at.name,
                                   FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                   kShareAll, kNtCreate, kNtDirectory | kNtBackupIntent, 0, &made)) {
        ThrowWin32(err);
      }
      table_.Made(at.folder, at.name, made);
      return;
    }
    if (!::CreateDirectoryW(ApiPath(path).c_str(), nullptr)) ThrowLastError();
  }

  std::string AbsolutePath(const std::string& path) override {
    // GetFullPathNameW would drop a final dot or blank of the last name ("R.E.M." becoming
    // "R.E.M"): it only gives the folder that a relative path starts from.
    std::wstring w = ToWide(path);
    if (!IsFullPathWide(w)) {
      const bool on_drive = w.size() >= 2 && w[1] == L':';
      const bool from_root = !on_drive && !w.empty() && (w[0] == L'\\' || w[0] == L'/');
      const std::wstring start = on_drive ? w.substr(0, 2) : from_root ? L"\\" : L".";
      const std::wstring base = GrowingPath([&start](wchar_t* buf, DWORD size) {
        return ::GetFullPathNameW(start.c_str(), size, buf, nullptr);
      });
      w = base + L"\\" + w.substr(on_drive ? 2 : from_root ? 1 : 0);
    }
    return ToUtf8(WithoutFinalSeparator(PlainPathWide(ApiPathWide(w))));
  }

  std::string CurrentDirectory() override {
    return ToUtf8(WithoutFinalSeparator(
        GrowingPath([](wchar_t* buf, DWORD size) { return ::GetCurrentDirectoryW(size, buf); })));
  }

  std::string ProgramFolder() override {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = ::GetModuleFileNameW(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
      if (n == 0) return WithTrailingSeparator(style(), CurrentDirectory());
      if (n < buf.size()) {
        buf.resize(n);
        break;
      }
      buf.resize(buf.size() * 2);  // cut off: try again with room to spare
    }
    return ToUtf8(buf.substr(0, buf.find_last_of(L'\\') + 1));
  }

  LocalTime ToLocalTime(int64_t mtime) override {
    // FILETIME starts in 1601; earlier times are shown as its first second.
    int64_t ticks = mtime * kTicksPerSecond + kEpochDifference;
    if (ticks < 0) ticks = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    SYSTEMTIME utc, local;
    if (!::FileTimeToSystemTime(&ft, &utc)) return LocalTime{};
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    return LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute};
  }

  std::string ThousandsSeparator() override {
    wchar_t buf[8] = {0};
    const int n = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, 8);
    const std::string s = n > 0 ? ToUtf8(buf) : std::string();
    return s.empty() ? "." : s;
  }

  SettingsStore& settings() override {
    if (!settings_) {
      registry_ = MakeWin32Registry();
      settings_ = std::make_unique<RegistrySettings>(*registry_, kSettingsKey);
    }
    return *settings_;
  }

 private:
  // A path split into its folder, held open where it lies in the run's tree, and its last name.
  struct InFolder {
    DirHandles::Held folder;
    std::wstring folder_key;
    std::wstring name;
    bool anchored() const { return folder.anchored(); }
  };

  // The form a folder is known by: the long-path form, no final separator.
  static std::wstring Key(const std::string& path) {
    std::wstring k = ApiPathWide(ToWide(path));
    while (k.size() > 1 && (k.back() == L'\\' || k.back() == L'/')) k.pop_back();
    return k;
  }

  // A path without a folder, or naming a root, is taken as it stands.
  InFolder Locate(const std::string& path) {
    InFolder at;
    const std::wstring key = Key(path);
    const size_t sep = key.find_last_of(L'\\');
    if (sep == std::wstring::npos || sep + 1 >= key.size() || !IsFullPathWide(key)) return at;
    at.name = key.substr(sep + 1);
    if (at.name == L"." || at.name == L"..") return InFolder{};
    at.folder_key = key.substr(0, sep);
    at.folder = table_.Folder(at.folder_key);
    return at;
  }

  // The older file opened as `h`, for comparing: only a plain file of its own, not a link
  // (Windows opens the link itself; Wine cannot tell a link to a file from that file), and not
  // read-only.
  static std::unique_ptr<InputFile> Compared(HANDLE h) {
    uint64_t size = 0;
    FILETIME mtime{};
    DWORD attributes = 0;
    if (SizeTimeAttributes(h, &size, &mtime, &attributes) != 0 ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                       FILE_ATTRIBUTE_READONLY))) {
      ::CloseHandle(h);
      return nullptr;
    }
    return std::make_unique<Win32Input>(h, FileFacts{size, SecondsSince1970(mtime)});
  }

  static std::unique_ptr<InputFile> ComparedByPath(const std::string& path) {
    std::wstring dir, name;
    Split(ToWide(path), dir, name);
    if (dir.empty() || name.empty()) return nullptr;
    Handle folder(::CreateFileW(ApiPathWide(dir).c_str(), FILE_ADD_FILE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.ok()) return nullptr;
    HANDLE h = nullptr;
    if (OpenAt(folder.get(), name, GENERIC_READ | DELETE, kShareAll, kNtOpen,
               kNtNonDirectory | kNtOwnReparsePoint, 0, &h) != 0) {
      return nullptr;
    }
    return Compared(h);
  }

  // A new handle of the folder that `path` lies in, checked where the walk holds it, and the
  // last name of `path`; false when there is none.
  bool FolderOf(const std::string& path, HANDLE* folder, std::wstring* name) {
    *folder = nullptr;
    const InFolder at = Locate(path);
    if (at.anchored()) {
      *name = at.name;
      return table_.Fresh(at.folder, folder) == 0;
    }
    std::wstring dir;
    Split(ToWide(path), dir, *name);
    if (dir.empty() || name->empty()) return false;
    HANDLE h = ::CreateFileW(ApiPathWide(dir).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE |
                             FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    *folder = h;
    return true;
  }

  // Opens the file `at` names through its folder's handle; throws the error of a folder that
  // is not the one the walk knows, or of the file.
  static HANDLE OpenIn(const InFolder& at, ACCESS_MASK access, ULONG share, ULONG options) {
    if (!at.folder.handle()) ThrowWin32(at.folder.error());
    HANDLE h = nullptr;
    if (const DWORD err = OpenAt(at.folder.handle(), at.name, access, share, kNtOpen, options, 0, &h)) {
      ThrowWin32(err);
    }
    return h;
  }

  // A new handle of the folder of `at`, checked to be the one the walk knows: what changes a
  // folder goes through its name as listed, not into a folder moved elsewhere since.
  HANDLE FreshIn(const InFolder& at) {
    HANDLE h = nullptr;
    if (const DWORD err = table_.Fresh(at.folder, &h)) ThrowWin32(err);
    return h;
  }

  // The entry of the name `at` names, as its folder lists it now; false when there is none.
  bool EntryOf(const InFolder& at, NtEntry* entry) {
    HANDLE h = nullptr;
    if (table_.Fresh(at.folder, &h) != 0) return false;
    Handle fresh(h);
    std::vector<NtEntry> found;
    if (!ListHandle(fresh.get(), &at.name, found) || found.size() != 1) return false;
    *entry = std::move(found[0]);
    return true;
  }

  // How a file written in the folder of `at` reaches that folder again, checked.
  ReachFolder ReachOf(const InFolder& at) {
    const std::wstring key = at.folder_key;
    return [this, key](HANDLE* out) {
      const DirHandles::Held held = table_.Folder(key);
      if (!held.handle()) return held.error() ? held.error() : DWORD{ERROR_PATH_NOT_FOUND};
      return table_.Fresh(held, out);
    };
  }

  // Lists the held folder through a handle of its own, and remembers its folders as listed.
  bool ListHeld(const DirHandles::Held& held, DirListing& out) {
    if (held.error() == ERROR_NOT_ENOUGH_MEMORY || held.error() == ERROR_OUTOFMEMORY) {
      throw std::bad_alloc();
    }
    HANDLE h = nullptr;
    if (!held.handle() || table_.Fresh(held, &h) != 0) return false;
    Handle fresh(h);
    std::vector<NtEntry> entries;
    // A listing broken off halfway is no listing: nothing half of a directory is indexed.
    if (!ListHandle(fresh.get(), nullptr, entries)) return false;
    out.identity = IdentityOfHandle(fresh.get());
    // A folder link is known by the folder it leads to now, as the walk judges it by that:
    // followed later, it must lead there still.
    for (NtEntry& e : entries) {
      const DWORD link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
      if ((e.attributes & link) != link) continue;
      HANDLE target = nullptr;
      e.index = 0;
      if (OpenAt(fresh.get(), e.name, FILE_READ_ATTRIBUTES, kShareAll, kNtOpen,
                 kNtDirectory | kNtBackupIntent, 0, &target) == 0) {
        DWORD attributes = 0;
        if (IndexAndAttributes(target, &e.index, &attributes) != 0) e.index = 0;
        ::CloseHandle(target);
      }
    }
    out.entries.reserve(entries.size());
    for (const NtEntry& e : entries) {
      out.entries.push_back(DirEntry{ToUtf8(e.name), CoreAttributes(e.attributes)});
    }
    table_.Saw(held, entries);
    return true;
  }

  // Whether the folder open as `h` lies at `path`. Wine works out the path of a handle from
  // names after it has opened it, so that a link changed in between makes the path name
  // another folder: going up, each folder at the path must be, by its index, the one that the
  // kernel gives as the ".." of the folder below it.
  static bool NamesHandle(std::wstring path, HANDLE h) {
    while (path.size() > 1 && path.back() == L'\\') path.pop_back();
    HANDLE listed = nullptr;
    if (ReopenFolder(h, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, &listed) != 0) return false;
    Handle below(listed);
    HANDLE current = below.get();
    for (;;) {
      uint64_t parent = 0;
      if (ParentIndex(current, &parent) != 0) return false;
      const size_t sep = path.find_last_of(L'\\');
      if (parent == 0 || sep == std::wstring::npos || sep < 4) return true;  // a root
      // A share's root ("\\?\UNC\server\share") is the last that can be opened.
      if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0 &&
          std::count(path.begin(), path.end(), L'\\') <= 5) {
        return true;
      }
      path.erase(sep);
      Handle up(::CreateFileW((path + L"\\").c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr));
      uint64_t index = 0;
      DWORD attributes = 0;
      if (!up.ok() || IndexAndAttributes(up.get(), &index, &attributes) != 0 || index != parent) {
        return false;
      }
      // A drive's root ("\\?\Z:") is the last: its ".." is itself.
      if (path.size() <= 6 && path.find(L':') != std::wstring::npos) return true;
      below.reset(up.release());
      current = below.get();
    }
  }

  static DirIdentity IdentityOfHandle(HANDLE h) {
    DirIdentity id;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(h, &info)) {
      id.volume = info.dwVolumeSerialNumber;
      id.file = Size64(info.nFileIndexHigh, info.nFileIndexLow);
      id.valid = true;
    }
    return id;
  }

  // The volume and file index of a directory, so a walk that comes back to it through a
  // junction or a link sees that it has been there.
  static DirIdentity IdentityOf(const std::wstring& dir) {
    Handle h(::CreateFileW(ApiPathWide(dir).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h.ok() ? IdentityOfHandle(h.get()) : DirIdentity{};
  }

  std::unique_ptr<Registry> registry_;
  std::unique_ptr<SettingsStore> settings_;  // over registry_
  DirHandles table_;
};

}  // namespace

std::unique_ptr<Host> MakeSystemHost() { return std::make_unique<Win32Host>(); }

}  // namespace tamblo
