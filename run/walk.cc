#include "run/walk.h"

#include "platform/text.h"

namespace tamblo {

Listing ListDirectory(Host& host, const std::string& dir) {
  Listing out;
  DirListing raw;
  if (!host.ListDirectory(dir, raw)) return out;
  out.ok = true;
  out.identity = raw.identity;
  // The file search on Windows matches names ignoring case.
  const bool fold = host.style().has_drive;
  for (DirEntry& e : raw.entries) {
    std::string name =
        e.name.find('\0') == std::string::npos ? std::move(e.name) : StripNul(e.name);
    if (name.empty() || name == "." || name == "..") continue;
    if (e.is_directory()) {
      out.subdirs.push_back(std::move(name));
    } else if (e.is_plain_file()) {
      if (fold ? EqualsLowerAscii(name, "index.html") : name == "Index.html") {
        out.has_index_page = true;
      }
      out.files.push_back(std::move(name));
    }
  }
  return out;
}

bool IsAutorunName(const std::string& name) { return ToLowerAscii(TrimSpaces(name)) == "autorun"; }

std::string EntryPath(const PathStyle& style, const std::string& dir, const std::string& name) {
  return WithTrailingSeparator(style, dir) + name;
}

TreeWalk::TreeWalk(Host& host, const std::string& root, Listing root_listing)
    : host_(host), style_(host.style()) {
  Enter(root_listing);
  stack_.push_back(MakeFrame(root, root_listing.subdirs));
}

TreeWalk::Frame TreeWalk::MakeFrame(const std::string& dir,
                                    const std::vector<std::string>& names) const {
  Frame f;
  f.children.reserve(names.size());
  for (const std::string& name : names) {
    Child c;
    c.path = EntryPath(style_, dir, name);
    c.autorun = IsAutorunName(name);
    f.children.push_back(std::move(c));
  }
  return f;
}

bool TreeWalk::Enter(const Listing& listing) {
  if (!listing.identity.valid) return true;
  return entered_.insert({listing.identity.volume, listing.identity.file}).second;
}

bool TreeWalk::Next(std::string& path, Listing& listing) {
  while (!stack_.empty()) {
    Frame& f = stack_.back();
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
    if (!f.descending) {
      if (c.autorun) continue;
      Listing l = ListDirectory(host_, c.path);
      if (!Enter(l)) continue;
      c.entered = true;
      c.subdirs = l.subdirs;
      path = c.path;
      listing = std::move(l);
      return true;
    }
    if (c.autorun) {
      // Entered only now, to reach the directories inside it.
      Listing l = ListDirectory(host_, c.path);
      if (!Enter(l)) continue;
      c.entered = true;
      c.subdirs = std::move(l.subdirs);
    }
    if (!c.entered) continue;
    Frame child = MakeFrame(c.path, c.subdirs);
    c.subdirs.clear();
    c.subdirs.shrink_to_fit();
    stack_.push_back(std::move(child));  // invalidates f and c
  }
  return false;
}

void FindFilesAPI(Host& host, WindowState& state, const std::string& Verzeichnis, int Rekursiv,
                  int Box, const Listing* listing) {
  std::vector<std::string>* list = Box == 1 ? &state.List1 : Box == 2 ? &state.List2 : nullptr;
  Listing own;
  if (!listing || Rekursiv == 1) {
    own = listing ? *listing : ListDirectory(host, Verzeichnis);
    listing = &own;
  }
  if (Rekursiv != 1) {
    if (!list) return;
    const PathStyle style = host.style();
    for (const std::string& name : listing->subdirs) {
      if (!IsAutorunName(name)) list->push_back(EntryPath(style, Verzeichnis, name));
    }
    return;
  }
  TreeWalk walk(host, Verzeichnis, std::move(own));
  std::string path;
  Listing l;
  while (walk.Next(path, l)) {
    if (list) list->push_back(path);
  }
}

}  // namespace tamblo
