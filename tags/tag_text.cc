/*
 * Turns the raw bytes of tag values into UTF-8 and cuts them down to what a field shows. Each
 * TagText function hands an empty string to its AppendText counterpart, which stops at the first
 * NUL, and trims the result. YearOf and TrackOf then work on text that is already decoded.
 */
#include "tags/tag_text.h"

#include "platform/text.h"

namespace tamblo {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kByteOrderMark = 0xFEFF;

}  // namespace

void AppendTextUtf8(std::string_view bytes, std::string& out) {
  for (size_t i = 0; i < bytes.size();) {
    if (bytes[i] == '\0') break;
    uint32_t c = 0;
    size_t len = DecodeUtf8(bytes, i, c);
    if (len == 0) {
      // Stepping one byte past a bad sequence keeps the loop moving and lets decoding resume at
      // the very next byte.
      c = kReplacement;
      len = 1;
    }
    i += len;
    if (c == kByteOrderMark && out.empty()) continue;
    AppendUtf8(out, c);
  }
}

void AppendTextUtf16(std::string_view bytes, bool big_endian, std::string& out) {
  const size_t units = bytes.size() / 2;  // an odd last byte is no character
  const auto unit = [&](size_t i) -> uint32_t {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = unit(i);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; ++i consumes the low half, so
      // it is not decoded again.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(++i) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    if (c == kByteOrderMark && out.empty()) continue;
    AppendUtf8(out, c);
  }
}

void AppendTextLatin1(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    if (c == '\0') break;
    // Latin-1 values equal their code points; without the cast, a signed char such as 0xE9 would
    // become a huge value.
    AppendUtf8(out, static_cast<unsigned char>(c));
  }
}

std::string TagTextUtf8(std::string_view bytes) {
  std::string out;
  AppendTextUtf8(bytes, out);
  return TrimSpaces(out);
}

std::string TagTextUtf16(std::string_view bytes, bool big_endian) {
  std::string out;
  AppendTextUtf16(bytes, big_endian, out);
  return TrimSpaces(out);
}

std::string TagTextLatin1(std::string_view bytes) {
  std::string out;
  AppendTextLatin1(bytes, out);
  return TrimSpaces(out);
}

std::string YearOf(std::string_view text) {
  size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    // Continuation bytes are not counted, so the cut falls on the fifth character's first byte and
    // never splits a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == 4) break;
  }
  return TrimSpaces(text.substr(0, i));
}

// Without a slash, find gives npos and substr keeps the whole text.
std::string TrackOf(std::string_view text) { return TrimSpaces(text.substr(0, text.find('/'))); }

void FillEmptyFields(SoundInfo& info, const SoundInfo& other) {
  for (auto field : {&SoundInfo::artist, &SoundInfo::title, &SoundInfo::album, &SoundInfo::year,
                     &SoundInfo::track}) {
    if ((info.*field).empty()) info.*field = other.*field;
  }
}

}  // namespace tamblo
