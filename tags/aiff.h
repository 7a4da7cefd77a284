// AIFF files (and AIFF-C): the ID3 chunk and the length of the common chunk.
#pragma once

#include "page/directory.h"
#include "tags/byte_source.h"

namespace tamblo {

/// The tags of the ID3v2 tag in the "ID3 " (or "id3 ") chunk, and the length: the sample
/// frames of "COMM" over its sample rate. Chunks are passed over by their sizes.
SoundInfo ReadAiffInfo(ByteSource& source);

}  // namespace tamblo
