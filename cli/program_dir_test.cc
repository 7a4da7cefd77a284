// Where the command line takes its support files from, in both path styles: the option, the
// setting, the program's own folder, and the shared folder of an installed program.
#include "cli/program_dir.h"

#include <gtest/gtest.h>

#include "tests/testing.h"

namespace tamblo {
namespace {

// The fake host takes every path as full; this one resolves relative paths against its
// current directory, as the real hosts do.
class RelativeHost : public FakeHost {
 public:
  using FakeHost::FakeHost;
  std::string AbsolutePath(const std::string& path) override {
    const bool full = style().has_drive ? path.size() > 2 && path[1] == ':' && path[2] == '\\'
                                        : !path.empty() && path[0] == '/';
    return full ? path : current_directory + style().separator + path;
  }
};

const char* const kPictures[] = {"MP3.gif", "M3U.gif", "Music.gif", "Folder_Blue.gif",
                                 "background.gif"};

TEST(ProgramDirectoryTest, OptionSettingOwnFolderOrSharedFolder) {
  const struct {
    const char* name;
    const char* option;
    const char* setting;
    const char* pictures_in;  // folders holding all five pictures, separated by ';'
    const char* partial_in;   // a folder holding all but background.gif
    const char* want;
  } cases[] = {
      {"option as given", "D:\\Bilder", "C:\\Alt", "", "", "D:\\Bilder\\"},
      {"option with its separator", "D:\\Bilder\\", "", "", "", "D:\\Bilder\\"},
      {"relative option", "Bilder", "C:\\Alt", "", "", "C:\\Arbeit\\Bilder\\"},
      {"setting without option", "", "C:\\Alt", "", "", "C:\\Alt\\"},
      {"relative setting", "", "Alt", "", "", "C:\\Arbeit\\Alt\\"},
      {"own folder holds the pictures", "", "", "C:\\usr\\bin;C:\\usr\\share\\tamblo", "",
       "C:\\usr\\bin\\"},
      {"installed: the shared folder", "", "", "C:\\usr\\share\\tamblo", "", "C:\\usr\\share\\tamblo\\"},
      {"a picture missing beside the program", "", "", "C:\\usr\\share\\tamblo", "C:\\usr\\bin",
       "C:\\usr\\share\\tamblo\\"},
      {"nowhere: the own folder", "", "", "", "C:\\usr\\share\\tamblo", "C:\\usr\\bin\\"},
  };
  for (const PathStyle style : {PathStyle::Windows(), PathStyle::Posix()}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(StyleName(style) + ": " + c.name);
      RelativeHost host(style);
      host.current_directory = InStyle(style, "C:\\Arbeit");
      host.program_folder = InStyle(style, "C:\\usr\\bin\\");
      host.AddDir(host.program_folder);
      const std::string all = c.pictures_in;
      for (size_t from = 0; from < all.size();) {
        size_t to = all.find(';', from);
        if (to == std::string::npos) to = all.size();
        const std::string folder = InStyle(style, all.substr(from, to - from));
        for (const char* p : kPictures) host.AddFile(JoinPath(style, folder, p), p);
        from = to + 1;
      }
      if (*c.partial_in) {
        for (const char* p : kPictures) {
          if (std::string(p) != "background.gif") {
            host.AddFile(JoinPath(style, InStyle(style, c.partial_in), p), p);
          }
        }
      }
      const std::string option = *c.option ? InStyle(style, c.option) : "";
      const std::string setting = *c.setting ? InStyle(style, c.setting) : "";
      EXPECT_EQ(InStyle(style, c.want), ProgramDirectory(host, option, setting));
    }
  }
}

}  // namespace
}  // namespace tamblo
