// FLAC files: the Vorbis comments and the length of STREAMINFO.
#pragma once

#include "page/directory.h"
#include "tags/byte_source.h"

namespace tamblo {

/// The tags of the VORBIS_COMMENT block and the length (total samples over the sample rate)
/// of the STREAMINFO block of a FLAC file, which may begin with an ID3v2 tag. Only the block
/// headers and those two blocks are read; a picture is passed over by its length.
SoundInfo ReadFlacInfo(ByteSource& source);

}  // namespace tamblo
