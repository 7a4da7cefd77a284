/*
 * Picks a reader by the ending of a file's name and runs it over the open file. The work is split
 * in two, so that a caller can open several files before reading the first: OpenSound opens, gets
 * the facts and hints at the bytes needed soon, and ReadSoundInfo later takes over the
 * OpenedSound, parses it and closes the file. The overload that takes a path does both in a row.
 * Missing facts or kNone lead to an empty SoundInfo.
 */
#include "tags/audio_info.h"

#include <utility>

#include "platform/error.h"
#include "platform/text.h"
#include "tags/aac.h"
#include "tags/aiff.h"
#include "tags/asf.h"
#include "tags/byte_source.h"
#include "tags/flac.h"
#include "tags/mp3_info.h"
#include "tags/mp4.h"
#include "tags/ogg.h"
#include "tags/wav.h"

namespace tamblo {
namespace {

struct Ending {
  std::string_view ending;
  AudioFormat format;
};
constexpr Ending kEndings[] = {
    {".mp3", AudioFormat::kMp3},  {".flac", AudioFormat::kFlac}, {".ogg", AudioFormat::kOgg},
    {".oga", AudioFormat::kOgg},  {".opus", AudioFormat::kOgg},  {".m4a", AudioFormat::kMp4},
    {".m4b", AudioFormat::kMp4},  {".aac", AudioFormat::kAac},   {".wma", AudioFormat::kAsf},
    {".wav", AudioFormat::kWav},  {".aif", AudioFormat::kAiff},  {".aiff", AudioFormat::kAiff},
};

}  // namespace

AudioFormat AudioFormatOf(std::string_view name) {
  for (const Ending& e : kEndings) {
    // Strictly longer, so a file called just ".flac" has no format; the test also keeps the offset
    // below from wrapping.
    if (name.size() > e.ending.size() &&
        EqualsLowerAscii(name.substr(name.size() - e.ending.size()), e.ending)) {
      return e.format;
    }
  }
  return AudioFormat::kNone;
}

SoundInfo ReadSoundInfo(InputFile& file, uint64_t size, AudioFormat format) {
  ByteSource source(file, size);
  switch (format) {
    case AudioFormat::kMp3: return ReadMp3Info(source);
    case AudioFormat::kFlac: return ReadFlacInfo(source);
    case AudioFormat::kOgg: return ReadOggInfo(source);
    case AudioFormat::kMp4: return ReadMp4Info(source);
    case AudioFormat::kAac: return ReadAacInfo(source);
    case AudioFormat::kAsf: return ReadAsfInfo(source);
    case AudioFormat::kWav: return ReadWavInfo(source);
    case AudioFormat::kAiff: return ReadAiffInfo(source);
    case AudioFormat::kNone: break;
  }
  return SoundInfo{};
}

OpenedSound OpenSound(Host& host, const std::string& path, AudioFormat format) {
  OpenedSound opened;
  opened.format = format;
  opened.file = host.OpenRead(path);  // the one error that leaves
  try {
    opened.facts = opened.file->Facts();
  } catch (const RuntimeError&) {
    // The file stays open, but with no size to bound the reads the second half returns an empty
    // SoundInfo.
    return opened;
  }
  if (format == AudioFormat::kNone) return opened;
  const uint64_t size = opened.facts->size;
  opened.file->WillRead(0, static_cast<size_t>(std::min<uint64_t>(size, ByteSource::kChunk)));
  // 128 bytes is the fixed size of the ID3v1 tag that may end an MP3 file.
  const uint64_t tail = format == AudioFormat::kOgg   ? kOggFirstTail
                        : format == AudioFormat::kMp3 ? 128
                                                      : 0;
  // A file of at most kChunk bytes is already covered by the first hint.
  if (tail > 0 && size > ByteSource::kChunk) {
    const uint64_t from = size > tail ? size - tail : 0;
    opened.file->WillRead(from, static_cast<size_t>(size - from));
  }
  return opened;
}

SoundInfo ReadSoundInfo(OpenedSound opened) {
  SoundInfo info;
  if (opened.file && opened.facts) {
    info = ReadSoundInfo(*opened.file, opened.facts->size, opened.format);
  }
  // Closes the file now; the parameter itself may live until the end of the caller's full
  // expression.
  opened.file.reset();
  return info;
}

SoundInfo ReadSoundInfo(Host& host, const std::string& path, AudioFormat format,
                        std::optional<FileFacts>* facts) {
  OpenedSound opened = OpenSound(host, path, format);
  if (facts) *facts = opened.facts;
  return ReadSoundInfo(std::move(opened));
}

}  // namespace tamblo
