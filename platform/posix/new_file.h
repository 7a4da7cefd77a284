// A file written whole or not at all: into a new hidden temporary beside it, which then takes
// its name. What stood at the name (a file, a link, a pipe, a device) is replaced as a name; it
// is never opened, followed or written through.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tamblo {

/// Older files that new ones took the place of, kept to serve as the temporaries of the next
/// files written. Deleting a file frees its blocks and a new file takes others, which on some
/// file systems (ext4 mounted with discard) costs more than all the rest of a page's work;
/// writing over a kept one reuses its blocks. Only plain files of this user and group, with no
/// other name and the mode a new file gets, are kept, and none serves in a folder that hands
/// down its group. Safe to share between threads.
class SpareFiles {
 public:
  SpareFiles();
  ~SpareFiles();  ///< removes the files it still keeps
  SpareFiles(const SpareFiles&) = delete;
  SpareFiles& operator=(const SpareFiles&) = delete;

  /// Moves a kept file to `name` in the folder `dir` and opens it for writing over; its
  /// descriptor and size, or -1 when none fits (or it cannot be moved there). A file fits that
  /// takes no more blocks than `expected` bytes do: cutting a file short frees blocks too.
  int Take(int dir, const std::string& name, off_t expected, off_t* size);
  /// Keeps the file `name` in the folder `dir` when it may serve, taking over the descriptor
  /// `dir` (then set to -1); removes the file otherwise.
  void Keep(int& dir, const std::string& name);

 private:
  struct Spare {
    int dir;
    std::string name;
    off_t blocks;  // of 4 KiB
  };
  std::mutex mutex_;
  std::vector<Spare> spares_;
  mode_t new_mode_;
  uid_t user_;
  gid_t group_;
};

class NewFile {
 public:
  NewFile() = default;
  ~NewFile();  ///< removes the temporary unless it was committed
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  /// Makes the temporary for `target`. `dir_fd` is the open folder of the target when the
  /// caller has it (it is duplicated), -1 to open it here. With `spares`, a kept file serves as
  /// the temporary where there is one, and the file replaced is kept in turn. 0, or an errno
  /// value; EISDIR when a directory holds the name.
  int Open(const std::string& target, int dir_fd = -1, SpareFiles* spares = nullptr);
  /// 0 or an errno value.
  int Write(std::string_view bytes);
  /// Puts the temporary in place under the target's name; `sync`: its data and the rename are
  /// on the disk before it returns. 0 or an errno value; on failure the temporary is gone.
  int Commit(bool sync = false);

  int fd() const { return fd_; }
  const std::string& target() const { return target_; }

 private:
  void Discard();
  int PutInPlace();

  int dir_ = -1;
  int fd_ = -1;
  std::string target_, name_, temp_;
  bool replaces_ = false;   // something stands at the target's name
  SpareFiles* spares_ = nullptr;
  off_t replaced_size_ = 0;  // of what stands at the name: the new file most likely ends near
  off_t spare_size_ = -1;    // the size of the kept file written over, -1 for a new file
  off_t written_ = 0;
};

/// Removes `name` in the folder `dir_path` when it is a temporary of this program (of
/// `target_name`, or of any file when that is empty) that a process which has ended left
/// behind; a temporary of a running process is kept. Raises nothing.
void RemoveStaleTemporary(const std::string& dir_path, const std::string& name,
                          const std::string& target_name);

}  // namespace tamblo
