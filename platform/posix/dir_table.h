// The folders of a run's tree as its listings saw them, each reached through the open handle of
// the folder it was listed in: a folder that someone swaps for a link or for another folder
// while the run goes on is never entered, read or written into.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/threads.h"

namespace tamblo {

class DirTable {
 public:
  struct Node;

  DirTable();
  ~DirTable();
  DirTable(const DirTable&) = delete;
  DirTable& operator=(const DirTable&) = delete;

  /// From now on the folders below `root` are reached from a handle of `root` opened now, one
  /// by one, never through a link but where a listing followed one; "" (or a root that cannot
  /// be opened) ends that, and paths are then taken as they stand.
  void Anchor(const std::string& root);

  /// A folder held open for the time of one call.
  class Held {
   public:
    Held() = default;
    Held(Held&& o) noexcept : table_(o.table_), node_(o.node_), error_(o.error_) {
      o.node_ = nullptr;
    }
    Held& operator=(Held&& o) noexcept;
    ~Held();
    /// Whether the folder lies below the anchor: else paths are taken as they stand.
    bool anchored() const { return node_ != nullptr || error_ != 0; }
    /// Its descriptor (O_PATH), or -1 with error() set.
    int fd() const;
    int error() const { return error_; }

   private:
    friend class DirTable;
    DirTable* table_ = nullptr;
    Node* node_ = nullptr;
    int error_ = 0;
  };

  /// The folder `dir` (any number of final "/").
  Held Folder(const std::string& dir);

  /// What a listing of `dir` saw of one of its folders: the folder itself, or (`link`) the one
  /// that a link led to, which alone is then followed.
  struct Seen {
    std::string name;
    dev_t dev;
    ino_t ino;
    bool link;
  };
  /// The listing of `dir` is done: the table learns what it saw of `dir`'s folders, and `dir`
  /// stays open for the calling thread until it keeps another (`dir` itself is let go), as a
  /// run reads the files of a folder on the thread that listed it, right after, and reaches
  /// them without a lock. One taking of the lock, which every thread takes for every folder.
  void Listed(Held& dir, const std::vector<Seen>& seen);

  /// Whether the listing saw `dir` as a folder other than the one with `dev` and `ino`.
  bool Differs(const std::string& dir, dev_t dev, ino_t ino);

  /// The descriptor of the folder this thread keeps when its path is `dir` (without a final
  /// "/"); -1 otherwise.
  int KeptByThisThread(std::string_view dir);

  static constexpr size_t kMostOpen = 256;
  /// The folders kept open at most (kMostOpen unless fewer are set): where a process may open
  /// few files, the table keeps its share of them.
  void SetMostOpen(size_t most);

 private:
  // Bytes of the open folders' paths kept to find them by, those used last first: in a deep
  // tree each is long, and the others are compared name by name up to one that keeps its own.
  static constexpr size_t kPathBytes = size_t{1} << 20;

  Node* Find(const std::string& dir, bool make, int* error);
  Node* Child(Node* parent, const std::string& name, bool make);
  Node* OpenAt(std::string_view path) const;
  // Whether `path` (without a final "/") names `node`. Under the lock.
  bool PathIs(const Node* node, std::string_view path) const;
  void MakeRoomForPath(size_t size);
  std::string PathOf(const Node* node) const;
  // Opens `node` and the folders above it that are not open. `lock` holds m_, and lets it go
  // across each system call: on a machine whose processors are taken away for milliseconds,
  // a thread holding it there held up every thread that looked a folder up or listed one.
  // Threads then open folders side by side: with 500,000 files warm a first run took 0.5 to
  // 0.8 of the time it took with the opens one at a time, an unchanged re-run 0.5 to 0.9
  // (three rounds), and cold 0.65 to 0.9 and 0.85 to 1.15 (two rounds).
  int Open(Node* node, std::unique_lock<Mutex>& lock);
  // Takes its descriptor from `node`, for the caller to close.
  int Close(Node* node);
  // Folders closed by one call once the lock is let go; more (seldom) are closed under it.
  static constexpr size_t kCloseAtOnce = 8;
  void Release(Node* node);

  Mutex m_;  // taken by every thread for every folder it lists, reads or writes into
  std::atomic<uint64_t> generation_;  // this table's anchor, among all tables' anchors
  std::string root_path_;
  std::unique_ptr<Node> root_;
  std::list<Node*> open_;  // nodes with a descriptor, the one used last first
  // The open ones, by the hash of their path: a key of its own for each would hold every
  // open folder's full path, and a deep tree's are long.
  std::unordered_multimap<size_t, Node*> by_path_;
  size_t path_bytes_ = 0;  // of the paths the open folders keep
  size_t most_open_ = kMostOpen;
};

}  // namespace tamblo
