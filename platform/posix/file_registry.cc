#include "platform/posix/file_registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "platform/posix/new_file.h"
#include "platform/text.h"

namespace tamblo {
namespace {

// The file, one entry per line, every line ending in LF:
//
//   # Tamblo settings 1
//   key "SOFTWARE\\Vorel\\Tamblo"
//     "LastPath" sz "C:\\Music"
//     "Count" dword -5
//     "Blob" type 3 "\x00\xff"
//   end
//
// The first line is exactly the header; "end" is the last line, so a file cut short anywhere
// is seen. Blank lines and lines starting with "#" are skipped. "sz" is type 1 with the quoted
// bytes plus the terminating NUL, "dword" type 4 with its 4 bytes, "type N" any other data as
// it is. Quoted texts escape \\ \" \0 \n \r \t and, as \xHH, other control bytes and bytes that
// are not UTF-8; everything else, non-ASCII UTF-8 included, stands as it is, so names and
// values with line ends, NULs, "=" or quotes keep one line each and the file stays readable.
// Anything else (an unknown line, a bad escape, the same key or value name twice) makes the
// file damaged, and a damaged file holds nothing: guessing at part of it could hand back a
// value that was never written.
constexpr char kHeader[] = "# Tamblo settings 1";
// Larger files count as damaged: the settings are a few short texts, and a file that grew
// this far was not written by us.
constexpr size_t kMaxFileSize = 8u << 20;

constexpr int32_t kErrorWriteFault = 29;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorDiskFull = 112;
constexpr int32_t kErrorBadPathname = 161;
constexpr int32_t kErrorKeyDeleted = 1018;

constexpr uint32_t kKeyQueryValue = 0x1;
constexpr uint32_t kKeySetValue = 0x2;
constexpr uint32_t kKeyCreateSubKey = 0x4;
constexpr uint32_t kKeyCreateLink = 0x20;
// Rights that change something: the key rights above plus DELETE, WRITE_DAC, WRITE_OWNER,
// GENERIC_ALL and GENERIC_WRITE.
constexpr uint32_t kChangeRights = kKeySetValue | kKeyCreateSubKey | kKeyCreateLink |
                                   0x10000u | 0x40000u | 0x80000u | 0x10000000u | 0x40000000u;
constexpr uint32_t kQueryRights = kKeyQueryValue | 0x10000000u | 0x80000000u;

struct Value {
  std::string name;
  uint32_t type = 0;
  std::string data;
};

struct KeyEntry {
  std::string path;  // as first written; compared ignoring ASCII case
  std::vector<Value> values;
};

struct Store {
  std::vector<KeyEntry> keys;
};

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

KeyEntry* FindKey(Store& s, const std::string& path) {
  for (KeyEntry& k : s.keys) {
    if (SameName(k.path, path)) return &k;
  }
  return nullptr;
}

Value* FindValue(KeyEntry& k, const std::string& name) {
  for (Value& v : k.values) {
    if (SameName(v.name, name)) return &v;
  }
  return nullptr;
}

// A key exists when it is listed or lies above a listed key: creating a key creates its
// parents, and the file lists only the keys that were asked for.
bool KeyExists(const Store& s, const std::string& path) {
  if (path.empty()) return true;
  const std::string lower = ToLowerAscii(path);
  for (const KeyEntry& k : s.keys) {
    const std::string other = ToLowerAscii(k.path);
    if (other == lower) return true;
    if (other.size() > lower.size() && other.compare(0, lower.size(), lower) == 0 &&
        other[lower.size()] == '\\') {
      return true;
    }
  }
  return false;
}

bool ValidKeyPath(const std::string& path) {
  if (path.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('\\', start);
    if (end == start || start == path.size()) return false;  // empty part
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string JoinKeyPath(const std::string& base, const std::string& path) {
  if (base.empty()) return path;
  if (path.empty()) return base;
  return base + "\\" + path;
}

// The length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
size_t Utf8Length(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return n;
}

void AppendQuoted(std::string& out, const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      if (const size_t n = Utf8Length(bytes, i)) {
        out.append(bytes, i, n);
        i += n;
        continue;
      }
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          out += "\\x";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

std::string Format(const Store& s) {
  std::string out = kHeader;
  out += '\n';
  for (const KeyEntry& k : s.keys) {
    out += "key ";
    AppendQuoted(out, k.path);
    out += '\n';
    for (const Value& v : k.values) {
      out += "  ";
      AppendQuoted(out, v.name);
      if (v.type == Registry::kTypeSz && !v.data.empty() && v.data.back() == '\0') {
        out += " sz ";
        AppendQuoted(out, v.data.substr(0, v.data.size() - 1));
      } else if (v.type == Registry::kTypeDword && v.data.size() == 4) {
        int32_t n;
        std::memcpy(&n, v.data.data(), 4);
        out += " dword " + std::to_string(n);
      } else {
        out += " type " + std::to_string(v.type) + " ";
        AppendQuoted(out, v.data);
      }
      out += '\n';
    }
  }
  out += "end\n";
  return out;
}

// Reads one line of the file from its start; false on anything that is not exactly the format.
class LineParser {
 public:
  explicit LineParser(const std::string& line) : line_(line) {}

  bool Literal(const char* text) {
    const size_t n = std::strlen(text);
    if (line_.compare(pos_, n, text) != 0) return false;
    pos_ += n;
    return true;
  }

  bool Quoted(std::string* out) {
    if (!Literal("\"")) return false;
    out->clear();
    while (pos_ < line_.size()) {
      const char c = line_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (pos_ >= line_.size()) return false;
      switch (line_[pos_++]) {
        case '\\': out->push_back('\\'); break;
        case '"': out->push_back('"'); break;
        case '0': out->push_back('\0'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'x': {
          int hi, lo;
          if (pos_ + 2 > line_.size() || (hi = HexDigit(line_[pos_])) < 0 ||
              (lo = HexDigit(line_[pos_ + 1])) < 0) {
            return false;
          }
          out->push_back(static_cast<char>(hi * 16 + lo));
          pos_ += 2;
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  bool Number(long long min, long long max, long long* out) {
    const size_t start = pos_;
    if (pos_ < line_.size() && line_[pos_] == '-') ++pos_;
    const size_t digits = pos_;
    while (pos_ < line_.size() && line_[pos_] >= '0' && line_[pos_] <= '9') ++pos_;
    if (pos_ == digits || pos_ - digits > 10) return false;
    *out = std::strtoll(line_.c_str() + start, nullptr, 10);
    return *out >= min && *out <= max;
  }

  bool AtEnd() const { return pos_ == line_.size(); }

 private:
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  const std::string& line_;
  size_t pos_ = 0;
};

bool ParseValueLine(const std::string& line, Value* v) {
  LineParser p(line);
  if (!p.Literal("  ") || !p.Quoted(&v->name)) return false;
  long long n;
  if (p.Literal(" sz ")) {
    if (!p.Quoted(&v->data)) return false;
    v->type = Registry::kTypeSz;
    v->data.push_back('\0');
  } else if (p.Literal(" dword ")) {
    if (!p.Number(INT32_MIN, INT32_MAX, &n)) return false;
    v->type = Registry::kTypeDword;
    const int32_t i = static_cast<int32_t>(n);
    v->data.assign(4, '\0');
    std::memcpy(&v->data[0], &i, 4);
  } else if (p.Literal(" type ")) {
    if (!p.Number(0, UINT32_MAX, &n) || !p.Literal(" ") || !p.Quoted(&v->data)) return false;
    v->type = static_cast<uint32_t>(n);
  } else {
    return false;
  }
  return p.AtEnd();
}

bool Parse(const std::string& text, Store* out) {
  Store s;
  size_t pos = 0;
  bool header = false, ended = false;
  while (pos < text.size()) {
    const size_t eol = text.find('\n', pos);
    if (eol == std::string::npos || ended) return false;  // cut short, or text after "end"
    const std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (!header) {
      if (line != kHeader) return false;
      header = true;
    } else if (line.empty() || line[0] == '#') {
    } else if (line == "end") {
      ended = true;
    } else if (line.compare(0, 4, "key ") == 0) {
      LineParser p(line);
      KeyEntry k;
      if (!p.Literal("key ") || !p.Quoted(&k.path) || !p.AtEnd() || !ValidKeyPath(k.path) ||
          FindKey(s, k.path)) {
        return false;
      }
      s.keys.push_back(std::move(k));
    } else {
      Value v;
      if (s.keys.empty() || !ParseValueLine(line, &v) || FindValue(s.keys.back(), v.name)) {
        return false;
      }
      s.keys.back().values.push_back(std::move(v));
    }
  }
  if (!ended) return false;
  *out = std::move(s);
  return true;
}

// Damaged: read, but not in the format. Unreadable: not a plain file, or reading it failed.
enum class FileState { kMissing, kValid, kDamaged, kUnreadable };

struct Loaded {
  FileState state = FileState::kMissing;
  Store store;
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

int32_t ErrnoStatus(int e) {
  switch (e) {
    case EACCES: case EPERM: case EROFS: return Registry::kErrorAccessDenied;
    case ENOSPC: case EDQUOT: return kErrorDiskFull;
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
      const int32_t st = Change([&](Store& s, bool* changed) -> int32_t {
        if (!KeyExists(s, full)) {
          s.keys.push_back(KeyEntry{full, {}});
          *changed = true;
        }
        return 0;
      });
      if (st) return st;
    } else if ((access & kChangeRights) && !MayChange()) {
      return kErrorAccessDenied;
    }
    return Open(full, access, result);
  }

  int32_t OpenKeyEx(Key root, const std::string& path, uint32_t access, Key* result) override {
    if (result) *result = 0;
    std::string full;
    if (const int32_t st = FullPath(root, path, &full)) return st;
    if ((access & kChangeRights) && !MayChange()) return kErrorAccessDenied;
    if (!KeyExists(Load().store, full)) return kErrorFileNotFound;
    return Open(full, access, result);
  }

  int32_t QueryValueEx(Key key, const std::string& name, uint32_t* type, std::string* data,
                       uint32_t* size) override {
    const OpenKey* k = Find(key);
    if (!k) return kErrorInvalidHandle;
    if (!(k->access & kQueryRights)) return kErrorAccessDenied;
    if (data && !size) return kErrorInvalidParameter;
    Loaded loaded = Load();
    if (!KeyExists(loaded.store, k->path)) return kErrorKeyDeleted;
    KeyEntry* entry = FindKey(loaded.store, k->path);
    const Value* v = entry ? FindValue(*entry, name) : nullptr;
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
    const OpenKey* k = Find(key);
    if (!k) return kErrorInvalidHandle;
    if (!(k->access & (kKeySetValue | 0x10000000u | 0x40000000u)) || !MayChange()) {
      return kErrorAccessDenied;
    }
    const std::string path = k->path;
    return Change([&](Store& s, bool* changed) -> int32_t {
      KeyEntry* entry = FindKey(s, path);
      if (!entry) {
        // The key went away since it was opened (another program, a damaged file).
        if (!KeyExists(s, path)) return kErrorKeyDeleted;
        s.keys.push_back(KeyEntry{path, {}});
        entry = &s.keys.back();
      }
      if (Value* v = FindValue(*entry, name)) {
        if (v->type == type && v->data == data) return 0;
        v->type = type;
        v->data = data;
      } else {
        entry->values.push_back(Value{name, type, data});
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
  struct OpenKey {
    std::string path;
    uint32_t access;
  };

  const OpenKey* Find(Key key) {
    static const OpenKey kRoot{"", kQueryRights | kChangeRights};
    if (key == kLocalMachine) return &kRoot;
    const auto it = open_.find(key);
    return it == open_.end() ? nullptr : &it->second;
  }

  int32_t FullPath(Key root, const std::string& path, std::string* full) {
    const OpenKey* base = Find(root);
    if (!base) return kErrorInvalidHandle;
    if (!ValidKeyPath(path)) return kErrorBadPathname;
    *full = JoinKeyPath(base->path, path);
    return 0;
  }

  int32_t Open(const std::string& path, uint32_t access, Key* result) {
    if (!result) return kErrorInvalidParameter;
    next_handle_ += 4;
    open_[next_handle_] = OpenKey{path, access};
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
      loaded.state = ok && Parse(text, &loaded.store) ? FileState::kValid : FileState::kDamaged;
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

  // Read, change and replace the file under the lock, so that two programs changing it at once
  // both keep their change. `edit` returns a status, and sets *changed when there is something
  // to write.
  int32_t Change(const std::function<int32_t(Store&, bool*)>& edit) {
    const std::string lock_name = file_ + ".lock";
    const int lock =
        open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (lock < 0) return ErrnoStatus(errno);
    while (flock(lock, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int e = errno;
        close(lock);
        return ErrnoStatus(e);
      }
    }
    const int32_t st = ChangeLocked(edit);
    close(lock);  // releases the lock
    return st;
  }

  int32_t ChangeLocked(const std::function<int32_t(Store&, bool*)>& edit) {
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
    if (const int e = file.Write(Format(loaded.store))) return ErrnoStatus(e);
    if (const int e = file.Commit(true)) return ErrnoStatus(e);
    return 0;
  }

  std::string file_;
  std::map<Key, OpenKey> open_;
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
