#include "run/modern_run.h"

#include <algorithm>
#include <utility>

#include "platform/error.h"
#include "platform/text.h"
#include "run/sounds_ahead.h"
#include "tags/audio_info.h"

namespace tamblo {
namespace {

// What a subfolder's own page would list, from the walk's listing of it where that was kept.
void CountContents(Context& ctx, const std::vector<NamePattern>& exclude, Subfolder& folder) {
  FolderCounts counts;
  if (!ctx.listed_counts || !ctx.listed_counts->Take(folder.path, counts)) {
    DirListing raw;
    if (!ctx.host.ListDirectory(folder.path, raw)) return;
    counts = CountShown(raw, exclude, ctx.style.has_drive, ctx.options.sound_only);
  }
  folder.files = counts.files;
  folder.folders = counts.folders;
}

}  // namespace

FolderCounts CountShown(const DirListing& raw, const std::vector<NamePattern>& exclude,
                        bool fold, bool sound_only) {
  FolderCounts counts;
  for (const DirEntry& e : raw.entries) {
    const std::string& name = e.name;
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
      continue;
    }
    const bool left_out = std::any_of(exclude.begin(), exclude.end(),
                                      [&](const NamePattern& p) { return p.Matches(name, fold); });
    if (left_out) continue;
    if (e.is_directory()) {
      if (!IsAutorunName(name)) ++counts.folders;
    } else if (e.is_plain_file() && !IsRunFile(name) && (!sound_only || ModernSoundKind(name))) {
      ++counts.files;
    }
  }
  return counts;
}

ListedCounts::ListedCounts(const RunOptions& options, const PathStyle& style)
    : root_(options.chosen_directory), fold_(style.has_drive), sound_only_(options.sound_only) {
  for (const std::string& p : options.exclude) exclude_.emplace_back(p);
}

void ListedCounts::Listed(const std::string& dir, const DirListing& raw) {
  if (dir == root_) return;
  const FolderCounts counts = CountShown(raw, exclude_, fold_, sound_only_);
  Lock hold(m_);
  const auto found = kept_.find(dir);
  if (found != kept_.end()) {
    // Its page has asked already, or it is listed again (a folder reached twice): what the
    // page asks for next is what this listing saw.
    if (found->second.asked) {
      Forget(found);
    } else {
      found->second.counts = counts;
    }
    return;
  }
  if (kept_.size() >= kMaxKept || bytes_ + dir.size() > kMaxBytes) return;
  kept_.emplace(dir, Kept{counts, false});
  bytes_ += dir.size();
}

bool ListedCounts::Take(const std::string& dir, FolderCounts& counts) {
  Lock hold(m_);
  const auto found = kept_.find(dir);
  if (found == kept_.end()) {
    // Listed later by the walk, it need not be kept.
    if (kept_.size() < kMaxKept && bytes_ + dir.size() <= kMaxBytes) {
      kept_.emplace(dir, Kept{FolderCounts{}, true});
      bytes_ += dir.size();
    }
    return false;
  }
  if (found->second.asked) return false;
  counts = found->second.counts;
  Forget(found);
  return true;
}

void ListedCounts::Forget(std::unordered_map<std::string, Kept>::iterator it) {
  bytes_ -= it->first.size();
  kept_.erase(it);
}

ModernPageInput ModernInputOf(const RunOptions& options, Host& host) {
  ModernPageInput in;
  in.style = host.style();
  in.root = options.chosen_directory;
  in.lang = options.labels;
  in.search = options.whole_tree;
  in.local_time = [&host](int64_t t) { return host.ToLocalTime(t); };
  return in;
}

void FillSoundInfo(Host& host, const std::string& path, const SoundKind& kind, FileRow& row) {
  (void)kind;
  const AudioFormat format = AudioFormatOf(path);
  if (format == AudioFormat::kNone) {
    row.facts = host.Facts(path);
    return;
  }
  FillSoundInfo(host, path, OpenSound(host, path, format), row);
}

void FillSoundInfo(Host& host, const std::string& path, OpenedSound opened, FileRow& row) {
  row.facts = opened.facts;
  row.sound = ReadSoundInfo(std::move(opened));
  if (!row.facts) row.facts = host.Facts(path);  // what the open file could not tell
}

Directory GatherModern(Context& ctx, const std::string& d, Listing& listing) {
  Directory dir;
  dir.path = d;
  dir.shown_path = d;
  dir.listed = listing.ok;
  std::vector<NamePattern> exclude;
  for (const std::string& p : ctx.options.exclude) exclude.emplace_back(p);

  for (const std::string& name : listing.subdirs) {
    if (IsAutorunName(name)) continue;
    Subfolder f;
    f.name = name;
    f.path = EntryPath(ctx.style, d, name);
    dir.subfolders.push_back(std::move(f));
  }

  // Names in the order of a file manager, each key made once.
  const bool sound_only = ctx.options.sound_only;
  std::vector<std::pair<std::string, std::string>> named;
  named.reserve(listing.files.size());
  for (std::string& name : listing.files) {
    if (IsRunFile(name) || (sound_only && !ModernSoundKind(name))) continue;
    std::string key = NaturalKey(name);
    named.emplace_back(std::move(key), std::move(name));
  }
  listing.files.clear();
  std::sort(named.begin(), named.end());
  std::stable_sort(dir.subfolders.begin(), dir.subfolders.end(),
                   [](const Subfolder& a, const Subfolder& b) { return NaturalLess(a.name, b.name); });

  dir.rows.resize(named.size());
  for (size_t i = 0; i < named.size(); ++i) dir.rows[i].name = std::move(named[i].second);
  SoundsAhead ahead(ctx.host, d, dir.rows);
  for (size_t i = 0; i < dir.rows.size(); ++i) {
    FileRow& row = dir.rows[i];
    const std::string path = EntryPath(ctx.style, d, row.name);
    ConcerningPath(path, [&] {
      const SoundKind* kind = ModernSoundKind(row.name);
      if (!kind || AudioFormatOf(row.name) == AudioFormat::kNone) {
        row.facts = ctx.host.Facts(path);
        return;
      }
      OpenedSound opened;
      try {
        opened = ahead.Take(i);
      } catch (const RuntimeError&) {
        // An MP3 file that cannot be read is an error, as on the classic page; a file of the
        // other kinds, which that page lists without reading, still gets its row.
        if (kind->mp3) throw;
        row.facts = ctx.host.Facts(path);
        return;
      }
      FillSoundInfo(ctx.host, path, std::move(opened), row);
    });
  }
  // The subfolders are listed only now: the host reaches this directory's files fastest
  // while it is the last one this thread listed.
  for (Subfolder& f : dir.subfolders) CountContents(ctx, exclude, f);
  return dir;
}

void RenderInto(Context& ctx, const Directory& dir) {
  ctx.modern_buffer.clear();
  RenderModernPage(dir, ctx.modern, ctx.modern_buffer);
}

bool ModernPageUnchanged(Context& ctx, const std::string& index_file, const Listing& listing,
                         std::string_view page) {
  if (listing.ok && !listing.has_index_page) return false;  // no page there yet
  PageFile& file = ctx.page.file;
  if (!file.BeginComparing(index_file)) return false;
  try {
    file.Part(page);
    file.Finish();
    return true;
  } catch (...) {
    file.Abandon();
    return false;
  }
}

void WriteModernPage(Context& ctx, const std::string& d, const std::string& index_file,
                     Listing& listing) {
  Directory dir;
  InFileSection(ctx, index_file, [&] { dir = GatherModern(ctx, d, listing); });
  RenderInto(ctx, dir);
  if (ModernPageUnchanged(ctx, index_file, listing, ctx.modern_buffer)) {
    ++ctx.result.pages;
    ++ctx.result.unchanged;
    ctx.result.files += dir.rows.size();
    // A page left as it is still counts for the search, as a page written.
    if (ctx.search) ctx.search->Add(dir);
    return;
  }
  Page& page = ctx.page;
  page.file.Begin(index_file);
  try {
    page.file.Part(ctx.modern_buffer);
    page.file.Finish();
  } catch (...) {
    page.file.Abandon();
    throw;
  }
  ++ctx.result.pages;
  ctx.result.files += dir.rows.size();
  if (ctx.search) ctx.search->Add(dir);
}

}  // namespace tamblo
