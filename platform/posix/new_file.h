// A file written whole or not at all: into a new hidden temporary beside it, which then takes
// its name. What stood at the name (a file, a link, a pipe, a device) is replaced as a name; it
// is never opened, followed or written through.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace tamblo {

class NewFile {
 public:
  NewFile() = default;
  ~NewFile();  ///< removes the temporary unless it was committed
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  /// Makes the temporary for `target`: always a new file, with the mode and access that a new
  /// file gets in its folder. `dir_fd` is the open folder of the target when the caller has it
  /// (it is duplicated), -1 to open it here. While it is written the temporary is locked, so
  /// that no other run takes it for one left behind. 0, or an errno value; EISDIR when a
  /// directory holds the name.
  int Open(const std::string& target, int dir_fd = -1);
  /// 0 or an errno value.
  int Write(std::string_view bytes);
  /// The part of Commit that comes before the rename, which another thread may do beforehand:
  /// the written descriptor is closed (a share writes late and tells its errors there), the
  /// lock stays on a second one. Nothing may be written after it. 0 or an errno value; on
  /// failure the temporary is gone.
  int Seal();
  /// Puts the temporary in place under the target's name; `sync`: its data and the rename are
  /// on the disk before it returns. 0 or an errno value; on failure the temporary is gone.
  /// Without `sync`, the last descriptor of the file is closed by a thread of its own.
  int Commit(bool sync = false);

  int fd() const { return fd_; }
  const std::string& target() const { return target_; }

 private:
  void Discard();
  int PutInPlace();
  int MakeTemporary();

  int dir_ = -1;
  int fd_ = -1;
  std::string target_, name_, temp_;
  bool replaces_ = false;  // something stands at the target's name
  bool sealed_ = false;
  bool sync_ = false;
};

/// Returns once the files that new ones replaced are removed and the new ones closed: threads
/// of their own do that, off the writers' path.
void RemoveReplacedFiles();

/// The files handed to those threads at most, each with its folder: two descriptors apiece
/// (256 unless fewer are set, where a process may open few files). Beyond it a writer closes
/// and removes its own.
void SetMostFilesAside(size_t most);

/// Removes `name` in the folder `dir` (an open descriptor) when it is a temporary of this
/// program for the file `target_name` (see IsTemporaryOf) that no running program holds: one
/// being written is locked by its writer, whatever machine or process namespace it runs in.
/// Raises nothing.
void RemoveStaleTemporaryAt(int dir, const std::string& name, const std::string& target_name);

/// The same for the folder at `dir_path`.
void RemoveStaleTemporary(const std::string& dir_path, const std::string& name,
                          const std::string& target_name);

}  // namespace tamblo
