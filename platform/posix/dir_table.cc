#include "platform/posix/dir_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  int fd = -1;
  int users = 0;  // calls holding it: its descriptor stays
  std::list<Node*>::iterator place;  // in open_, while it has a descriptor
  std::string path;                  // while it has a descriptor
  std::unordered_map<std::string, std::unique_ptr<Node>> children;
};

namespace {

std::string Trimmed(const std::string& dir) {
  size_t end = dir.size();
  while (end > 1 && dir[end - 1] == '/') --end;
  return dir.substr(0, end);
}

std::string Joined(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace

DirTable::DirTable() = default;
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
  std::lock_guard<std::mutex> lock(m_);
  // Taken apart without recursion: a tree may be thousands of folders deep.
  std::vector<std::unique_ptr<Node>> gone;
  if (root_) gone.push_back(std::move(root_));
  while (!gone.empty()) {
    std::unique_ptr<Node> n = std::move(gone.back());
    gone.pop_back();
    if (n->fd >= 0) ::close(n->fd);
    for (auto& child : n->children) gone.push_back(std::move(child.second));
  }
  open_.clear();
  by_path_.clear();
  root_path_.clear();
  if (root.empty()) return;
  const int fd = OpenPath(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) return;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  root_ = std::make_unique<Node>();
  root_->known = true;
  root_->dev = st.st_dev;
  root_->ino = st.st_ino;
  root_->fd = fd;
  root_path_ = Trimmed(root);
  root_->path = root_path_;
  open_.push_front(root_.get());
  root_->place = open_.begin();
  by_path_[root_path_] = root_.get();
}

DirTable::Node* DirTable::Find(const std::string& dir, bool make, int* error) {
  *error = 0;
  if (!root_) return nullptr;
  const std::string path = Trimmed(dir);
  const auto open = by_path_.find(path);
  if (open != by_path_.end()) return open->second;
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
    auto found = node->children.find(part);
    if (found == node->children.end()) {
      if (!make) return nullptr;
      auto child = std::make_unique<Node>();
      child->parent = node;
      child->name = part;
      found = node->children.emplace(part, std::move(child)).first;
    }
    node = found->second.get();
  }
  return node;
}

int DirTable::Open(Node* node) {
  if (node->fd >= 0) return 0;
  std::vector<Node*> down;
  for (Node* n = node; n->fd < 0; n = n->parent) down.push_back(n);
  for (size_t i = down.size(); i-- > 0;) {
    Node* n = down[i];
    // A folder is entered through a link only where its listing followed that link.
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (n->link ? 0 : O_NOFOLLOW);
    const int fd = ::openat(n->parent->fd, n->name.c_str(), flags);
    if (fd < 0) return errno == ELOOP ? ENOTDIR : errno;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) ||
        (n->known && (st.st_dev != n->dev || st.st_ino != n->ino))) {
      // Not the folder that was listed: another stands at its name now.
      ::close(fd);
      return ENOENT;
    }
    n->known = true;
    n->dev = st.st_dev;
    n->ino = st.st_ino;
    n->fd = fd;
    n->path = Joined(n->parent->path, n->name);
    open_.push_front(n);
    n->place = open_.begin();
    by_path_[n->path] = n;
  }
  return 0;
}

void DirTable::Close(Node* node) {
  ::close(node->fd);
  node->fd = -1;
  open_.erase(node->place);
  by_path_.erase(node->path);
  node->path.clear();
  node->path.shrink_to_fit();
}

void DirTable::Release(Node* node) {
  std::lock_guard<std::mutex> lock(m_);
  --node->users;
}

DirTable::Held DirTable::Folder(const std::string& dir) {
  Held held;
  held.table_ = this;
  std::lock_guard<std::mutex> lock(m_);
  int error = 0;
  Node* node = Find(dir, true, &error);
  if (!node) return held;
  if (const int err = Open(node)) {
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

void DirTable::Saw(const Held& dir, std::vector<Seen>& seen) {
  if (!dir.node_) return;
  std::lock_guard<std::mutex> lock(m_);
  for (Seen& s : seen) {
    auto& child = dir.node_->children[s.name];
    if (!child) {
      child = std::make_unique<Node>();
      child->parent = dir.node_;
      child->name = std::move(s.name);
    }
    // The first listing counts: a later one may have been led elsewhere.
    if (child->known) continue;
    child->known = true;
    child->dev = s.dev;
    child->ino = s.ino;
    child->link = s.link;
  }
}

bool DirTable::Differs(const std::string& dir, dev_t dev, ino_t ino) {
  std::lock_guard<std::mutex> lock(m_);
  int error = 0;
  const Node* node = Find(dir, false, &error);
  return node && node->known && (node->dev != dev || node->ino != ino);
}

}  // namespace tamblo
