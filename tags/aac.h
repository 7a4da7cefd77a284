// Raw AAC streams (ADTS), as .aac files hold them: an ID3v2 tag at the start, and the length
// estimated from the frames.
#pragma once

#include "page/directory.h"
#include "tags/byte_source.h"

namespace tamblo {

/// The tags of an ID3v2 tag at the start; the length from the mean size of the ADTS frames in
/// the first 64 KiB after it (1024 samples each), over the size of the audio. ADTS frames tell
/// nothing of how many there are, so this is an estimate, as exact as the stream is even.
SoundInfo ReadAacInfo(ByteSource& source);

}  // namespace tamblo
