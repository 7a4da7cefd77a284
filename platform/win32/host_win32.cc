// The Win32 host: "\" paths with drives, the wide API throughout, UTF-8 towards the core.
#include <windows.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/registry_settings.h"
#include "platform/temporary.h"
#include "platform/threads.h"
#include "platform/win32/errors.h"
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
  FileFacts Facts() override {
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
};

bool ProcessRuns(uint64_t process) {
  if (process == ::GetCurrentProcessId()) return true;
  if (process > 0xFFFFFFFFu) return false;
  Handle h(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process)));
  if (!h.ok()) return ::GetLastError() == ERROR_ACCESS_DENIED;
  return ::WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

// The folder part of a wide path, with its separator, and the last name.
void Split(const std::wstring& path, std::wstring& dir, std::wstring& name) {
  const size_t sep = path.find_last_of(L"\\/");
  dir = sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1);
  name = sep == std::wstring::npos ? path : path.substr(sep + 1);
}

// A file written into a new hidden temporary beside its target, which Close renames over the
// target's name; dropped before that, the temporary goes and the target stays as it was.
class Win32Output : public OutputFile {
 public:
  /// `folder_check` is called before anything is made in the target's folder and again before
  /// the rename; it throws when that folder is no longer the one the walk listed.
  using FolderCheck = std::function<void()>;
  explicit Win32Output(const std::string& path, FolderCheck folder_check = nullptr)
      : check_(std::move(folder_check)) {
    if (check_) check_();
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
        Handle probe(::CreateFileW(target_.c_str(), DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!probe.ok()) ThrowLastError();
        // The attributes the user gave the file stay with its name.
        keep_ = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
      }
    }
    std::wstring dir, name;
    Split(wide, dir, name);
    static LONG serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = ApiPathWide(
          dir + ToWide(TemporaryName(ToUtf8(name), ::GetCurrentProcessId(),
                                     static_cast<uint64_t>(::InterlockedIncrement(&serial)))));
      HANDLE h = ::CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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

  void Close() override {
    if (h_ == INVALID_HANDLE_VALUE) ThrowWin32(ERROR_INVALID_HANDLE);
    FILE_BASIC_INFO info{};
    info.FileAttributes = keep_ ? keep_ : FILE_ATTRIBUTE_NORMAL;
    const bool shown =
        ::SetFileInformationByHandle(h_, FileBasicInfo, &info, sizeof info) != 0;
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    DWORD err = ::CloseHandle(h) ? 0 : ::GetLastError();
    if (err == 0 && !shown) {
      err = ::SetFileAttributesW(temp_.c_str(), info.FileAttributes) ? 0 : ::GetLastError();
    }
    // Refused, the temporary is left where it was made: its path may lead elsewhere now, and
    // the next run's clean-up removes it.
    if (err == 0 && check_) check_();
    if (err == 0 && !::MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      err = ::GetLastError();
    }
    if (err != 0) {
      ::DeleteFileW(temp_.c_str());
      ThrowWin32(err);
    }
  }

 private:
  void Discard() {
    if (h_ == INVALID_HANDLE_VALUE) return;
    ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    ::DeleteFileW(temp_.c_str());
  }

  FolderCheck check_;
  HANDLE h_ = INVALID_HANDLE_VALUE;
  std::wstring target_, temp_;
  DWORD keep_ = 0;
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
    Lock lock(mu_);
    anchor_ = root.empty() ? std::wstring() : Key(root);
    seen_.clear();
  }

  bool ListDirectory(const std::string& dir, DirListing& out) override {
    out.entries.clear();
    out.identity = DirIdentity{};
    const std::wstring key = Key(dir);
    // Held while the folder is listed, so that its identity cannot pass to another folder.
    Handle held(INVALID_HANDLE_VALUE);
    const bool below = Below(key);
    if (below && Reach(key, &held) != 0) return false;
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
      return below ? Listed(key, held, out) : true;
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
    return below || key == Anchored() ? Listed(key, held, out) : true;
  }

  uint32_t Attributes(const std::string& path) override {
    const DWORD a = ::GetFileAttributesW(ApiPath(path).c_str());
    return a == INVALID_FILE_ATTRIBUTES ? kInvalidAttributes : CoreAttributes(a);
  }

  FileFacts Facts(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(ApiPath(path).c_str(), GetFileExInfoStandard, &data)) {
      ThrowLastError();
    }
    return FileFacts{Size64(data.nFileSizeHigh, data.nFileSizeLow),
                     SecondsSince1970(data.ftLastWriteTime)};
  }

  std::unique_ptr<InputFile> OpenRead(const std::string& path) override {
    HANDLE h = ::CreateFileW(ApiPath(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) ThrowLastError();
    return std::make_unique<Win32Input>(h);
  }

  std::unique_ptr<OutputFile> Create(const std::string& path) override {
    return std::make_unique<Win32Output>(path, FolderCheckFor(path));
  }

  void Delete(const std::string& path) override {
    const std::wstring wpath = ApiPath(path);
    RefuseReadOnly(wpath);
    if (!::DeleteFileW(wpath.c_str())) ThrowLastError();
  }

  void Copy(const std::string& from, const std::string& to) override {
    Handle in(::CreateFileW(ApiPath(from).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.ok()) ThrowLastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(in.get(), &info)) ThrowLastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ThrowWin32(ERROR_ACCESS_DENIED);
    Win32Output out(to, FolderCheckFor(to));
    std::string buf(1 << 16, '\0');
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(in.get(), &buf[0], static_cast<DWORD>(buf.size()), &got, nullptr)) {
        ThrowLastError();
      }
      if (got == 0) break;
      out.Write(std::string_view(buf.data(), got));
    }
    out.KeepTime(info.ftLastWriteTime);  // as a copy made by the system keeps it
    // Read whole; closed before the copy takes the name, which may be its own.
    ::CloseHandle(in.release());
    out.Close();
  }

  void RemoveStaleTemporary(const std::string& dir, const std::string& name,
                            const std::string& target_name) override {
    uint64_t process = 0;
    if (!IsTemporaryOf(name, target_name, &process) || ProcessRuns(process)) return;
    const std::wstring path = ApiPath(JoinPath(style(), dir, name));
    const DWORD a = ::GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      return;
    }
    ::DeleteFileW(path.c_str());  // refused while someone still holds it open
  }

  std::string RealPath(const std::string& path) override {
    Handle h(::CreateFileW(ApiPath(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) return std::string();
    std::wstring real;
    try {
      real = GrowingPath([&h](wchar_t* buf, DWORD size) {
        return ::GetFinalPathNameByHandleW(h.get(), buf, size,
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      });
    } catch (const RuntimeError&) {
      return std::string();
    }
    return ToUtf8(WithoutFinalSeparator(PlainPathWide(real)));
  }

  bool IsLink(const std::string& path) override {
    const std::wstring w = ToWide(path);
    const DWORD a = ::GetFileAttributesW(ApiPathWide(WithoutFinalSeparator(w)).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
  }

  bool DirectoryExists(const std::string& path) override {
    const DWORD a = ::GetFileAttributesW(ApiPath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }

  void MakeDirectory(const std::string& path) override {
    const std::wstring key = Key(path);
    const bool below = Below(key);
    if (below) {
      std::wstring parent, name;
      Split(key, parent, name);
      CheckFolder(WithoutFinalSeparator(parent));
    }
    if (!::CreateDirectoryW(ApiPath(path).c_str(), nullptr)) ThrowLastError();
    if (below) {
      // The run's own folder: its files go into the folder made here, and through no link.
      {
        Lock lock(mu_);
        seen_[key] = Seen{};
      }
      Handle held(INVALID_HANDLE_VALUE);
      if (const DWORD err = Reach(key, &held)) ThrowWin32(err);
    }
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
  // What the walk knows of a folder below the anchor: whether the listing of its parent saw it
  // as a link (followed only then), and its identity from when it was first listed or reached.
  struct Seen {
    bool link = false;
    bool listed = false;
    DirIdentity identity;
  };

  // The form a folder is known by: the long-path form, no final separator.
  static std::wstring Key(const std::string& path) {
    std::wstring k = ApiPathWide(ToWide(path));
    while (k.size() > 1 && (k.back() == L'\\' || k.back() == L'/')) k.pop_back();
    return k;
  }

  std::wstring Anchored() {
    Lock lock(mu_);
    return anchor_;
  }

  // Whether `key` lies below the anchor (the anchor itself is the user's choice, as it stands).
  bool Below(const std::wstring& key) {
    Lock lock(mu_);
    return !anchor_.empty() && key.size() > anchor_.size() + 1 &&
           key.compare(0, anchor_.size(), anchor_) == 0 && key[anchor_.size()] == L'\\';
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

  // Opens the folder `key` below the anchor into `held` as the walk knows it: through a link
  // only where its parent's listing saw one, and the same folder as when it was first listed
  // or reached (a folder the run makes, or one it writes into unlisted, is known from then
  // on). 0, or the error of a folder that is not there.
  DWORD Reach(const std::wstring& key, Handle* held) {
    Seen seen;
    {
      Lock lock(mu_);
      const auto it = seen_.find(key);
      if (it != seen_.end()) seen = it->second;
    }
    HANDLE h = ::CreateFileW(
        key.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (seen.link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (h == INVALID_HANDLE_VALUE) return ERROR_PATH_NOT_FOUND;
    Handle opened(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (!seen.link && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
      return ERROR_PATH_NOT_FOUND;
    }
    DirIdentity now;
    now.volume = info.dwVolumeSerialNumber;
    now.file = Size64(info.nFileIndexHigh, info.nFileIndexLow);
    now.valid = true;
    if (seen.listed && !(seen.identity == now)) return ERROR_PATH_NOT_FOUND;
    if (!seen.listed) Record(key, now);
    held->reset(opened.release());
    return 0;
  }

  // The first identity seen of a folder stays: a later one is another folder.
  void Record(const std::wstring& key, const DirIdentity& id) {
    Lock lock(mu_);
    Seen& s = seen_[key];
    if (s.listed) return;
    s.listed = true;
    s.identity = id;
  }

  // Done listing `key`: its name must still lead to the folder held while it was listed, and
  // its subfolders are remembered as the listing saw them.
  bool Listed(const std::wstring& key, const Handle& held, DirListing& out) {
    if (held.ok()) {
      const DirIdentity id = IdentityOfHandle(held.get());
      Handle again(INVALID_HANDLE_VALUE);
      if (!id.valid || Reach(key, &again) != 0 || !(IdentityOfHandle(again.get()) == id)) {
        out.entries.clear();
        out.identity = DirIdentity{};
        return false;
      }
      out.identity = id;
    }
    Lock lock(mu_);
    for (const DirEntry& e : out.entries) {
      if (!e.is_directory()) continue;
      Seen& s = seen_[key + L"\\" + ToWide(e.name)];
      s.link = (e.attributes & kAttrReparsePoint) != 0;
    }
    return true;
  }

  // Throws the error of a folder that is not there when `folder` lies below the anchor and is
  // no longer the folder the walk knows.
  void CheckFolder(const std::wstring& folder) {
    if (!Below(folder)) return;
    Handle held(INVALID_HANDLE_VALUE);
    if (const DWORD err = Reach(folder, &held)) ThrowWin32(err);
  }

  Win32Output::FolderCheck FolderCheckFor(const std::string& path) {
    std::wstring folder, name;
    Split(Key(path), folder, name);
    folder = WithoutFinalSeparator(folder);
    if (!Below(folder)) return nullptr;
    return [this, folder] { CheckFolder(folder); };
  }

  // The volume and file index of a directory, so a walk that comes back to it through a
  // junction or a link sees that it has been there.
  static DirIdentity IdentityOf(const std::wstring& dir) {
    DirIdentity id;
    Handle h(::CreateFileW(ApiPathWide(dir).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (h.ok() && ::GetFileInformationByHandle(h.get(), &info)) {
      id.volume = info.dwVolumeSerialNumber;
      id.file = Size64(info.nFileIndexHigh, info.nFileIndexLow);
      id.valid = true;
    }
    return id;
  }

  std::unique_ptr<Registry> registry_;
  std::unique_ptr<SettingsStore> settings_;  // over registry_
  Mutex mu_;
  std::wstring anchor_;
  std::unordered_map<std::wstring, Seen> seen_;
};

}  // namespace

std::unique_ptr<Host> MakeSystemHost() { return std::make_unique<Win32Host>(); }

}  // namespace tamblo
