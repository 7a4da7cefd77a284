// The tags and the length of a sound file, for a page that shows them: one reader a format,
// chosen by the file's name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "page/directory.h"
#include "platform/host.h"

namespace tamblo {

/// The formats whose tags and length are read.
enum class AudioFormat { kNone, kMp3, kFlac, kOgg, kMp4, kAac, kAsf, kWav, kAiff };

/// The format that a file's name ending names (.mp3, .flac, .ogg, .oga, .opus, .m4a, .m4b,
/// .aac, .wma, .wav, .aif, .aiff, in any case); kNone for every other name, playlists and MIDI
/// files too.
AudioFormat AudioFormatOf(std::string_view name);

/// The tags and length of the file `file`, `size` bytes long, read as `format`: every field
/// empty and no length where it holds none or is no such file. Reads only the bytes it needs,
/// none past `size`, and at most a bounded number of times; a damaged or lying file gives
/// what could be read of it. Raises nothing.
SoundInfo ReadSoundInfo(InputFile& file, uint64_t size, AudioFormat format);

/// A sound file opened for ReadSoundInfo, its facts read and the bytes it will read first
/// asked for, so that the disk can fetch them while other rows are made.
struct OpenedSound {
  std::unique_ptr<InputFile> file;
  std::optional<FileFacts> facts;  ///< nothing when they could not be read
  AudioFormat format = AudioFormat::kNone;
};

/// Opens `path` (RuntimeError when it cannot be opened; nothing else raises) and asks for
/// the bytes that its format's reader reads first: the start, and for MP3 and Ogg the end.
OpenedSound OpenSound(Host& host, const std::string& path, AudioFormat format);

/// Reads the tags and length of a file that OpenSound opened and closes it.
SoundInfo ReadSoundInfo(OpenedSound opened);

/// Both at once. `facts`, where given, receives the file's facts as read through the open
/// file (nothing when they could not be read).
SoundInfo ReadSoundInfo(Host& host, const std::string& path, AudioFormat format,
                        std::optional<FileFacts>* facts = nullptr);

}  // namespace tamblo
