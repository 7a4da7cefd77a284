#include "run/walk.h"

#include "platform/text.h"

namespace tamblo {

Listing ListDirectory(Context& ctx, const std::string& dir) {
  Listing out;
  DirListing raw;
  if (!ctx.host.ListDirectory(dir, raw)) return out;
  out.ok = true;
  out.identity = raw.identity;
  // The file search on Windows matches names ignoring case.
  const bool fold = ctx.style.has_drive;
  for (DirEntry& e : raw.entries) {
    std::string name =
        e.name.find('\0') == std::string::npos ? std::move(e.name) : StripNul(e.name);
    if (name.empty() || name == "." || name == "..") continue;
    if (e.is_directory()) {
      out.subdirs.push_back(std::move(name));
    } else if (e.is_plain_file()) {
      if (fold ? ToLowerAscii(name) == "index.html" : name == "Index.html") {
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

TreeWalk::TreeWalk(Context& ctx, const std::string& root, Listing root_listing) : ctx_(ctx) {
  Enter(root_listing);
  stack_.push_back(MakeFrame(root, root_listing.subdirs));
}

TreeWalk::Frame TreeWalk::MakeFrame(const std::string& dir,
                                    const std::vector<std::string>& names) const {
  Frame f;
  f.children.reserve(names.size());
  for (const std::string& name : names) {
    Child c;
    c.path = EntryPath(ctx_.style, dir, name);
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
      Listing l = ListDirectory(ctx_, c.path);
      if (!Enter(l)) continue;
      c.entered = true;
      c.subdirs = l.subdirs;
      path = c.path;
      listing = std::move(l);
      return true;
    }
    if (c.autorun) {
      // Entered only now, to reach the directories inside it.
      Listing l = ListDirectory(ctx_, c.path);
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

void FindFilesAPI(Context& ctx, const std::string& Verzeichnis, int Rekursiv, int Box) {
  std::vector<std::string>* list =
      Box == 1 ? &ctx.state.List1 : Box == 2 ? &ctx.state.List2 : nullptr;
  Listing listing = ListDirectory(ctx, Verzeichnis);
  if (Rekursiv != 1) {
    for (const std::string& name : listing.subdirs) {
      if (list && !IsAutorunName(name)) list->push_back(EntryPath(ctx.style, Verzeichnis, name));
    }
    return;
  }
  TreeWalk walk(ctx, Verzeichnis, std::move(listing));
  std::string path;
  Listing l;
  while (walk.Next(path, l)) {
    if (list) list->push_back(path);
  }
}

}  // namespace tamblo
