// The modern page of a directory: gathered once into a Directory, then rendered. The one
// branch on the page style in each of the run's two ways of writing a page leads here.
#pragma once

#include <string>

#include "page/directory.h"
#include "page/modern_page.h"
#include "tags/audio_info.h"
#include "run/context.h"
#include "run/walk.h"

namespace tamblo {

/// The input that every modern page of a run with `options` shares.
ModernPageInput ModernInputOf(const RunOptions& options, Host& host);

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
