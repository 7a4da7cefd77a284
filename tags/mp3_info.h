// MP3 files on a page that shows tags and lengths: the ID3v2 tag, the ID3v1 tag where there
// is none, and the length from the first frame.
#pragma once

#include "page/directory.h"
#include "tags/byte_source.h"

namespace tamblo {

/// The tags of the ID3v2 tag at the start, or where it gives none (or there is none) those of
/// the ID3v1 tag at the end; the length from the Xing/Info or VBRI header of the
/// first frame after the ID3v2 tag (its frame count), else from that frame's bit rate and the
/// size of the audio (between the tags). Reads the tags, the first frame and the header of
/// the frame after it; no frame is found further than 64 KiB past the ID3v2 tag.
SoundInfo ReadMp3Info(ByteSource& source);

/// What is known of an MPEG audio frame header (four bytes); valid is false where they are
/// none.
struct MpegFrame {
  bool valid = false;
  int version = 0;  ///< 1, 2, or 25 for MPEG 2.5
  int layer = 0;
  uint32_t bitrate = 0;      ///< bits a second
  uint32_t sample_rate = 0;  ///< Hz
  uint32_t samples = 0;      ///< samples a frame
  uint32_t length = 0;       ///< bytes of the frame, its header included
  bool mono = false;
};
MpegFrame ParseMpegFrame(const unsigned char* h);

}  // namespace tamblo
