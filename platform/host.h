// The host seam: what the system needs of the operating system. Every call that can fail
// either says so in its result or throws RuntimeError with the number the host mapped
// the OS error onto. Texts are UTF-8; paths are in the host's PathStyle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path.h"

namespace tamblo {

class SettingsStore;

/// Attribute bits, with the values of the Windows file attributes.
constexpr uint32_t kAttrReadOnly = 0x1;
constexpr uint32_t kAttrHidden = 0x2;
constexpr uint32_t kAttrSystem = 0x4;
constexpr uint32_t kAttrDirectory = 0x10;
/// A symbolic link, junction or other reparse point: what its name leads to may lie elsewhere.
constexpr uint32_t kAttrReparsePoint = 0x400;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

/// Identifies a directory on its volume, so a walk can tell one it has entered already.
struct DirIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool valid = false;
  bool operator==(const DirIdentity& o) const {
    return valid && o.valid && volume == o.volume && file == o.file;
  }
};

struct DirEntry {
  std::string name;
  uint32_t attributes = 0;  ///< kInvalidAttributes when they could not be read
  bool is_directory() const {
    return attributes != kInvalidAttributes && (attributes & kAttrDirectory);
  }
  /// A plain file: neither a directory nor marked hidden or system.
  bool is_plain_file() const {
    return attributes != kInvalidAttributes &&
           !(attributes & (kAttrDirectory | kAttrHidden | kAttrSystem));
  }
};

struct DirListing {
  DirIdentity identity;           ///< of the listed directory itself
  std::vector<DirEntry> entries;  ///< in the order the file system gives them, no "." or ".."
};

/// Length and time of last change of a file.
struct FileFacts {
  uint64_t size = 0;
  int64_t mtime = 0;  ///< seconds since 1970-01-01 UTC
  /// What tells this file from another that took its name or had its bytes changed since:
  /// its inode, the nanoseconds of its time of last change and its time of last status change
  /// (which nobody can set back). `identified` is false where the host cannot tell them.
  bool identified = false;
  uint32_t mtime_ns = 0;
  uint64_t inode = 0;
  int64_t ctime = 0;
  uint32_t ctime_ns = 0;
  /// The same file, unchanged, as far as its facts tell: both identified and every field alike.
  bool SameFileAs(const FileFacts& o) const {
    return identified && o.identified && size == o.size && mtime == o.mtime &&
           mtime_ns == o.mtime_ns && inode == o.inode && ctime == o.ctime &&
           ctime_ns == o.ctime_ns;
  }
};

/// Broken-down local time.
struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
};

class InputFile;

/// A file being written anew, whole or not at all. Written in large pieces by the caller.
class OutputFile {
 public:
  /// Dropped without Close (after an error), the file is left as it was before.
  virtual ~OutputFile() = default;
  /// Appends bytes. Throws RuntimeError (61 disk full, 57 device error, ...).
  virtual void Write(std::string_view bytes) = 0;
  /// Closes the file and puts it in place under its name; throws when that fails, leaving the
  /// name as it was. Called at most once.
  virtual void Close() = 0;
  /// The part of Close that may come before, on another thread: once it returns nothing more is
  /// written, and Close puts the file in place. Throws as Close would, leaving the name as it
  /// was.
  virtual void Seal() {}
  /// After Seal, on the same thread: puts the file in place at once where the host can take
  /// that back. Close then keeps it there; dropped without Close, the file is taken back and
  /// the name left as it was. Where the host cannot, or the file is not put in place now,
  /// Close puts it in place as without this call.
  virtual void PlaceAhead() {}
  /// Before Close (or Seal): stores `note` with the file (an extended attribute), set on it
  /// once it is in place and before the run ends. Where the host or the volume cannot keep
  /// it, or it is too large, the file goes without it: nothing is raised.
  virtual void AddNote(std::string_view note) { (void)note; }
  /// Before PlaceAhead: the file at the name as Host::OpenToCompare opened it (the older page
  /// compared with), handed over, so that putting this file in place need not open it again.
  /// Where the host has no use for it, it is closed now.
  virtual void TakeOlder(std::unique_ptr<InputFile> older);
};

/// A file opened for reading through a handle of its own.
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// Facts of the open file. Throws RuntimeError when they cannot be read.
  virtual FileFacts Facts() = 0;
  /// Reads exactly `count` bytes at the 0-based `offset` into `out`; false on any failure
  /// (including a short read), leaving `out` unchanged.
  virtual bool ReadAt(uint64_t offset, size_t count, char* out) = 0;
  /// A hint: those bytes will be read soon, so the system may start fetching them now.
  virtual void WillRead(uint64_t offset, size_t count) {
    (void)offset;
    (void)count;
  }
  /// The `count` bytes at `offset` where this object holds them in memory already (read for
  /// WillRead), valid as long as it lives; null where they would have to be read.
  virtual const char* InMemory(uint64_t offset, size_t count) {
    (void)offset;
    (void)count;
    return nullptr;
  }
  /// The note that OutputFile::AddNote stored with this file, into `out`; false (and `out`
  /// empty) where there is none, or the file is not one to trust it from: only a plain file
  /// of the run's own user with one name, opened by Host::OpenToCompare. Raises nothing.
  virtual bool ReadNote(std::string& out) {
    out.clear();
    return false;
  }
};

inline void OutputFile::TakeOlder(std::unique_ptr<InputFile> older) { older.reset(); }

class Host {
 public:
  virtual ~Host() = default;

  virtual PathStyle style() const = 0;

  /// From now on, and until it is called with "", the files and folders below `root` (the
  /// chosen directory of a run) are reached from a handle of `root` opened now: each folder
  /// from the one it was listed in, as that listing saw it, and never through a link unless
  /// that listing followed it. So a folder swapped for a link, or for another folder, during
  /// the run is neither entered nor written into. A host without handles takes paths as they
  /// stand.
  virtual void Anchor(const std::string& root) { (void)root; }

  /// Lists the entries of a directory (any path form the host accepts, with or without a
  /// final separator). False when it cannot be listed: no error is raised.
  virtual bool ListDirectory(const std::string& dir, DirListing& out) = 0;

  /// The attributes of a file or directory; kInvalidAttributes when they cannot be read.
  virtual uint32_t Attributes(const std::string& path) = 0;

  /// Length and time of last change. Throws RuntimeError (53 when the file is gone).
  virtual FileFacts Facts(const std::string& path) = 0;

  /// Opens a plain file for reading; what is not one (a pipe, a device) fails, and never
  /// blocks. Throws RuntimeError (53, 70, 75, ...).
  virtual std::unique_ptr<InputFile> OpenRead(const std::string& path) = 0;

  /// Writes the file `path` anew: the bytes go into a new hidden temporary file beside it,
  /// which Close renames over `path`. A file, link, pipe or device at `path` is replaced as a
  /// name, never opened or written through; until Close, and after any failure, `path` stays
  /// as it was. A directory at `path` fails at once. Throws RuntimeError (70, 75, 76, ...).
  virtual std::unique_ptr<OutputFile> Create(const std::string& path) = 0;

  /// The file at `path` opened for reading, so that a page that would be written again with
  /// the same bytes can be left as it is: only a plain file of its own (not a link), in a
  /// folder where Create could make the file anew. Null otherwise, and then the file is
  /// written anew, as where the host cannot tell. Raises nothing.
  virtual std::unique_ptr<InputFile> OpenToCompare(const std::string& path) {
    (void)path;
    return nullptr;
  }

  /// Deletes a file. Throws RuntimeError.
  virtual void Delete(const std::string& path) = 0;

  /// Copies a file, replacing the target as Create does; `from` is read whole before the
  /// target changes, so a file copied onto itself stays whole. Throws RuntimeError (53 when
  /// `from` is missing).
  virtual void Copy(const std::string& from, const std::string& to) = 0;

  /// Removes `name` in `dir` when it is a temporary of writing `target_name` (of any file when
  /// that is empty; see TemporaryName) left by a program that has ended. Raises nothing.
  virtual void RemoveStaleTemporary(const std::string& dir, const std::string& name,
                                    const std::string& target_name) = 0;

  /// Where `path` really lies: an absolute path with every link and junction resolved, in
  /// the form AbsolutePath gives; empty when it cannot be found.
  virtual std::string RealPath(const std::string& path) = 0;

  /// Whether `path` itself is a symbolic link, junction or other reparse point.
  virtual bool IsLink(const std::string& path) = 0;

  virtual bool DirectoryExists(const std::string& path) = 0;

  /// Makes one directory. Throws RuntimeError.
  virtual void MakeDirectory(const std::string& path) = 0;

  /// `path` made absolute against the current directory, "." and ".." resolved, with no
  /// final separator unless it is a root.
  virtual std::string AbsolutePath(const std::string& path) = 0;

  /// The full path of the current directory, no final separator unless it is a root.
  virtual std::string CurrentDirectory() = 0;

  /// The folder of the running program's executable, ending in the separator.
  virtual std::string ProgramFolder() = 0;

  virtual LocalTime ToLocalTime(int64_t mtime) = 0;

  /// The user's thousands separator for "#,##0"; "." where the locale has none.
  virtual std::string ThousandsSeparator() = 0;

  /// The program's settings as this host keeps them.
  virtual SettingsStore& settings() = 0;

  /// Whether ListDirectory, Attributes, Facts, OpenRead and the files it opens may be used
  /// from several threads at once (each file by one thread at a time). Without it a run
  /// reads on its own thread only.
  virtual bool ConcurrentReads() const { return false; }
  /// Whether Create, and the files it makes, may be used from several threads at once (each
  /// file by one thread at a time). With it the threads that build pages ahead write them into
  /// their new files too, and the run only puts each in place.
  virtual bool ConcurrentWrites() const { return false; }
  /// Whether `dir` lies on a network share (NFS, SMB, a FUSE mount), where every request
  /// waits a round trip: a run keeps more of them in flight there.
  virtual bool OnNetworkShare(const std::string& /*dir*/) { return false; }
  /// On a network share: how long a request about `dir` takes there, in milliseconds, the
  /// least of a few, so that a moment in which the machine stalls does not count; 0 where it
  /// cannot be told.
  virtual double RoundTripMs(const std::string& /*dir*/) { return 0; }
  /// How many files (folders too) a run may hold open at once, once the process has asked the
  /// system for as many as it grants, beside those the host keeps open itself; 0 where
  /// nothing near that bounds a run.
  virtual size_t OpenFilesAtMost() { return 0; }
  /// How many reads asked for (InputFile::WillRead) so far found their bytes not yet in
  /// memory and wait on the device; 0 where the host cannot tell. Safe from any thread.
  virtual uint64_t ReadsThatWaited() { return 0; }
};

/// The real host of this build: POSIX or Win32, chosen by the build.
std::unique_ptr<Host> MakeSystemHost();

}  // namespace tamblo
