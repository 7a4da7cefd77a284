#include "platform/posix/dir_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/posix/long_path.h"

namespace tamblo {

struct DirTable::Node {
  Node* parent = nullptr;
  std::string name;  // in its parent
  bool known = false;  // dev and ino were seen by a listing, or when it was first opened
  dev_t dev = 0;
  ino_t ino = 0;
  bool link = false;  // a link that its listing followed
  // Never to be opened: two listings saw two folders at its name, or the first time it was
  // asked for it could not be opened, so no listing's word holds for what stands there now.
  bool unreachable = false;
  int fd = -1;
  // Calls holding it: its descriptor stays. Taken under the lock, given back without it: a
  // folder is let go of as often as it is asked for, and the lock is every thread's.
  std::atomic<int> users{0};
  std::list<Node*>::iterator place;  // in open_, while it has a descriptor
  size_t path_size = 0;              // of its full path
  size_t path_hash = 0;              // in by_path_, while it has a descriptor
  // Its full path while it has a descriptor and the open folders' paths fit in kPathBytes;
  // else it is compared name by name up to the root.
  std::string path;
  std::unordered_map<std::string, std::unique_ptr<Node>> children;
};

namespace {

std::atomic<uint64_t> anchors{0};

// The folder a thread keeps. Of plain data only: a thread's object that needs destroying must
// be registered when the thread first uses it, which fails when memory runs out. A thread that
// ends leaves its folder held until the table lets go of its anchor.
struct KeptFolder {
  uint64_t generation;
  DirTable::Node* node;
};
thread_local KeptFolder kept{0, nullptr};

std::string Trimmed(const std::string& dir) {
  size_t end = dir.size();
  while (end > 1 && dir[end - 1] == '/') --end;
  return dir.substr(0, end);
}

size_t HashOf(std::string_view path) { return std::hash<std::string_view>()(path); }

}  // namespace

DirTable::DirTable() : generation_(++anchors) {}
DirTable::~DirTable() { Anchor(std::string()); }

DirTable::Held::~Held() {
  if (node_) table_->Release(node_);
}

DirTable::Held& DirTable::Held::operator=(Held&& o) noexcept {
  if (this != &o) {
    if (node_) table_->Release(node_);
    table_ = o.table_;
    node_ = o.node_;
    error_ = o.error_;
    o.node_ = nullptr;
  }
  return *this;
}

int DirTable::Held::fd() const { return node_ ? node_->fd : -1; }

void DirTable::Anchor(const std::string& root) {
  std::lock_guard<Mutex> lock(m_);
  // Taken apart without recursion, as a tree may be thousands of folders deep, and without
  // asking for memory, as this runs when a run ends for the lack of it.
  Node* n = root_.release();
  while (n) {
    if (!n->children.empty()) {
      auto first = n->children.extract(n->children.begin());
      n = first.mapped().release();
      continue;
    }
    Node* parent = n->parent;
    if (n->fd >= 0) ::close(n->fd);
    delete n;
    n = parent;
  }
  open_.clear();
  by_path_.clear();
  path_bytes_ = 0;
  root_path_.clear();
  generation_ = ++anchors;  // what threads keep of the tree before is let go
  if (root.empty()) return;
  const int fd = OpenPath(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) return;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  try {
    auto root_node = std::make_unique<Node>();
    root_node->known = true;
    root_node->dev = st.st_dev;
    root_node->ino = st.st_ino;
    std::string path = Trimmed(root);
    root_node->path_size = path.size();
    root_node->path = path;
    root_node->path_hash = HashOf(path);
    by_path_.emplace(root_node->path_hash, root_node.get());
    open_.push_front(root_node.get());
    root_node->place = open_.begin();
    root_node->fd = fd;
    root_path_ = std::move(path);
    root_ = std::move(root_node);
  } catch (...) {
    open_.clear();
    by_path_.clear();
    ::close(fd);
    throw;
  }
}

DirTable::Node* DirTable::OpenAt(std::string_view path) const {
  const auto range = by_path_.equal_range(HashOf(path));
  for (auto it = range.first; it != range.second; ++it) {
    if (PathIs(it->second, path)) return it->second;
  }
  return nullptr;
}

std::string DirTable::PathOf(const Node* node) const {
  size_t size = root_path_.size();
  for (const Node* n = node; n->parent; n = n->parent) {
    size += n->name.size() + (n->parent == root_.get() && root_path_ == "/" ? 0 : 1);
  }
  std::string path(size, '/');
  size_t end = size;
  for (const Node* n = node; n->parent; n = n->parent) {
    end -= n->name.size();
    path.replace(end, n->name.size(), n->name);
    if (n->parent != root_.get() || root_path_ != "/") --end;  // leaves its "/"
  }
  path.replace(0, root_path_.size(), root_path_);
  return path;
}

bool DirTable::PathIs(const Node* node, std::string_view path) const {
  if (path.size() != node->path_size) return false;
  // Name by name up to the first folder that keeps its path (the root always does).
  for (const Node* n = node;; n = n->parent) {
    if (!n->path.empty() || !n->parent) return n->path == path;
    const std::string& name = n->name;
    if (path.size() <= name.size() ||
        path.compare(path.size() - name.size(), name.size(), name) != 0) {
      return false;
    }
    path.remove_suffix(name.size());
    if (path.back() != '/') return false;
    // Only the root "/" ends in the separator.
    if (n->parent != root_.get() || root_path_ != "/") path.remove_suffix(1);
  }
}

DirTable::Node* DirTable::Child(Node* parent, const std::string& name, bool make) {
  auto found = parent->children.find(name);
  if (found != parent->children.end()) return found->second.get();
  if (!make) return nullptr;
  auto child = std::make_unique<Node>();
  child->parent = parent;
  child->name = name;
  child->path_size =
      parent->path_size + name.size() + (parent == root_.get() && root_path_ == "/" ? 0 : 1);
  return parent->children.emplace(name, std::move(child)).first->second.get();
}

DirTable::Node* DirTable::Find(const std::string& dir, bool make, int* error) {
  *error = 0;
  if (!root_) return nullptr;
  const std::string path = Trimmed(dir);
  if (Node* open = OpenAt(path)) return open;
  // Most often the folder's parent is open (listed just before): one step from there rather
  // than from the root, however deep the tree.
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && slash + 1 < path.size()) {
    Node* p = OpenAt(std::string_view(path).substr(0, slash));
    const std::string part = path.substr(slash + 1);
    if (p && part != "." && part != "..") return Child(p, part, make);
  }
  size_t from;
  if (root_path_ == "/") {
    if (path.empty() || path[0] != '/') return nullptr;
    from = 1;
  } else {
    if (path.size() <= root_path_.size() || path.compare(0, root_path_.size(), root_path_) != 0 ||
        path[root_path_.size()] != '/') {
      return nullptr;
    }
    from = root_path_.size() + 1;
  }
  Node* node = root_.get();
  while (from <= path.size()) {
    size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    const std::string part = path.substr(from, to - from);
    from = to + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!node->parent) return nullptr;  // above the tree: taken as it stands
      node = node->parent;
      continue;
    }
    node = Child(node, part, make);
    if (!node) return nullptr;
  }
  return node;
}

int DirTable::Open(Node* node, std::unique_lock<Mutex>& lock) {
  if (node->fd >= 0) return 0;
  std::vector<Node*> down;
  for (Node* n = node; n->fd < 0; n = n->parent) down.push_back(n);
  // The folder each is opened in stays open meanwhile: it is in use until then.
  Node* top = down.back()->parent;
  Node* in_use = top;
  ++in_use->users;
  // The path of each folder opened, to find it by: its open parent's, a name longer each step.
  std::string path = top->path.empty() ? PathOf(top) : top->path;
  int parent_fd = top->fd;
  int err = 0;
  for (size_t i = down.size(); i-- > 0;) {
    Node* n = down[i];
    if (n->unreachable) {
      err = ENOENT;
      break;
    }
    // A folder is entered through a link only where its listing followed that link. Its name
    // and what a listing saw of it are the table's, read under the lock; a listing may learn
    // them anew meanwhile, and what it learnt is checked once the folder is open.
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (n->link ? 0 : O_NOFOLLOW);
    const bool was_known = n->known;
    lock.unlock();
    const int fd = ::openat(parent_fd, n->name.c_str(), flags);  // a name never changes
    const int open_errno = errno;
    struct stat st;
    const bool is_dir = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    lock.lock();
    if (n->fd >= 0) {  // another thread opened it meanwhile: its descriptor is the table's
      if (fd >= 0) ::close(fd);
      parent_fd = n->fd;
      path = n->path.empty() ? PathOf(n) : n->path;
      ++n->users;
      --in_use->users;
      in_use = n;
      continue;
    }
    if (fd < 0) {
      err = open_errno == ELOOP ? ENOTDIR : open_errno;
      if (!was_known) n->unreachable = true;  // a later listing may not make it followable
      break;
    }
    if (!is_dir || n->unreachable || (n->known && (st.st_dev != n->dev || st.st_ino != n->ino))) {
      // Not the folder that was listed: another stands at its name now.
      ::close(fd);
      err = ENOENT;
      break;
    }
    // What may fail for the lack of memory comes first, so that the table stays whole.
    std::string kept_path;
    try {
      if (path != "/") path += '/';
      path += n->name;
      if (path.size() <= kPathBytes) {
        MakeRoomForPath(path.size());
        if (path_bytes_ + path.size() <= kPathBytes) kept_path = path;
      }
      open_.push_front(n);
      try {
        n->path_hash = HashOf(path);
        by_path_.emplace(n->path_hash, n);
      } catch (...) {
        open_.pop_front();
        throw;
      }
      n->place = open_.begin();
    } catch (...) {
      ::close(fd);
      --in_use->users;
      throw;
    }
    n->known = true;
    n->dev = st.st_dev;
    n->ino = st.st_ino;
    n->fd = fd;
    path_bytes_ += kept_path.size();
    n->path = std::move(kept_path);
    parent_fd = fd;
    ++n->users;
    --in_use->users;
    in_use = n;
  }
  --in_use->users;
  return err;
}

void DirTable::MakeRoomForPath(size_t size) {
  // The folders used least give theirs up; those in use, which a thread may read without the
  // lock, keep them.
  for (auto it = open_.end(); path_bytes_ + size > kPathBytes && it != open_.begin();) {
    Node* n = *--it;
    if (n->users == 0 && n != root_.get() && !n->path.empty()) {
      path_bytes_ -= n->path.size();
      n->path.clear();
      n->path.shrink_to_fit();
    }
  }
}

int DirTable::Close(Node* node) {
  const int fd = node->fd;
  node->fd = -1;
  open_.erase(node->place);
  path_bytes_ -= node->path.size();
  node->path.clear();
  node->path.shrink_to_fit();
  const auto range = by_path_.equal_range(node->path_hash);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == node) {
      by_path_.erase(it);
      break;
    }
  }
  return fd;
}

void DirTable::SetMostOpen(size_t most) {
  std::lock_guard<Mutex> lock(m_);
  most_open_ = std::max<size_t>(1, std::min(most, kMostOpen));
}

void DirTable::Release(Node* node) { --node->users; }

DirTable::Held DirTable::Folder(const std::string& dir) {
  Held held;
  held.table_ = this;
  // The folders let go of are closed once the lock is: a close waits for the process's table
  // of descriptors, which every thread opening a file takes too.
  int closing[kCloseAtOnce];
  size_t to_close = 0;
  {
    std::unique_lock<Mutex> lock(m_);
    int error = 0;
    Node* node = Find(dir, true, &error);
    if (!node) return held;
    if (const int err = Open(node, lock)) {
      held.error_ = err;
      return held;
    }
    ++node->users;
    held.node_ = node;
    if (node->place != open_.begin()) open_.splice(open_.begin(), open_, node->place);
    // The least used go first; the root and the folders in use stay.
    for (auto it = open_.end(); open_.size() > most_open_ && it != open_.begin();) {
      Node* n = *--it;
      if (n->users == 0 && n != root_.get()) {
        it = std::next(it);
        const int fd = Close(n);
        if (to_close < kCloseAtOnce) {
          closing[to_close++] = fd;
        } else {
          ::close(fd);  // a deep folder opened from far above: seldom
        }
      }
    }
  }
  for (size_t i = 0; i < to_close; ++i) ::close(closing[i]);
  return held;
}

void DirTable::Listed(Held& dir, const std::vector<Seen>& seen) {
  if (!dir.node_) return;
  std::lock_guard<Mutex> lock(m_);
  // The thread keeps the folder in place of the call: its use passes on as it stands.
  if (kept.generation == generation_ && kept.node) --kept.node->users;
  kept = KeptFolder{generation_, dir.node_};
  dir.node_ = nullptr;
  for (const Seen& s : seen) {
    Node* child = Child(kept.node, s.name, true);
    // The first listing counts: a later one that saw another folder there, or a link where
    // the first saw none, makes it one to leave alone.
    if (child->known) {
      if (child->dev != s.dev || child->ino != s.ino || child->link != s.link) {
        child->unreachable = true;
      }
      continue;
    }
    child->known = true;
    child->dev = s.dev;
    child->ino = s.ino;
    child->link = s.link;
  }
}

bool DirTable::Differs(const std::string& dir, dev_t dev, ino_t ino) {
  std::lock_guard<Mutex> lock(m_);
  int error = 0;
  const Node* node = Find(dir, false, &error);
  return node && node->known && (node->dev != dev || node->ino != ino);
}

}  // namespace tamblo

namespace tamblo {

int DirTable::KeptByThisThread(std::string_view dir) {
  // The node cannot go while this thread keeps it: its descriptor and the path it keeps stay.
  if (!kept.node || kept.generation != generation_) return -1;
  if (!kept.node->path.empty()) return kept.node->path == dir ? kept.node->fd : -1;
  if (dir.size() != kept.node->path_size) return -1;
  std::lock_guard<Mutex> lock(m_);  // its ancestors' paths may change meanwhile
  return PathIs(kept.node, dir) ? kept.node->fd : -1;
}

}  // namespace tamblo
