// The modern page of a directory: gathered once into a Directory, then rendered. The one
// branch on the page style in each of the run's two ways of writing a page leads here.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "page/directory.h"
#include "page/modern_page.h"
#include "run/context.h"
#include "run/walk.h"

namespace tamblo {

/// The input that every modern page of the run of `ctx` shares.
ModernPageInput ModernInputOf(const WindowState& state, Host& host);

/// The directory `d`, whose listing the run has (its file names are taken over), as the
/// modern page shows it: its subfolders with what they hold, its files in natural order with
/// their facts and, for sound files, their tags. Throws RuntimeError naming the file
/// concerned (53 for a file gone since the listing).
Directory GatherModern(Context& ctx, const std::string& d, Listing& listing);

/// A sound file opened ahead of its row, its facts read and the bytes its tags are read from
/// asked for, so that the disk fetches them while the rows before it are made.
struct OpenedSoundFile {
  std::unique_ptr<InputFile> file;
  std::optional<FileFacts> facts;  ///< nothing when they could not be read
};

/// Opens the sound file `path` of `kind` for FillSoundInfo. RuntimeError when it cannot be
/// opened; nothing else raises.
OpenedSoundFile OpenSoundFile(Host& host, const std::string& path, const SoundKind& kind);

/// Fills the SoundInfo of the row of a sound file opened by OpenSoundFile, and closes it:
/// the one place where a modern row's tags and length are read. MP3 files show their ID3v2
/// tag, else their ID3v1 tag. Raises nothing.
void FillSoundInfo(OpenedSoundFile opened, const SoundKind& kind, FileRow& row);

/// The modern page of `dir`, rendered into ctx.modern_buffer.
void RenderInto(Context& ctx, const Directory& dir);

/// Whether the file at ctx.state.IndexFile holds `page` byte for byte (nothing is written).
bool ModernPageUnchanged(Context& ctx, const Listing& listing, std::string_view page);

/// WritePage for the modern style: gathering under the file section's handler, then the page
/// put in place at ctx.state.IndexFile, or left as it is where it holds those bytes already;
/// counted either way.
void WriteModernPage(Context& ctx, const std::string& d, Listing& listing);

}  // namespace tamblo
