#include "platform/posix/file_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "platform/error.h"
#include "platform/posix/new_file.h"
#include "platform/posix/settings_file.h"
#include "platform/temporary.h"

namespace tamblo {
namespace {

// Larger files count as damaged: the settings are a few short texts, and a file that grew
// this far was not written by us.
constexpr size_t kMaxFileSize = 8u << 20;

// The store answers with the Windows codes that the settings layer tells apart (success, a
// missing key or value, a buffer too small); every other failure is one of these two.
constexpr int32_t kErrorWriteFault = 29;

// The rights of opening a key that change something: KEY_SET_VALUE, KEY_CREATE_SUB_KEY,
// KEY_CREATE_LINK, DELETE, WRITE_DAC, WRITE_OWNER, GENERIC_ALL and GENERIC_WRITE. A key opened
// with any of them in a store the user may not change fails, as for a restricted account.
constexpr uint32_t kChangeRights =
    0x2u | 0x4u | 0x20u | 0x10000u | 0x40000u | 0x80000u | 0x10000000u | 0x40000000u;

std::string JoinKeyPath(const std::string& base, const std::string& path) {
  if (base.empty()) return path;
  if (path.empty()) return base;
  return base + "\\" + path;
}

// Damaged: read, but not in the format. Unreadable: not a plain file, or reading it failed.
enum class FileState { kMissing, kValid, kDamaged, kUnreadable };

struct Loaded {
  FileState state = FileState::kMissing;
  SettingsFile store;
};

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool MayWrite(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// How long a change waits for the settings lock that another program holds.
constexpr std::chrono::seconds kLockWait{10};

int32_t ErrnoStatus(int e) {
  switch (e) {
    case EACCES: case EPERM: case EROFS: return Registry::kErrorAccessDenied;
    default: return kErrorWriteFault;
  }
}

class FileRegistry : public Registry {
 public:
  explicit FileRegistry(std::string file) : file_(std::move(file)) {}

  int32_t CreateKeyEx(Key root, const std::string& path, uint32_t /*options*/, uint32_t access,
                      Key* result) override {
    if (result) *result = 0;
    std::string full;
    if (const int32_t st = FullPath(root, path, &full)) return st;
    if (!KeyExists(Load().store, full)) {
      if (!MakeFolder(Folder(Target())) || !MayChange()) return kErrorAccessDenied;
      const int32_t st = Change([&](SettingsFile& s, bool* changed) -> int32_t {
        if (!KeyExists(s, full)) {
          s.keys.push_back(SettingsKey{full, {}});
          *changed = true;
        }
        return 0;
      });
      if (st) return st;
    } else if ((access & kChangeRights) && !MayChange()) {
      return kErrorAccessDenied;
    }
    return Open(full, result);
  }

  int32_t OpenKeyEx(Key root, const std::string& path, uint32_t access, Key* result) override {
    if (result) *result = 0;
    std::string full;
    if (const int32_t st = FullPath(root, path, &full)) return st;
    if ((access & kChangeRights) && !MayChange()) return kErrorAccessDenied;
    if (!KeyExists(Load().store, full)) return kErrorFileNotFound;
    return Open(full, result);
  }

  int32_t QueryValueEx(Key key, const std::string& name, uint32_t* type, std::string* data,
                       uint32_t* size) override {
    const std::string* path = Find(key);
    if (!path) return kErrorInvalidHandle;
    Loaded loaded = Load();
    SettingsKey* entry = FindKey(loaded.store, *path);
    const SettingsValue* v = entry ? FindValue(*entry, name) : nullptr;
    if (!v) return kErrorFileNotFound;
    if (type) *type = v->type;
    const uint32_t length = static_cast<uint32_t>(v->data.size());
    if (data) {
      if (length > *size) {
        *size = length;
        return kErrorMoreData;
      }
      *data = v->data;
    }
    if (size) *size = length;
    return 0;
  }

  int32_t SetValueEx(Key key, const std::string& name, uint32_t type,
                     const std::string& data) override {
    const std::string* opened = Find(key);
    if (!opened) return kErrorInvalidHandle;
    if (!MayChange()) return kErrorAccessDenied;
    const std::string path = *opened;
    return Change([&](SettingsFile& s, bool* changed) -> int32_t {
      SettingsKey* entry = FindKey(s, path);
      if (!entry) {
        // The key went away since it was opened (another program, a damaged file).
        if (!KeyExists(s, path)) return kErrorFileNotFound;
        s.keys.push_back(SettingsKey{path, {}});
        entry = &s.keys.back();
      }
      if (SettingsValue* v = FindValue(*entry, name)) {
        if (v->type == type && v->data == data) return 0;
        v->type = type;
        v->data = data;
      } else {
        entry->values.push_back(SettingsValue{name, type, data});
      }
      *changed = true;
      return 0;
    });
  }

  int32_t CloseKey(Key key) override {
    if (key == kLocalMachine) return 0;
    return open_.erase(key) ? 0 : kErrorInvalidHandle;
  }

 private:
  // The path of an open key; the root is open always, as the empty path.
  const std::string* Find(Key key) const {
    if (key == kLocalMachine) return &root_;
    const auto it = open_.find(key);
    return it == open_.end() ? nullptr : &it->second;
  }

  int32_t FullPath(Key root, const std::string& path, std::string* full) const {
    const std::string* base = Find(root);
    if (!base) return kErrorInvalidHandle;
    if (!ValidKeyPath(path)) return kErrorFileNotFound;
    *full = JoinKeyPath(*base, path);
    return 0;
  }

  int32_t Open(const std::string& path, Key* result) {
    next_handle_ += 4;
    open_[next_handle_] = path;
    *result = next_handle_;
    return 0;
  }

  // The file written: the target of the settings file when that is a symbolic link, so a
  // linked settings file stays linked.
  std::string Target() const {
    struct stat st;
    if (lstat(file_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (char* real = realpath(file_.c_str(), nullptr)) {
        std::string target = real;
        std::free(real);
        return target;
      }
    }
    return file_;
  }

  // Whether the user may change the store: the file (when there is one) and its folder
  // must be writable. Checked by permission, since replacing the file needs only the folder.
  bool MayChange() const {
    if (file_.empty()) return false;
    const std::string target = Target();
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !MayWrite(target)) return false;
    return MayWrite(Folder(target));
  }

  static bool MakeFolder(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (folder == "/" || folder == ".") return false;
    if (!MakeFolder(Folder(folder))) return false;
    return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
  }

  Loaded Load() const {
    Loaded loaded;
    if (file_.empty()) return loaded;
    // Non-blocking, so that a pipe or a device in the file's place stops nothing; what is not
    // a plain file holds no settings.
    const int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      if (errno != ENOENT) loaded.state = FileState::kUnreadable;
      return loaded;
    }
    std::string text;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[65536];
    while (ok) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
      ok = text.size() <= kMaxFileSize;
    }
    close(fd);
    if (!ok && text.size() <= kMaxFileSize) {
      loaded.state = FileState::kUnreadable;
    } else {
      loaded.state = ok && ParseSettingsFile(text, &loaded.store) ? FileState::kValid : FileState::kDamaged;
    }
    return loaded;
  }

  // Keeps a damaged settings file aside before it is replaced, so a change never makes a
  // damaged file worse: what it held stays there for the user to mend. The first free name of
  // "<file>.damaged", "<file>.damaged.2", ...; a hard link keeps the file in place until the new
  // one replaces it. Without a free name or a way to keep it the change is refused.
  static bool KeepDamaged(const std::string& target) {
    for (int n = 1; n <= 100; ++n) {
      const std::string name = target + ".damaged" + (n == 1 ? "" : "." + std::to_string(n));
      if (link(target.c_str(), name.c_str()) == 0) return true;
      if (errno == EEXIST) continue;
      if (errno == ENOENT) return true;  // gone meanwhile: nothing to keep
      // File systems without hard links: move it.
      struct stat st;
      if (lstat(name.c_str(), &st) == 0) continue;
      return rename(target.c_str(), name.c_str()) == 0;
    }
    return false;
  }

  // What killed programs left of writing the file, beside it.
  void ClearTemporaries() const {
    const std::string target = Target();
    const size_t slash = target.find_last_of('/');
    if (slash == std::string::npos) return;
    const std::string folder = target.substr(0, slash + 1), name = target.substr(slash + 1);
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    uint64_t process = 0;
    std::vector<std::string> found;
    while (const dirent* e = readdir(d)) {
      if (IsTemporaryOf(e->d_name, name, &process)) found.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string& n : found) RemoveStaleTemporary(folder, n, name);
  }

  // Read, change and replace the file under the lock, so that two programs changing it at once
  // both keep their change. `edit` returns a status, and sets *changed when there is something
  // to write.
  int32_t Change(const std::function<int32_t(SettingsFile&, bool*)>& edit) {
    const std::string lock_name = file_ + ".lock";
    const int lock =
        open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (lock < 0) return ErrnoStatus(errno);
    // Another program holding the lock for long is stuck: the run ends with an error that
    // names the lock rather than waiting on without a word.
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (flock(lock, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      if (e == EINTR) continue;
      if (e != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
        close(lock);
        if (e != EWOULDBLOCK) return ErrnoStatus(e);
        RuntimeError error(kErrPermissionDenied);
        error.NamePath(lock_name);
        throw error;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int32_t st = ChangeLocked(edit);
    close(lock);  // releases the lock
    return st;
  }

  int32_t ChangeLocked(const std::function<int32_t(SettingsFile&, bool*)>& edit) {
    ClearTemporaries();
    Loaded loaded = Load();
    bool changed = false;
    if (const int32_t st = edit(loaded.store, &changed)) return st;
    if (!changed) return 0;

    // What cannot be read cannot be kept aside either, and may not be ours to replace (a
    // folder in the file's place, a failing disk): it stays as it is and the change is lost.
    if (loaded.state == FileState::kUnreadable) return kErrorAccessDenied;
    const std::string target = Target();
    if (loaded.state == FileState::kDamaged && !KeepDamaged(target)) return kErrorWriteFault;

    // A new file beside the old one, complete and on disk before it takes the old one's place:
    // a reader sees the old file or the new one, never a part.
    NewFile file;
    if (const int e = file.Open(target)) return ErrnoStatus(e);
    struct stat old;
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(file.fd(), old.st_mode & 0777);
    if (const int e = file.Write(FormatSettingsFile(loaded.store))) return ErrnoStatus(e);
    if (const int e = file.Commit(true)) return ErrnoStatus(e);
    return 0;
  }

  std::string file_;
  const std::string root_;
  std::map<Key, std::string> open_;  // the paths of the open keys
  Key next_handle_ = 0x1000;
};

}  // namespace

std::unique_ptr<Registry> MakeFileRegistry(const std::string& file_path) {
  return std::make_unique<FileRegistry>(file_path);
}

std::string DefaultSettingsFile() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/tamblo/settings.txt";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    home = pw->pw_dir;
  } else {
    return std::string();
  }
  return home + "/.config/tamblo/settings.txt";
}

}  // namespace tamblo
