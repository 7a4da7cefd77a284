#include "platform/win32/dir_handles.h"

namespace tamblo {

struct DirHandles::Node {
  Node* parent = nullptr;
  std::wstring name;    // in its parent, as first asked for or listed
  bool listed = false;  // a listing of its parent saw it
  bool known = false;   // its file index is known, from a listing or from when it was first opened
  uint64_t index = 0;
  bool link = false;  // a link or junction that its listing followed
  // Never to be opened: two listings saw two folders at its name, or the first time it was
  // asked for it could not be opened, so no listing's word holds for what stands there now.
  bool unreachable = false;
  HANDLE h = nullptr;
  int users = 0;  // calls holding it: its handle stays
  std::list<Node*>::iterator place;  // in open_, while it has a handle
  std::wstring path;                 // while it has a handle
  std::unordered_map<std::wstring, std::unique_ptr<Node>> children;  // by name, as listed
};

namespace {

constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A folder that is not there, or not the one the walk knows, is a path that is not found;
// other failures (no right to enter it, a drive not ready) say what they are.
DWORD NotThere(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return ERROR_PATH_NOT_FOUND;
    default: return err;
  }
}

}  // namespace

DirHandles::DirHandles() = default;
DirHandles::~DirHandles() { Anchor(std::wstring()); }

DirHandles::Held& DirHandles::Held::operator=(Held&& o) noexcept {
  if (this != &o) {
    if (node_) table_->Release(node_);
    table_ = o.table_;
    node_ = o.node_;
    error_ = o.error_;
    o.node_ = nullptr;
  }
  return *this;
}

DirHandles::Held::~Held() {
  if (node_) table_->Release(node_);
}

HANDLE DirHandles::Held::handle() const { return node_ ? node_->h : nullptr; }

void DirHandles::Anchor(const std::wstring& root) {
  Lock lock(m_);
  // Taken apart without recursion, as a tree may be thousands of folders deep.
  Node* n = root_.release();
  while (n) {
    if (!n->children.empty()) {
      auto first = n->children.begin();
      Node* child = first->second.release();
      n->children.erase(first);
      n = child;
      continue;
    }
    Node* parent = n->parent;
    if (n->h) ::CloseHandle(n->h);
    delete n;
    n = parent;
  }
  open_.clear();
  by_path_.clear();
  root_path_.clear();
  if (root.empty()) return;
  // The chosen directory itself is the user's choice, as it stands.
  HANDLE h = ::CreateFileW((root + L"\\").c_str(), kFolderAccess, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  uint64_t index = 0;
  DWORD attributes = 0;
  if (IndexAndAttributes(h, &index, &attributes) != 0 || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(h);
    return;
  }
  root_.reset(new Node);
  root_->name = root;  // reopened by this path
  root_->known = true;
  root_->index = index;
  root_path_ = root;
  Keep(root_.get(), h);
}

DirHandles::Node* DirHandles::Child(Node* parent, const std::wstring& name) {
  const std::wstring key = name;
  auto found = parent->children.find(key);
  if (found == parent->children.end()) {
    std::unique_ptr<Node> child(new Node);
    child->parent = parent;
    child->name = name;
    found = parent->children.emplace(key, std::move(child)).first;
  }
  return found->second.get();
}

DirHandles::Node* DirHandles::Find(const std::wstring& dir, bool make) {
  if (!root_) return nullptr;
  const std::wstring path = dir;
  const auto open = by_path_.find(path);
  if (open != by_path_.end()) return open->second;
  if (path.size() <= root_path_.size() || path.compare(0, root_path_.size(), root_path_) != 0 ||
      path[root_path_.size()] != L'\\') {
    return nullptr;
  }
  // Most often the folder's parent is open (listed just before): one step from there rather
  // than from the root, however deep the tree.
  const size_t sep = path.find_last_of(L'\\');
  const auto parent = by_path_.find(path.substr(0, sep));
  if (parent != by_path_.end()) {
    if (!make && !parent->second->children.count(path.substr(sep + 1))) return nullptr;
    return Child(parent->second, dir.substr(sep + 1));
  }
  Node* node = root_.get();
  size_t from = root_path_.size() + 1;
  while (from <= path.size()) {
    size_t to = path.find(L'\\', from);
    if (to == std::wstring::npos) to = path.size();
    if (to > from) {
      if (!make && !node->children.count(path.substr(from, to - from))) return nullptr;
      node = Child(node, dir.substr(from, to - from));
    }
    from = to + 1;
  }
  return node;
}

void DirHandles::Keep(Node* node, HANDLE h) {
  std::wstring path = node->parent ? node->parent->path + L"\\" + node->name : root_path_;
  open_.push_front(node);
  node->place = open_.begin();
  by_path_[path] = node;
  node->path = std::move(path);
  node->h = h;
}

DWORD DirHandles::Open(Node* node) {
  if (node->h) return 0;
  std::vector<Node*> down;
  for (Node* n = node; !n->h; n = n->parent) {
    if (!n->parent) return ERROR_PATH_NOT_FOUND;  // the root, closed: the anchor is gone
    down.push_back(n);
  }
  for (size_t i = down.size(); i-- > 0;) {
    HANDLE h = nullptr;
    if (const DWORD err = OpenChild(down[i], &h)) return err;
    Keep(down[i], h);
  }
  return 0;
}

DWORD DirHandles::OpenChild(Node* n, HANDLE* out) {
  if (n->unreachable) return ERROR_PATH_NOT_FOUND;
  // A folder is entered through a link only where its listing followed that link. Wine opens
  // what a link leads to whatever it is asked: the file index, compared, tells it there.
  HANDLE h = nullptr;
  DWORD err = OpenAt(n->parent->h, n->name, kFolderAccess, kShareAll, kNtOpen,
                     kNtDirectory | kNtBackupIntent | (n->link ? 0 : kNtOwnReparsePoint), 0, &h);
  if (err) {
    if (!n->known) n->unreachable = true;  // a later listing may not make it followable
    return NotThere(err);
  }
  uint64_t index = 0;
  DWORD attributes = 0;
  if (IndexAndAttributes(h, &index, &attributes) != 0 ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (!n->link && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) ||
      (n->known && n->index != 0 && index != n->index)) {
    // Not the folder that was listed: another stands at its name now.
    ::CloseHandle(h);
    return ERROR_PATH_NOT_FOUND;
  }
  if (!n->link && UnderWine()) {
    // What Wine opened lies in the folder it was asked for in, when the folder that the
    // kernel gives as its ".." is that one: else a link led elsewhere, whatever any listing,
    // taken a moment before or after, says of the name.
    // Asked of a handle of its own, as a listing's position and name stay with its handle.
    HANDLE again = nullptr;
    uint64_t parent = 0, again_index = 0;
    DWORD again_attributes = 0;
    const bool same =
        OpenAt(n->parent->h, n->name, kFolderAccess, kShareAll, kNtOpen,
               kNtDirectory | kNtBackupIntent, 0, &again) == 0 &&
        IndexAndAttributes(again, &again_index, &again_attributes) == 0 && again_index == index &&
        ParentIndex(again, &parent) == 0 && (parent == 0 || parent == n->parent->index);
    if (again) ::CloseHandle(again);
    if (!same) {
      ::CloseHandle(h);
      if (!n->known) n->unreachable = true;
      return ERROR_PATH_NOT_FOUND;
    }
  }
  if (!n->known || n->index == 0) {
    // No listing gave its index. Opened, its name must still show a folder of that index and
    // no link in the folder it lies in: what was opened is then what stands there.
    if (!n->link) {
      HANDLE parent = nullptr;
      std::vector<NtEntry> entry;
      err = FreshOf(n->parent, &parent);
      const bool listed = err == 0 && ListHandle(parent, &n->name, entry);
      if (parent) ::CloseHandle(parent);
      if (!listed || entry.size() != 1 || (entry[0].attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
          !(entry[0].attributes & FILE_ATTRIBUTE_DIRECTORY) ||
          (entry[0].index != 0 && entry[0].index != index)) {
        ::CloseHandle(h);
        if (!n->known) n->unreachable = true;
        return ERROR_PATH_NOT_FOUND;
      }
    }
    n->known = true;
    n->index = index;
  }
  *out = h;
  return 0;
}

DWORD DirHandles::FreshOf(Node* node, HANDLE* out) {
  *out = nullptr;
  if (!node->parent) {
    HANDLE h = ::CreateFileW((node->name + L"\\").c_str(), kFolderAccess, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return NotThere(::GetLastError());
    uint64_t index = 0;
    DWORD attributes = 0;
    if (IndexAndAttributes(h, &index, &attributes) != 0 || index != node->index) {
      ::CloseHandle(h);
      return ERROR_PATH_NOT_FOUND;
    }
    *out = h;
    return 0;
  }
  if (const DWORD err = Open(node->parent)) return err;
  return OpenChild(node, out);
}

void DirHandles::Close(Node* node) {
  ::CloseHandle(node->h);
  node->h = nullptr;
  open_.erase(node->place);
  by_path_.erase(node->path);
  node->path.clear();
  node->path.shrink_to_fit();
}

void DirHandles::Release(Node* node) {
  Lock lock(m_);
  --node->users;
}

DirHandles::Held DirHandles::Folder(const std::wstring& dir) {
  Held held;
  held.table_ = this;
  Lock lock(m_);
  Node* node = Find(dir, true);
  if (!node) return held;
  if (const DWORD err = Open(node)) {
    held.error_ = err;
    return held;
  }
  ++node->users;
  held.node_ = node;
  if (node->place != open_.begin()) open_.splice(open_.begin(), open_, node->place);
  // The least used go first; the root and the folders in use stay.
  for (auto it = open_.end(); open_.size() > kMostOpen && it != open_.begin();) {
    Node* n = *--it;
    if (n->users == 0 && n != root_.get()) {
      it = std::next(it);
      Close(n);
    }
  }
  return held;
}

DWORD DirHandles::Fresh(const Held& dir, HANDLE* out) {
  *out = nullptr;
  if (!dir.node_) return dir.error_ ? dir.error_ : ERROR_PATH_NOT_FOUND;
  Lock lock(m_);
  return FreshOf(dir.node_, out);
}

void DirHandles::Saw(const Held& dir, const std::vector<NtEntry>& entries) {
  if (!dir.node_) return;
  Lock lock(m_);
  for (const NtEntry& e : entries) {
    if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    Node* child = Child(dir.node_, e.name);
    const bool link = (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // The first listing counts: a later one that saw another folder there, or a link where
    // the first saw none, makes it one to leave alone.
    if (child->listed || child->known) {
      if (child->link != link ||
          (child->known && child->index != 0 && e.index != 0 && e.index != child->index)) {
        child->unreachable = true;
      }
      child->listed = true;
      continue;
    }
    child->listed = true;
    child->link = link;
    if (e.index != 0) {
      child->known = true;
      child->index = e.index;
    } else if (link) {
      child->unreachable = true;  // led nowhere when listed
    }
  }
}

void DirHandles::Made(const Held& dir, const std::wstring& name, HANDLE made) {
  uint64_t index = 0;
  DWORD attributes = 0;
  if (!dir.node_ || IndexAndAttributes(made, &index, &attributes) != 0) {
    ::CloseHandle(made);
    return;
  }
  Lock lock(m_);
  Node* child = Child(dir.node_, name);
  if (child->h) {
    if (child->users > 0) {
      ::CloseHandle(made);
      return;
    }
    Close(child);
  }
  child->known = true;
  child->index = index;
  child->link = false;
  child->unreachable = false;
  Keep(child, made);
}

bool DirHandles::Differs(const std::wstring& dir, uint64_t index) {
  Lock lock(m_);
  const Node* node = Find(dir, false);
  return node && node->known && node->index != 0 && node->index != index;
}

}  // namespace tamblo
