// A test oracle: what TagLib reads from the ID3v2 tag of each MP3 file named on the command
// line. One line a file: its name, then tab-separated, as hexadecimal UTF-8, the first value
// of TIT2, TPE1, TALB and TDRC (TagLib turns the frames of 2.2 and 2.3 into these), then 1 or 0
// for whether the file has an ID3v1 tag. Built by the end-to-end test only.
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    TagLib::MPEG::File file(argv[i], false);
    std::printf("%s", argv[i]);
    TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag() : nullptr;
    for (const char* id : {"TIT2", "TPE1", "TALB", "TDRC"}) {
      std::printf("\t");
      if (!tag) continue;
      const TagLib::ID3v2::FrameList& frames = tag->frameListMap()[id];
      if (frames.isEmpty()) continue;
      const auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames.front());
      if (!text || text->fieldList().isEmpty()) continue;
      const TagLib::ByteVector utf8 = text->fieldList().front().data(TagLib::String::UTF8);
      for (unsigned k = 0; k < utf8.size(); ++k) {
        std::printf("%02x", static_cast<unsigned char>(utf8[k]));
      }
    }
    std::printf("\t%d\n", file.isValid() && file.hasID3v1Tag() ? 1 : 0);
  }
  return 0;
}
