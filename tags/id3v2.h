// The ID3v2 tag at the start of an MP3 file (versions 2.2, 2.3 and 2.4): title, artist,
// album and year.
#pragma once

#include <cstdint>
#include <string>

#include "page/directory.h"
#include "platform/host.h"
#include "tags/byte_source.h"

namespace tamblo {

/// Reads the tag at the start of `file`, whose length is `size`, into the four outputs: the
/// first value of the frames TIT2/TT2, TPE1/TP1, TALB/TAL and TYER/TYE/TDRC (for the year its
/// first four characters), as UTF-8 without blanks at either end. An output stays empty where
/// the tag has no such frame, or no tag is found; each is set afresh.
///
/// Reads only the header and the frames it needs: other frames (a cover picture) are passed
/// over by position. A damaged tag yields what could be read before the damage; nothing that
/// lies outside the tag is taken; no error leaves the reader. Holds no state between calls.
void ReadId3v2(InputFile& file, uint64_t size, std::string& title, std::string& artist,
               std::string& album, std::string& year);

/// The same for a sound file's row on a page that shows more: title, artist, album, year and
/// the track number (of TRCK/TRK, without the count after a "/") into `info`, each set afresh;
/// its length is left as it is.
void ReadId3v2(InputFile& file, uint64_t size, SoundInfo& info);

/// Where what follows an ID3v2 tag at the start of a file begins (after the tag's header,
/// its size and its footer); 0 where the file begins with no ID3v2 tag.
uint64_t Id3v2End(ByteSource& source);

/// Asks `file`, whose length is `size`, for the bytes that ReadId3v2 reads first, so that the
/// disk may fetch them before they are read.
void AskForId3v2(InputFile& file, uint64_t size);

}  // namespace tamblo
