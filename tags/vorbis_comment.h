// Vorbis comments: the tags of FLAC files and of Ogg Vorbis and Opus streams.
#pragma once

#include "page/directory.h"
#include "tags/byte_source.h"

namespace tamblo {

/// Reads a comment block (vendor, then "NAME=value" comments, each with its length before it)
/// from `in` into the text fields of `info`: the first TITLE, ARTIST, ALBUM, DATE (else YEAR;
/// its first four characters) and TRACKNUMBER (else TRACKNUM; without a count after "/"),
/// names in any case. Comments of other names (a picture) are passed over by their length.
/// What was read before damage is kept; a field found stays set.
void ReadVorbisComments(SequentialBytes& in, SoundInfo& info);

}  // namespace tamblo
