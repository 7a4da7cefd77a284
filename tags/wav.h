// WAV files: the ID3 chunk and the length from the format and the audio's size.
#pragma once

#include "page/directory.h"
#include "tags/byte_source.h"

namespace tamblo {

/// The tags of the ID3v2 tag in the "id3 " (or "ID3 ") chunk, and the length: the "data"
/// chunk's size over the byte rate of "fmt " (for a compressed format with a "fact" chunk, its
/// sample count over the sample rate). Chunks are passed over by their sizes.
SoundInfo ReadWavInfo(ByteSource& source);

}  // namespace tamblo
