// A test oracle: what TagLib reads from each sound file named on the command line. One line a
// file: its name, then tab-separated, as hexadecimal UTF-8, the first value of ARTIST, TITLE,
// ALBUM, DATE and TRACKNUMBER of its tag's properties (for MP3, those of the ID3v2 tag, or
// where it has none of them, of the ID3v1 tag), then the length in milliseconds ("-" where TagLib opens no
// such file). Built by the end-to-end test only.
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool EndsWith(const std::string& s, const char* end) {
  const size_t n = std::strlen(end);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != end[i]) return false;
  }
  return true;
}

void PrintHex(const TagLib::String& s) {
  const TagLib::ByteVector utf8 = s.data(TagLib::String::UTF8);
  for (unsigned k = 0; k < utf8.size(); ++k) std::printf("%02x", static_cast<unsigned char>(utf8[k]));
}

}  // namespace

int main(int argc, char** argv) {
  const char* keys[] = {"ARTIST", "TITLE", "ALBUM", "DATE", "TRACKNUMBER"};
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    TagLib::PropertyMap props;
    int length = -1;
    if (EndsWith(path, ".mp3")) {
      TagLib::MPEG::File file(argv[i]);
      if (file.isValid()) {
        if (file.hasID3v2Tag()) props = file.ID3v2Tag()->properties();
        bool any = false;
        for (const char* key : keys) any = any || props.contains(key);
        if (!any && file.hasID3v1Tag()) props = file.ID3v1Tag()->properties();
        if (file.audioProperties()) length = file.audioProperties()->lengthInMilliseconds();
      }
    } else {
      TagLib::FileRef file(argv[i]);
      if (!file.isNull()) {
        props = file.file()->properties();
        if (file.audioProperties()) length = file.audioProperties()->lengthInMilliseconds();
      }
    }
    std::printf("%s", argv[i]);
    for (const char* key : keys) {
      std::printf("\t");
      if (props.contains(key) && !props[key].isEmpty()) PrintHex(props[key].front());
    }
    if (length >= 0) {
      std::printf("\t%d\n", length);
    } else {
      std::printf("\t-\n");
    }
  }
  return 0;
}
