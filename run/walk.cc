#include "run/walk.h"

#include <algorithm>

#include "page/modern_page.h"
#include "platform/temporary.h"
#include "platform/text.h"

namespace tamblo {

Listing ReadListing(Host& host, const std::string& dir, WalkScope* scope) {
  Listing out;
  DirListing raw;
  if (!host.ListDirectory(dir, raw)) {
    if (scope && scope->ui) scope->ui->Notice(RunNotice{RunNotice::kUnlistable, dir});
    return out;
  }
  out.ok = true;
  out.identity = raw.identity;
  const PathStyle style = host.style();
  // The file search on Windows matches names ignoring case.
  const bool fold = style.has_drive;
  uint64_t process = 0;
  auto excluded = [scope, fold](const std::string& name) {
    for (const NamePattern& p : scope->exclude) {
      if (p.Matches(name, fold)) return true;
    }
    return false;
  };
  for (DirEntry& e : raw.entries) {
    std::string name =
        e.name.find('\0') == std::string::npos ? std::move(e.name) : StripNul(e.name);
    if (name.empty() || name == "." || name == "..") continue;
    // What the user leaves out is neither listed nor entered; the page's own name is still
    // seen, so that another program's "Index.html" is never taken for none.
    const bool left_out = scope && !scope->exclude.empty() && excluded(name);
    if (e.is_directory()) {
      if (scope && scope->skip_asset_folder && dir == scope->root &&
          (fold ? EqualsLowerAscii(name, "_tamblo") : name == kAssetFolder)) {
        continue;
      }
      if (left_out) {
        ++scope->left_out_folders;
        continue;
      }
      if (scope && (e.attributes & kAttrReparsePoint) && !scope->follow_links &&
          LeadsOut(host, *scope, EntryPath(style, dir, name))) {
        ++scope->left_out_folders;
        continue;
      }
      out.subdirs.push_back(std::move(name));
      continue;
    }
    if (fold ? EqualsLowerAscii(name, "index.html") : name == "Index.html") {
      // Named as the folder holds it ("index.html"); where it holds both spellings, the exact
      // one is the file that the page's name finds.
      if (name == "Index.html" || !out.has_index_page) {
        out.index_page_name = name == "Index.html" ? std::string() : name;
        out.index_page_attributes = e.attributes;
      }
      out.has_index_page = true;
    } else if (!out.has_index_page && EqualsLowerAscii(name, "index.html")) {
      out.index_page_name = name;  // the page's name, should the volume ignore case
      out.index_page_attributes = e.attributes;
    } else if (name[0] == '.' && IsTemporaryOf(name, "", &process)) {
      // Shown by no page; cleared away only when it is a page's.
      if (IsTemporaryOf(name, "Index.html", &process)) out.temporaries.push_back(std::move(name));
      continue;
    }
    if (e.is_plain_file() && !left_out) out.files.push_back(std::move(name));
  }
  // A volume that ignores case (exFAT, FAT) finds the page's name as this other spelling:
  // writing the page would replace that file, which is judged as the page would be.
  if (!out.has_index_page && !out.index_page_name.empty()) {
    if (host.Attributes(EntryPath(style, dir, "Index.html")) != kInvalidAttributes) {
      out.has_index_page = true;
    } else {
      out.index_page_name.clear();
      out.index_page_attributes = kInvalidAttributes;
    }
  }
  // Subdirectories in name order, as the file table: the file system's order is none on
  // most POSIX file systems.
  std::sort(out.subdirs.begin(), out.subdirs.end(),
            [](const std::string& a, const std::string& b) { return FileNameLess(a, b); });
  return out;
}

bool LeadsOut(Host& host, WalkScope& scope, const std::string& path) {
  if (scope.real_root.empty()) scope.real_root = host.RealPath(scope.root);
  const std::string real = host.RealPath(path);
  const std::string& root = scope.real_root;
  if (real.empty() || root.empty()) return true;
  if (real.size() < root.size() || real.compare(0, root.size(), root) != 0) return true;
  const char sep = host.style().separator;
  return real.size() > root.size() && root.back() != sep && real[root.size()] != sep;
}

bool IsAutorunName(const std::string& name) { return ToLowerAscii(TrimSpaces(name)) == "autorun"; }

std::string EntryPath(const PathStyle& style, const std::string& dir, const std::string& name) {
  return WithTrailingSeparator(style, dir) + name;
}

size_t FolderList::Add(size_t parent, std::string tail) {
  folders_.push_back(Folder{parent, std::move(tail)});
  return folders_.size() - 1;
}

std::string FolderList::Path(size_t i) const {
  size_t size = 0;
  for (size_t f = i; f != kNone; f = folders_[f].parent) size += folders_[f].tail.size();
  std::string path(size, '\0');
  for (size_t f = i; f != kNone; f = folders_[f].parent) {
    size -= folders_[f].tail.size();
    path.replace(size, folders_[f].tail.size(), folders_[f].tail);
  }
  return path;
}

std::vector<std::string> FolderList::Paths() const {
  std::vector<std::string> out;
  out.reserve(folders_.size());
  for (size_t i = 0; i < folders_.size(); ++i) out.push_back(Path(i));
  return out;
}

TreeWalk::TreeWalk(Host& host, const std::string& root, Listing root_listing, WalkScope* scope,
                   Lister* lister, FolderList* folders)
    : host_(host),
      scope_(scope),
      lister_(lister),
      folders_(folders),
      style_(host.style()),
      path_(root) {
  Enter(root_listing);
  Frame f = MakeFrame(path_.size(), root_listing.subdirs);
  f.folder = folders_ ? folders_->size() - 1 : 0;
  f.folder_size = path_.size();
  stack_.push_back(std::move(f));
}

size_t TreeWalk::Record(const Frame& f, const std::string& child_path) {
  if (!folders_) return 0;
  return folders_->Add(f.folder, child_path.substr(f.folder_size));
}

TreeWalk::Frame TreeWalk::MakeFrame(size_t dir_size, const std::vector<std::string>& names) const {
  Frame f;
  f.dir_size = dir_size;
  f.children.reserve(names.size());
  for (const std::string& name : names) {
    Child c;
    c.name = name;
    c.autorun = IsAutorunName(name);
    f.children.push_back(std::move(c));
  }
  return f;
}

bool TreeWalk::Enter(const Listing& listing) {
  if (!listing.identity.valid) return true;
  return entered_.insert({listing.identity.volume, listing.identity.file}).second;
}

bool TreeWalk::ListChild(const std::string& path, Listing& listing) {
  listing = lister_ ? lister_->List(path) : ReadListing(host_, path, scope_);
  if (!Enter(listing)) {
    if (lister_) lister_->Passed(path);
    return false;
  }
  if (lister_) lister_->Entered(path, listing.subdirs);
  return true;
}

bool TreeWalk::Next(std::string& path, Listing& listing) {
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    path_.resize(f.dir_size);
    if (f.next == f.children.size()) {
      if (f.descending) {
        stack_.pop_back();
        continue;
      }
      f.descending = true;
      f.next = 0;
      continue;
    }
    Child& c = f.children[f.next++];
    std::string child_path = EntryPath(style_, path_, c.name);
    if (!f.descending) {
      if (c.autorun) continue;
      Listing l;
      if (!ListChild(child_path, l)) continue;
      c.entered = true;
      c.subdirs = l.subdirs;
      c.folder = Record(f, child_path);
      path = std::move(child_path);
      listing = std::move(l);
      return true;
    }
    if (c.autorun) {
      // Entered only now, to reach the directories inside it.
      Listing l;
      if (!ListChild(child_path, l)) continue;
      c.entered = true;
      c.subdirs = std::move(l.subdirs);
    }
    if (!c.entered) continue;
    Frame child = MakeFrame(child_path.size(), c.subdirs);
    // Not given out itself, an "autorun" leaves its subfolders to be told from its parent.
    child.folder = c.autorun ? f.folder : c.folder;
    child.folder_size = c.autorun ? f.folder_size : child_path.size();
    c.subdirs.clear();
    c.subdirs.shrink_to_fit();
    path_ = std::move(child_path);
    stack_.push_back(std::move(child));  // invalidates f and c
  }
  return false;
}

std::vector<std::string> SubfolderPaths(const PathStyle& style, const std::string& dir,
                                        const Listing& listing) {
  std::vector<std::string> out;
  out.reserve(listing.subdirs.size());
  for (const std::string& name : listing.subdirs) {
    if (!IsAutorunName(name)) out.push_back(EntryPath(style, dir, name));
  }
  return out;
}

std::vector<std::string> DirectoriesBelow(Host& host, const std::string& dir, WalkScope* scope) {
  std::vector<std::string> out;
  TreeWalk walk(host, dir, ReadListing(host, dir, scope), scope);
  std::string path;
  Listing listing;
  while (walk.Next(path, listing)) out.push_back(path);
  return out;
}

}  // namespace tamblo
