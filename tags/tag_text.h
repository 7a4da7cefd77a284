// The texts of sound files' tags as a page shows them: UTF-8, trimmed, one value a field.
#pragma once

#include <string>
#include <string_view>

#include "page/directory.h"

namespace tamblo {

/// The decoders of the functions below, appending to `out` untrimmed; a byte order mark
/// counts as one only while `out` is empty.
void AppendTextUtf8(std::string_view bytes, std::string& out);
void AppendTextUtf16(std::string_view bytes, bool big_endian, std::string& out);
void AppendTextLatin1(std::string_view bytes, std::string& out);

/// UTF-8 bytes up to their first NUL, what is no UTF-8 as U+FFFD, without blanks at either end.
std::string TagTextUtf8(std::string_view bytes);
/// UTF-16 units in the given order up to their first NUL unit, a byte order mark at the start
/// left out, unpaired surrogates as U+FFFD, as UTF-8 without blanks at either end.
std::string TagTextUtf16(std::string_view bytes, bool big_endian);
/// Latin-1 bytes up to their first NUL, as UTF-8 without blanks at either end.
std::string TagTextLatin1(std::string_view bytes);

/// A year as the page shows it: the first four characters of a date ("2004-05-06").
std::string YearOf(std::string_view text);
/// A track number as the page shows it: without the count after a "/" ("3/12").
std::string TrackOf(std::string_view text);

/// Each empty text field of `info` filled from `other`.
void FillEmptyFields(SoundInfo& info, const SoundInfo& other);

}  // namespace tamblo
