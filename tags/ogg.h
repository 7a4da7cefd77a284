// Ogg Vorbis and Opus streams: the comment packet and the length from the last page.
#pragma once

#include "page/directory.h"
#include "tags/byte_source.h"

namespace tamblo {

/// The tags of the comment packet (the second of the first stream, which may run across many
/// pages: a picture in it is passed over page by page) and the length from the granule
/// position of the stream's last page, found in the file's last 16 KiB (else 64 KiB): samples over the
/// sample rate for Vorbis, 48 kHz samples less the pre-skip for Opus. Other streams give
/// nothing.
SoundInfo ReadOggInfo(ByteSource& source);

/// How much of the end of an Ogg file ReadOggInfo reads first, and where no whole last page
/// lies in that, at most: a whole page of the largest size.
constexpr uint64_t kOggFirstTail = 16384;
constexpr uint64_t kOggTail = 65536 + 282;

}  // namespace tamblo
