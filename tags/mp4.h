// MP4 files (M4A, M4B): the iTunes metadata atoms and the length of the movie header.
#pragma once

#include "page/directory.h"
#include "tags/byte_source.h"

namespace tamblo {

/// The tags of moov/udta/meta/ilst (©nam, ©ART, ©alb, ©day, trkn; the first value of each)
/// and the length of moov/mvhd. Atoms are passed over by their sizes, the media data and a
/// cover picture unread.
SoundInfo ReadMp4Info(ByteSource& source);

}  // namespace tamblo
