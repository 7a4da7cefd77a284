// The folders of a run's tree as its listings saw them, each held open and reached through the
// handle of the folder it was listed in: a folder that someone swaps for a junction, a link or
// another folder while the run goes on is never entered, read or written into.
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/threads.h"
#include "platform/win32/nt_file.h"

namespace tamblo {

class DirHandles {
 public:
  struct Node;

  DirHandles();
  ~DirHandles();
  DirHandles(const DirHandles&) = delete;
  DirHandles& operator=(const DirHandles&) = delete;

  /// From now on the folders at and below `root` (a path in the form ApiPathWide gives, no
  /// final separator) are reached from a handle of `root` opened now, one by one, never
  /// through a link but where a listing saw one; "" (or a root that cannot be opened) ends
  /// that, and paths are then taken as they stand.
  void Anchor(const std::wstring& root);

  /// A folder held open for the time of one call.
  class Held {
   public:
    Held() = default;
    Held(Held&& o) noexcept : table_(o.table_), node_(o.node_), error_(o.error_) {
      o.node_ = nullptr;
    }
    Held& operator=(Held&& o) noexcept;
    ~Held();
    /// Whether the folder lies at or below the anchor: else paths are taken as they stand.
    bool anchored() const { return node_ != nullptr || error_ != 0; }
    /// Its handle, or null with error() set.
    HANDLE handle() const;
    /// The Windows error code that reaching it gave.
    DWORD error() const { return error_; }

   private:
    friend class DirHandles;
    DirHandles* table_ = nullptr;
    Node* node_ = nullptr;
    DWORD error_ = 0;
  };

  /// The folder `dir` (in the form ApiPathWide gives, no final separator).
  Held Folder(const std::wstring& dir);

  /// A new handle of the held folder, checked to be that folder, that nothing has listed from
  /// (a listing's position belongs to its handle). 0, or the error code.
  DWORD Fresh(const Held& dir, HANDLE* out);

  /// What a listing of `dir` saw of its folders; of a link, the index is that of the folder it
  /// led to then (0 when it led to none).
  void Saw(const Held& dir, const std::vector<NtEntry>& entries);

  /// The folder `name` that the run has just made in `dir`, open as `made`: known from now on
  /// as that folder. Takes `made`.
  void Made(const Held& dir, const std::wstring& name, HANDLE made);

  /// Whether a listing or an earlier visit saw the folder `dir` as another than `index`.
  bool Differs(const std::wstring& dir, uint64_t index);

 private:
  static constexpr size_t kMostOpen = 256;

  Node* Find(const std::wstring& dir, bool make);
  Node* Child(Node* parent, const std::wstring& name);
  DWORD Open(Node* node);
  DWORD OpenChild(Node* node, HANDLE* out);
  DWORD FreshOf(Node* node, HANDLE* out);
  void Keep(Node* node, HANDLE h);
  void Close(Node* node);
  void Release(Node* node);

  Mutex m_;
  // Names as the listings give them, in their case: a folder of Wine's may hold "A" and "a".
  std::wstring root_path_;
  std::unique_ptr<Node> root_;
  std::list<Node*> open_;  // nodes with a handle, the one used last first
  std::unordered_map<std::wstring, Node*> by_path_;  // the open ones, by their path
};

}  // namespace tamblo
