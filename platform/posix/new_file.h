// A file written whole or not at all: into a new file without a name, or (over an older file,
// or where the volume makes none) a new hidden temporary beside it, which then takes its name. What stood at the name (a file, a link, a pipe, a device) is replaced as a name; it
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
  /// (it is duplicated), -1 to open it here. While it is written a named temporary is locked,
  /// so that no other run takes it for one left behind; a file without a name is no one's to
  /// take, and a killed run leaves nothing of it. 0, or an errno value; EISDIR when a
  /// directory holds the name.
  int Open(const std::string& target, int dir_fd = -1);
  /// 0 or an errno value.
  int Write(std::string_view bytes);
  /// The part of Commit that comes before the rename, which another thread may do beforehand:
  /// on a volume whose close may report an error (a share writes late and tells its errors
  /// there) the written descriptor is closed, the lock staying on a second one. Nothing may
  /// be written after it. 0 or an errno value; on failure the temporary is gone.
  int Seal();
  /// Puts the temporary in place under the target's name; `sync`: its data and the rename are
  /// on the disk before it returns. 0 or an errno value; on failure the temporary is gone.
  /// Without `sync`, the last descriptor of the file is closed by a thread of its own. A file
  /// put in place ahead is committed without `sync`: with it, EINVAL, and the file stays
  /// to be taken back.
  int Commit(bool sync = false);
  /// After Seal, on the thread that wrote it, for a file written without `sync`: puts the
  /// temporary in place at once, where it can be taken back. Commit then only keeps it; dropped
  /// without Commit, it is taken back: the older file has its name, bytes and inode again and
  /// the new one goes, or, where nothing stood at the name, the new one goes from it while the
  /// name still leads to it. Until then the older file, left under the temporary's name, stays
  /// locked, so that no other run's clean-up takes it for one left behind. False where it was
  /// not put in place (the rename refused, the older file not one to lock): Commit then does
  /// it as without this call, and meets the same error there.
  bool PutInPlaceAhead();
  /// The file at the target's name as the caller holds it open (read only, a page compared
  /// with), taken over: PutInPlaceAhead locks it, while the name still leads to it, rather
  /// than opening it again. Closed with this object.
  void KeepOlder(int fd);
  /// Whether the file is made without a name (nothing stood at the target's name).
  bool unnamed() const { return unnamed_; }
  /// Before Seal: sets the extended attribute `name` of the temporary to `value`, so that it
  /// goes into place with it. False where the volume does not keep it (no extended
  /// attributes, too large, no room): the file is then as without it.
  bool SetAttribute(const char* name, std::string_view value);

  int fd() const { return fd_; }
  const std::string& target() const { return target_; }

 private:
  void Discard();
  void TakeBack();
  int PutInPlace();
  int MakeTemporary();
  bool MakeUnnamed();
  int NameUnnamed();
  int PlaceUnnamed();

  int dir_ = -1;
  int fd_ = -1;
  int older_ = -1;  // the older file, locked while it may be taken back
  int kept_older_ = -1;  // the older file as the caller had it open (KeepOlder)
  std::string target_, name_, temp_;
  bool replaces_ = false;  // something stands at the target's name
  bool sealed_ = false;
  bool placed_ = false;  // put in place ahead of Commit
  bool sync_ = false;
  bool unnamed_ = false;  // made without a name: nothing stood at the target's name
  bool quiet_close_ = false;  // locked on a volume whose close reports nothing: no copy
};

/// Returns once the files that new ones replaced are removed and the new ones closed: threads
/// of their own do that, off the writers' path.
void RemoveReplacedFiles();

/// The files handed to those threads at most, each with its folder and the file it replaced,
/// locked until removed: three descriptors apiece (256 unless fewer are set, where a process
/// may open few files). Beyond it a writer closes and removes its own.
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
