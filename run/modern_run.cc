#include "run/modern_run.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/error.h"
#include "platform/text.h"
#include "tags/id3v1.h"
#include "tags/id3v2.h"

namespace tamblo {
namespace {

// What a subfolder's own page would list: its folders (but "autorun") and its plain files
// (but the run's own), each not left out by a pattern, with -s its sound files only.
void CountContents(Context& ctx, const std::vector<NamePattern>& exclude, Subfolder& folder) {
  DirListing raw;
  if (!ctx.host.ListDirectory(folder.path, raw)) return;
  const bool fold = ctx.style.has_drive;
  const bool sound_only = ctx.state.Check_Format == 1;
  size_t files = 0, folders = 0;
  for (const DirEntry& e : raw.entries) {
    const std::string& name = e.name;
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
      continue;
    }
    const bool left_out = std::any_of(exclude.begin(), exclude.end(),
                                      [&](const NamePattern& p) { return p.Matches(name, fold); });
    if (left_out) continue;
    if (e.is_directory()) {
      if (!IsAutorunName(name)) ++folders;
    } else if (e.is_plain_file() && !IsRunFile(name) && (!sound_only || ModernSoundKind(name))) {
      ++files;
    }
  }
  folder.files = files;
  folder.folders = folders;
}

}  // namespace

ModernPageInput ModernInputOf(const WindowState& state, Host& host) {
  ModernPageInput in;
  in.style = host.style();
  in.root = state.chosen_directory;
  in.lang = state.labels;
  in.search = state.Check_Subdir == 1;
  in.local_time = [&host](int64_t t) { return host.ToLocalTime(t); };
  return in;
}

namespace {

// A small file is read whole, in one read: both its tags come from those bytes.
constexpr uint64_t kReadWhole = 4096;

// Bytes in memory as a file, for the tag readers.
class BytesInput : public InputFile {
 public:
  BytesInput(std::string_view bytes, const FileFacts& facts) : bytes_(bytes), facts_(facts) {}
  FileFacts Facts() override { return facts_; }
  bool ReadAt(uint64_t offset, size_t count, char* out) override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    std::memcpy(out, bytes_.data() + offset, count);
    return true;
  }

 private:
  std::string_view bytes_;
  FileFacts facts_;
};

}  // namespace

OpenedSoundFile OpenSoundFile(Host& host, const std::string& path, const SoundKind& kind) {
  OpenedSoundFile opened;
  if (!kind.mp3) return opened;  // no tags read today: its facts are read by name
  opened.file = host.OpenRead(path);
  try {
    opened.facts = opened.file->Facts();
  } catch (const RuntimeError&) {
    return opened;
  }
  const uint64_t size = opened.facts->size;
  if (size <= kReadWhole) {
    opened.file->WillRead(0, static_cast<size_t>(size));
  } else {
    AskForId3v2(*opened.file, size);
    opened.file->WillRead(size - 128, 128);
  }
  return opened;
}

void FillSoundInfo(OpenedSoundFile opened, const SoundKind& kind, FileRow& row) {
  if (!kind.mp3 || !opened.file || !opened.facts) return;
  const uint64_t size = opened.facts->size;
  std::string whole;
  std::unique_ptr<InputFile> in_memory;
  InputFile* file = opened.file.get();
  if (size <= kReadWhole) {
    whole.resize(static_cast<size_t>(size));
    if (size > 0 && !file->ReadAt(0, whole.size(), &whole[0])) return;
    in_memory = std::make_unique<BytesInput>(whole, *opened.facts);
    file = in_memory.get();
  }
  SoundInfo& s = row.sound;
  ReadId3v2(*file, size, s.title, s.artist, s.album, s.year);
  if (!s.title.empty() || !s.artist.empty() || !s.album.empty() || !s.year.empty()) return;
  char block[128];
  if (size < 128 || !file->ReadAt(size - 128, sizeof block, block)) return;
  const Id3v1Fields v1 = ParseId3v1(std::string_view(block, sizeof block));
  s.title = v1.Title;
  s.artist = v1.Artist;
  s.album = v1.Album;
  s.year = v1.Jahr;
}

Directory GatherModern(Context& ctx, const std::string& d, Listing& listing) {
  Directory dir;
  dir.path = d;
  dir.shown_path = d;
  dir.listed = listing.ok;
  std::vector<NamePattern> exclude;
  for (const std::string& p : ctx.state.exclude) exclude.emplace_back(p);

  for (const std::string& name : listing.subdirs) {
    if (IsAutorunName(name)) continue;
    Subfolder f;
    f.name = name;
    f.path = EntryPath(ctx.style, d, name);
    CountContents(ctx, exclude, f);
    dir.subfolders.push_back(std::move(f));
  }

  // Names in the order of a file manager, each key made once.
  const bool sound_only = ctx.state.Check_Format == 1;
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

  // The sound files of the next rows are opened some rows ahead, so that the disk fetches
  // their tags meanwhile; one that cannot be opened ahead is opened again at its own row,
  // which reports the error there.
  constexpr size_t kAhead = 16;
  std::deque<std::pair<size_t, OpenedSoundFile>> ahead;
  size_t next = 0;
  dir.rows.reserve(named.size());
  for (size_t i = 0; i < named.size(); ++i) {
    FileRow row;
    row.name = std::move(named[i].second);
    const std::string path = EntryPath(ctx.style, d, row.name);
    const SoundKind* kind = ModernSoundKind(row.name);
    next = std::max(next, i + 1);
    while (ahead.size() < kAhead && next < named.size()) {
      const size_t k = next++;
      const SoundKind* later = ModernSoundKind(named[k].second);
      if (!later || !later->mp3) continue;
      try {
        ahead.emplace_back(k, OpenSoundFile(ctx.host, EntryPath(ctx.style, d, named[k].second),
                                            *later));
      } catch (const RuntimeError&) {
      }
    }
    ConcerningPath(path, [&] {
      OpenedSoundFile opened;
      if (kind) {
        if (!ahead.empty() && ahead.front().first == i) {
          opened = std::move(ahead.front().second);
          ahead.pop_front();
        } else {
          opened = OpenSoundFile(ctx.host, path, *kind);
        }
      }
      row.facts = opened.facts ? opened.facts : ctx.host.Facts(path);
      if (kind) FillSoundInfo(std::move(opened), *kind, row);
    });
    dir.rows.push_back(std::move(row));
  }
  return dir;
}

void RenderInto(Context& ctx, const Directory& dir) {
  ctx.modern_buffer.clear();
  RenderModernPage(dir, ctx.modern, ctx.modern_buffer);
}

bool ModernPageUnchanged(Context& ctx, const Listing& listing, std::string_view page) {
  if (listing.ok && !listing.has_index_page) return false;  // no page there yet
  PageFile& file = ctx.page.file;
  if (!file.BeginComparing(ctx.state.IndexFile)) return false;
  try {
    file.Part(page);
    file.Finish();
    return true;
  } catch (...) {
    file.Abandon();
    return false;
  }
}

void WriteModernPage(Context& ctx, const std::string& d, Listing& listing) {
  Directory dir;
  InFileSection(ctx, [&] { dir = GatherModern(ctx, d, listing); });
  RenderInto(ctx, dir);
  ++ctx.state.totals.pages;
  ctx.state.totals.files += dir.rows.size();
  if (ModernPageUnchanged(ctx, listing, ctx.modern_buffer)) {
    ++ctx.state.totals.unchanged;
    return;
  }
  --ctx.state.totals.pages;  // counted once it is in place
  ctx.state.totals.files -= dir.rows.size();
  Page& page = ctx.page;
  page.file.Begin(ctx.state.IndexFile);
  try {
    page.file.Part(ctx.modern_buffer);
    page.file.Finish();
  } catch (...) {
    page.file.Abandon();
    throw;
  }
  ++ctx.state.totals.pages;
  ctx.state.totals.files += dir.rows.size();
}

}  // namespace tamblo
