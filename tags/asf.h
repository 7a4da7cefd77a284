// ASF files (WMA): the content descriptions and the length of the file properties.
#pragma once

#include "page/directory.h"
#include "tags/byte_source.h"

namespace tamblo {

/// The title and author of the content description object, album, year and track number
/// (WM/AlbumTitle, WM/Year, WM/TrackNumber, else WM/Track counted from 0) of the extended
/// content description object, and the play duration less the preroll of the file
/// properties object: all in the header object, whose other objects are passed over.
SoundInfo ReadAsfInfo(ByteSource& source);

}  // namespace tamblo
