// Test fixtures: an in-memory host in either path style, settings in memory, a recording
// user interface and scratch folders on the real file system.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/settings_store.h"
#include "platform/threads.h"
#include "run/ui.h"

namespace tamblo {

/// The settings held in memory, as the registry back end keeps them: a place that exists once
/// created, names ignoring ASCII case, texts stored with their terminator. Records every call
/// in the order made: "create", "get NAME" and "set NAME=TEXT".
class MemorySettings : public SettingsStore {
 public:
  void Create() override;
  SettingValue Get(const std::string& name) override;
  void Set(const std::string& name, const std::string& text) override;

  bool exists = false;  ///< the place of the settings has been made
  /// The stored values by name in lower case: texts with their terminator, or numbers.
  std::map<std::string, SettingValue> values;
  std::vector<std::string> calls;

  /// Stores `value` as it would be loaded, making the place, as another program could; not
  /// recorded.
  void Put(const std::string& name, const SettingValue& value);
  /// The value as Get would load it, not recorded.
  SettingValue Stored(const std::string& name) const;
};

/// A file system in memory. Directories list their entries in the order they were made.
/// `fail` is asked before every operation and may throw RuntimeError to make it fail.
class FakeHost : public Host {
 public:
  explicit FakeHost(PathStyle style);

  // Building the tree. Parents are made as needed.
  void AddDir(const std::string& path);
  void AddFile(const std::string& path, const std::string& data = "", int64_t mtime = 0,
               uint32_t attributes = 0);
  void SetUnlistable(const std::string& dir);
  /// Makes a file report `size` bytes while it holds only its data (reads past it fail), for
  /// sizes too large to keep in memory.
  void SetSize(const std::string& path, uint64_t size);
  /// Gives directory `dir` the identity of directory `as`, as a link to `as` would have it.
  void ShareIdentity(const std::string& dir, const std::string& as);
  /// Makes directory `dir` a link to directory `leads_to`: its identity and real location are
  /// those of `leads_to` (its own entries stay what the tree gave it).
  void SetLink(const std::string& dir, const std::string& leads_to);
  /// Files whose writing was given up (dropped before Close): path -> the bytes they held.
  std::map<std::string, std::string> dropped;
  /// What is being written to `path`: the bytes of its temporary so far.
  std::string Pending(const std::string& path) const;
  /// The process of this host's temporaries; any other counts as ended.
  static constexpr uint64_t kProcess = 1;
  bool Exists(const std::string& path) const;
  /// The bytes of a file; empty when it does not exist.
  std::string Read(const std::string& path) const;
  /// The names in a directory, in listing order.
  std::vector<std::string> Names(const std::string& dir) const;

  std::function<void(const std::string& op, const std::string& path)> fail;
  std::vector<std::string> log;  ///< "create P", "delete P", "mkdir P", "copy A B", "remove P"
  std::string current_directory;
  std::string program_folder;
  std::string thousands = ".";
  MemorySettings memory_settings;
  /// Lets a run read from several threads at once; `fail` is then called from them too.
  bool concurrent_reads = false;
  /// Lets a page that would be written with the bytes it holds be left as it is: a file is
  /// given to compare unless it is a link or `fail` makes its "create" fail.
  bool compares = false;
  /// Lets the threads of a run make and write the files of its pages.
  bool concurrent_writes = false;

  PathStyle style() const override { return style_; }
  bool ListDirectory(const std::string& dir, DirListing& out) override;
  uint32_t Attributes(const std::string& path) override;
  FileFacts Facts(const std::string& path) override;
  std::unique_ptr<InputFile> OpenRead(const std::string& path) override;
  std::unique_ptr<OutputFile> Create(const std::string& path) override;
  std::unique_ptr<InputFile> OpenToCompare(const std::string& path) override;
  void Delete(const std::string& path) override;
  void Copy(const std::string& from, const std::string& to) override;
  void RemoveStaleTemporary(const std::string& dir, const std::string& name,
                            const std::string& target_name) override;
  std::string RealPath(const std::string& path) override;
  bool IsLink(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  void MakeDirectory(const std::string& path) override;
  std::string AbsolutePath(const std::string& path) override { return path; }
  std::string CurrentDirectory() override { return current_directory; }
  std::string ProgramFolder() override { return program_folder; }
  LocalTime ToLocalTime(int64_t mtime) override;  ///< UTC
  std::string ThousandsSeparator() override { return thousands; }
  SettingsStore& settings() override { return memory_settings; }
  bool ConcurrentReads() const override { return concurrent_reads; }
  bool ConcurrentWrites() const override { return concurrent_writes; }

  struct Node {
    bool dir = false;
    std::string name;
    std::string data;
    int64_t mtime = 0;
    uint32_t attributes = 0;
    bool unlistable = false;
    bool sized = false;  // `size` stands in for the length of `data`
    uint64_t size = 0;
    uint64_t id = 0;
    std::string link;  // where a link leads, normalised
    std::vector<std::string> children;  // keys, in order of making
  };
  std::string Normalize(const std::string& path) const;
  std::string Key(const std::string& path) const;
  std::string Parent(const std::string& path) const;
  std::string ParentKey(const std::string& path) const;
  Node* Find(const std::string& path);
  void Ask(const std::string& op, const std::string& path);
  void RemoveNode(const std::string& path);
  /// Puts `from` in the place of `to`, as a rename over it does.
  void Rename(const std::string& from, const std::string& to);

 private:
  // Held by every operation, also by those another calls and by `fail` calling back: a run
  // that reads on several threads may meet the tree while it is being changed.
  class ReentrantMutex {
   public:
    void lock();
    void unlock();

   private:
    Mutex m_;
    CondVar free_;
    const void* owner_ = nullptr;
    int depth_ = 0;
  };
  struct Hold {
    explicit Hold(ReentrantMutex& m) : m_(m) { m_.lock(); }
    ~Hold() { m_.unlock(); }
    ReentrantMutex& m_;
  };
  friend class FakeOutput;
  friend class FakeInput;
  PathStyle style_;
  mutable ReentrantMutex mutex_;
  std::map<std::string, Node> nodes_;
  uint64_t next_id_ = 1;
  uint64_t serial_ = 0;
};

/// A path written in the Windows style, in `style`: for POSIX without its drive ("C:") and
/// with "/" for every "\\", so that one table of cases serves both styles.
std::string InStyle(const PathStyle& style, const std::string& windows_path);

/// "Windows" or "Posix", for the names of tests run in each style.
inline std::string StyleName(const PathStyle& style) {
  return style.has_drive ? "Windows" : "Posix";
}

/// A user interface that records the messages it was asked to show.
class RecordingUi : public Ui {
 public:
  struct Message {
    std::string text, title;
    int style;
  };
  void MessageBox(const std::string& text, const std::string& title, int style) override {
    messages.push_back({text, title, style});
  }
  void SetBusy(bool busy) override { busy_changes.push_back(busy); }
  void Notice(const RunNotice& notice) override { notices.push_back(notice); }
  std::vector<Message> messages;
  std::vector<bool> busy_changes;
  std::vector<RunNotice> notices;
};

/// A scratch folder on the real file system, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  /// The folder's full path in the host's style, without a final separator.
  const std::string& path() const { return path_; }
  /// `path()`, the separator and `relative` (written with "/", turned into the separator).
  std::string operator/(const std::string& relative) const;
  void MakeDir(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& bytes,
                 int64_t mtime = 1700000000) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string path_;
};

/// Sets an environment variable for the life of the object, then restores the old value.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const std::string& name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_, old_;
  bool had_old_ = false;
};

/// A 128-byte ID3v1 block: each field is copied in, cut to its width, and the rest of the
/// block stays zero bytes.
struct Id3v1Block {
  std::string bytes = std::string(128, '\0');

  Id3v1Block& Put(size_t offset, size_t length, const std::string& value) {
    bytes.replace(offset, std::min(length, value.size()), value.substr(0, length));
    return *this;
  }
  Id3v1Block& Id(const std::string& id) { return Put(0, 3, id); }
  Id3v1Block& Title(const std::string& s) { return Put(3, 30, s); }
  Id3v1Block& Artist(const std::string& s) { return Put(33, 30, s); }
  Id3v1Block& Album(const std::string& s) { return Put(63, 30, s); }
  Id3v1Block& Year(const std::string& s) { return Put(93, 4, s); }
  Id3v1Block& Comment(const std::string& s) { return Put(97, 30, s); }
  Id3v1Block& Track(int n) {  // ID3v1.1: a zero byte, then the track number
    bytes[125] = '\0';
    bytes[126] = static_cast<char>(n);
    return *this;
  }
  Id3v1Block& Genre(int n) {
    bytes[127] = static_cast<char>(n);
    return *this;
  }
};

/// A 128-byte ID3v1 tag with those fields (windows-1252 bytes), the others empty.
std::string Id3v1Tag(const std::string& title, const std::string& artist = "",
                     const std::string& album = "", const std::string& year = "");

/// A file opened for reading, held in memory. It may claim to be longer than its bytes (reads
/// past them fail), and its reads may fail from the n-th on; every read is recorded.
class MemoryFile : public InputFile {
 public:
  explicit MemoryFile(std::string data) : data_(std::move(data)), size_(data_.size()) {}
  MemoryFile(std::string data, uint64_t size) : data_(std::move(data)), size_(size) {}

  FileFacts Facts() override { return FileFacts{size_, 0}; }
  bool ReadAt(uint64_t offset, size_t count, char* out) override;
  void WillRead(uint64_t offset, size_t count) override { asked.emplace_back(offset, count); }

  std::vector<std::pair<uint64_t, size_t>> reads;  ///< offset and length of every read
  std::vector<std::pair<uint64_t, size_t>> asked;  ///< and of every WillRead
  int fail_from = -1;                              ///< reads after this many fail; -1: none

 private:
  std::string data_;
  uint64_t size_;
};

/// ID3v2 tags built byte by byte. A frame of version 2, 3 or 4 with its size written as that
/// version writes it; a tag of frames, with the header's flags and zero bytes of padding.
std::string Id3v2Frame(int version, const std::string& id, const std::string& body,
                       uint16_t flags = 0);
std::string Id3v2Tag(int version, const std::string& frames, uint8_t flags = 0,
                     size_t padding = 0);
/// `v` in the four bytes of seven bits that ID3v2 sizes use; in `n` bytes, high byte first.
std::string SynchSafe(uint32_t v);
std::string BigEndian(uint32_t v, int n);

/// What the command line gave: its exit status and what it wrote to the standard streams.
struct CommandOutcome {
  int status = -1;
  std::string out, err;
};

/// Runs the command line on `host`. Its output is caught at the process's own standard
/// streams, so that under Wine it is what a pipe receives from the Windows build.
CommandOutcome RunCaptured(const std::vector<std::string>& args, Host& host);

/// Makes `path` holding `bytes` through the host's own Create, Write and Close.
void CreateThrough(Host& host, const std::string& path, const std::string& bytes);

/// A page as an older run of this program left it: its head, then `rest`.
std::string OlderPage(const std::string& rest = "older rows\r\n");

/// Whether a page holds the footer and ends with its last lines: a run finished it.
bool IsCompletePage(const std::string& page);

/// The root of the source tree the test program was built from.
std::string SourceDir();

/// Both strings, shown as C-escaped text with the first difference marked, for a readable
/// failure of a byte-for-byte comparison.
std::string ShowDifference(const std::string& expected, const std::string& actual);

}  // namespace tamblo
