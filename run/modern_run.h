// The modern page of a directory: gathered once into a Directory, then rendered. The one
// branch on the page style in each of the run's two ways of writing a page leads here.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "page/directory.h"
#include "page/modern_page.h"
#include "tags/audio_info.h"
#include "platform/threads.h"
#include "run/context.h"
#include "run/name_pattern.h"
#include "run/walk.h"

namespace tamblo {

/// The input that every modern page of a run with `options` shares.
ModernPageInput ModernInputOf(const RunOptions& options, Host& host);

/// What a folder's entry on its parent's page says it holds: the folders (but "autorun") and
/// plain files (but the run's own) that its own page lists, none left out by a pattern, with
/// -s its sound files only.
struct FolderCounts {
  size_t files = 0, folders = 0;
};
FolderCounts CountShown(const DirListing& raw, const std::vector<NamePattern>& exclude,
                        bool fold, bool sound_only);

/// The counts of the folders that the walk has listed, kept until their parent's page asks
/// for them, so that each folder is listed once rather than once more for that page. Shared
/// by a run's threads; it holds at most kMaxKept folders and kMaxBytes of their paths, and
/// what does not fit is listed again.
class ListedCounts : public ListingWatcher {
 public:
  /// For the run of `options` (its chosen directory, whose counts no page asks for, is not
  /// kept); `style`: the host's.
  ListedCounts(const RunOptions& options, const PathStyle& style);

  void Listed(const std::string& dir, const DirListing& raw) override;
  /// The counts of `dir` when its listing was kept; told only once. A folder asked for before
  /// it was listed is not kept when it is.
  bool Take(const std::string& dir, FolderCounts& counts);

  static constexpr size_t kMaxKept = 4096;
  static constexpr size_t kMaxBytes = size_t{4} << 20;

 private:
  struct Kept {
    FolderCounts counts;
    bool asked = false;  // asked for before it was listed: its page has its counts
  };
  void Forget(std::unordered_map<std::string, Kept>::iterator it);

  const std::string root_;
  std::vector<NamePattern> exclude_;
  const bool fold_;
  const bool sound_only_;
  Mutex m_;
  std::unordered_map<std::string, Kept> kept_;
  size_t bytes_ = 0;
};

/// The directory `d`, whose listing the run has (its file names are taken over), as the
/// modern page shows it: its subfolders with what they hold, its files in natural order with
/// their facts and, for sound files, their tags. Throws RuntimeError naming the file
/// concerned (53 for a file gone since the listing).
Directory GatherModern(Context& ctx, const std::string& d, Listing& listing);

/// Fills the facts and the SoundInfo of the row of the sound file `path`: the one place where
/// a modern row's tags and length are read, by ReadSoundInfo (tags/audio_info.h) for every
/// kind it reads (MP3 files show their ID3v2 tag, each field it lacks from their ID3v1 tag);
/// playlists and MIDI files get their facts alone. Throws RuntimeError when the file cannot
/// be opened or its facts cannot be read.
void FillSoundInfo(Host& host, const std::string& path, const SoundKind& kind, FileRow& row);
/// The same for a file that OpenSound opened already.
void FillSoundInfo(Host& host, const std::string& path, OpenedSound opened, FileRow& row);

/// The modern page of `dir`, rendered into ctx.modern_buffer.
void RenderInto(Context& ctx, const Directory& dir);

/// Whether the file at `index_file` holds `page` byte for byte (nothing is written).
bool ModernPageUnchanged(Context& ctx, const std::string& index_file, const Listing& listing,
                         std::string_view page);

/// WriteDirectoryPage for the modern style: gathering under the file section's handler, then
/// the page put in place at `index_file`, or left as it is where it holds those bytes
/// already; counted either way.
void WriteModernPage(Context& ctx, const std::string& d, const std::string& index_file,
                     Listing& listing);

}  // namespace tamblo
