// A file written whole or not at all: into a new hidden temporary beside it, which then takes
// its name by a rename. What stood at the name (a file, a link, a pipe, a device) is replaced
// as a name; it is never opened, followed or written through.
#pragma once

#include <string>
#include <string_view>

namespace tamblo {

class NewFile {
 public:
  NewFile() = default;
  ~NewFile();  ///< removes the temporary unless it was committed
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  /// Makes the temporary for `target`. `dir_fd` is the open folder of the target when the
  /// caller has it (it is duplicated), -1 to open it here. 0, or an errno value; EISDIR when a
  /// directory holds the name.
  int Open(const std::string& target, int dir_fd = -1);
  /// 0 or an errno value.
  int Write(std::string_view bytes);
  /// Puts the temporary in place under the target's name; `sync`: its data and the rename are
  /// on the disk before it returns. 0 or an errno value; on failure the temporary is gone.
  int Commit(bool sync = false);

  int fd() const { return fd_; }
  const std::string& target() const { return target_; }

 private:
  void Discard();

  int dir_ = -1;
  int fd_ = -1;
  std::string target_, name_, temp_;
};

/// Removes `name` in the folder `dir_path`, a temporary of writing `target_name` that a process
/// which has ended left behind; a temporary of a running process is kept. Raises nothing.
void RemoveStaleTemporary(const std::string& dir_path, const std::string& name,
                          const std::string& target_name);

}  // namespace tamblo
