// What the sound file readers give for each file named on the command line, through the
// system host as a run reads them: one line a file, its name, then tab-separated, as
// hexadecimal UTF-8, the artist, title, album, year and track, then the length in
// milliseconds ("-" where it is not known). For the taggers test, natively and under Wine.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "tags/audio_info.h"

#ifdef _WIN32
#include "platform/win32/utf.h"
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tamblo::ToUtf8(argv[i]));
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
#endif
  std::unique_ptr<tamblo::Host> host = tamblo::MakeSystemHost();
  for (const std::string& path : args) {
    tamblo::SoundInfo info;
    try {
      info = tamblo::ReadSoundInfo(*host, path, tamblo::AudioFormatOf(path));
    } catch (const tamblo::RuntimeError& e) {
      std::printf("%s\terror %d\n", path.c_str(), e.number());
      continue;
    }
    std::printf("%s", path.c_str());
    for (const std::string* f : {&info.artist, &info.title, &info.album, &info.year, &info.track}) {
      std::printf("\t");
      for (unsigned char c : *f) std::printf("%02x", c);
    }
    if (info.duration_ms) {
      std::printf("\t%llu\n", static_cast<unsigned long long>(*info.duration_ms));
    } else {
      std::printf("\t-\n");
    }
  }
  return 0;
}
