#include "cli/cli.h"

#include <new>

#include "cli/program_dir.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/version.h"
#include "run/run.h"
#include "settings/settings.h"

namespace tamblo {
namespace {

const char kUsage[] =
    "Usage: tamblo [-r|--subdirs] [-s|--sound-only] [-a|--autorun] [--program-dir DIR] [--id3v2]\n"
    "              DIRECTORY\n";

const char kHelp[] =
    "Writes an index page \"Index.html\" into DIRECTORY: a heading, links to the pages of its\n"
    "subdirectories and a table of its files with date, time and size; sound files get\n"
    "pictures, MP3 files the artist, title, album and year of their ID3v1 tag.\n"
    "\n"
    "  -r, --subdirs        index every directory below DIRECTORY too\n"
    "  -s, --sound-only     list only sound files (MP3, M3U, WAV, MID)\n"
    "  -a, --autorun        prepare DIRECTORY as the root of an autorun CD: write\n"
    "                       Autorun.inf and the folder Autorun, refer to pictures and\n"
    "                       files relative to DIRECTORY\n"
    "      --program-dir DIR  folder of the support files (shelexec.exe and the pictures);\n"
    "                       default: the setting ProgrammDir, else the program's folder\n"
    "  -L, --follow         enter folder links that lead out of DIRECTORY too (without it\n"
    "                       they are neither entered nor listed)\n"
    "      --id3v2          an MP3 file with no ID3v1 tag shows the artist, title, album\n"
    "                       and year of its ID3v2 tag (also with the setting ID3v2 = 1)\n"
    "  -h, --help           show this help\n"
    "  -V, --version        show the version\n"
    "\n"
    "The last directory indexed is kept as the setting LastPath. Exit status 0 after a run;\n"
    "1 when an error ended it (the message is on standard error); 2 for a wrong command line.\n";

struct Options {
  int subdirs = 0, sound_only = 0, autorun = 0;
  bool follow = false;
  bool id3v2 = false;
  std::string program_dir;
  std::string directory;
};

// The lines of a message, joined by CR, one per line on the console.
std::string ConsoleLines(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\r') c = '\n';
  }
  return out + "\n";
}

std::string SettingText(Host& host, const char* name) {
  std::string v = RegValueText(Reg_LoadValue(host.registry(), Registry::kLocalMachine,
                                             kSettingsKey, name));
  DropTerminator(v);
  return v;
}

}  // namespace

void ConsoleUi::MessageBox(const std::string& text, const std::string& title, int style) {
  (void)title;
  (void)style;
  SetBusy(false);
  WriteText(Stream::kErr, ConsoleLines(text));
}

void ConsoleUi::SetBusy(bool busy) {
  if (!busy && shown_progress_) {
    WriteText(Stream::kErr, "\n");
    shown_progress_ = false;
  }
}

void ConsoleUi::Notice(const RunNotice& notice) {
  if (notice.kind != RunNotice::kForeignPage) return;
  SetBusy(false);
  WriteText(Stream::kErr, "tamblo: " + notice.path + ": not written by tamblo, left alone\n");
}

void ConsoleUi::Progress(size_t pages_done, const std::string& dir) {
  (void)dir;
  if (pages_done % 64 != 0 || !IsTerminal(Stream::kErr)) return;
  WriteText(Stream::kErr, "\r" + std::to_string(pages_done) + " Seiten geschrieben");
  shown_progress_ = true;
}

int RunCommandLine(const std::vector<std::string>& args, Host& host, Ui& ui) {
  Options o;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_done && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        options_done = true;
      } else if (a == "-h" || a == "--help") {
        WriteText(Stream::kOut, std::string(kUsage) + kHelp);
        return 0;
      } else if (a == "-V" || a == "--version") {
        WriteText(Stream::kOut, "tamblo " TAMBLO_VERSION_TEXT "\n");
        return 0;
      } else if (a == "-r" || a == "--subdirs") {
        o.subdirs = 1;
      } else if (a == "-s" || a == "--sound-only") {
        o.sound_only = 1;
      } else if (a == "-a" || a == "--autorun") {
        o.autorun = 1;
      } else if (a == "-L" || a == "--follow") {
        o.follow = true;
      } else if (a == "--id3v2") {
        o.id3v2 = true;
      } else if (a == "--program-dir") {
        if (i + 1 == args.size()) {
          WriteText(Stream::kErr, "tamblo: --program-dir needs a folder\n" + std::string(kUsage));
          return 2;
        }
        o.program_dir = args[++i];
      } else if (a.rfind("--program-dir=", 0) == 0) {
        o.program_dir = a.substr(14);
      } else if (a[1] != '-' && a.size() > 2 &&
                 a.find_first_not_of("rsaL", 1) == std::string::npos) {
        for (size_t k = 1; k < a.size(); ++k) {
          if (a[k] == 'L') {
            o.follow = true;
          } else {
            (a[k] == 'r' ? o.subdirs : a[k] == 's' ? o.sound_only : o.autorun) = 1;
          }
        }
      } else {
        WriteText(Stream::kErr, "tamblo: unknown option " + a + "\n" + kUsage);
        return 2;
      }
    } else if (o.directory.empty()) {
      o.directory = a;
    } else {
      WriteText(Stream::kErr, "tamblo: only one DIRECTORY may be given\n" + std::string(kUsage));
      return 2;
    }
  }
  if (o.directory.empty()) {
    WriteText(Stream::kErr, std::string("tamblo: no DIRECTORY given\n") + kUsage);
    return 2;
  }

  try {
    WindowState state;
    state.Check_Subdir = o.subdirs;
    state.Check_Format = o.sound_only;
    state.Check_Autorun = o.autorun;
    state.follow_links = o.follow;
    state.id3v2 = o.id3v2;
    state.chosen_directory = host.AbsolutePath(o.directory);
    if (!host.DirectoryExists(state.chosen_directory)) throw RuntimeError(kErrPathNotFound);

    // The key exists before the run stores LastPath in it, as after the window's start-up.
    Reg_CreateKey(host.registry(), Registry::kLocalMachine, kSettingsKey);
    state.ProgramDir = ProgramDirectory(host, o.program_dir, SettingText(host, "ProgrammDir"));

    ConversionRun(state, host, ui);
    return 0;
  } catch (const RuntimeError& e) {
    ui.MessageBox(StandardReport(e), "Tamblo", Ui::kStop);
    return 1;
  } catch (const std::bad_alloc&) {
    ui.MessageBox(StandardReport(RuntimeError(kErrOutOfMemory)), "Tamblo", Ui::kStop);
    return 1;
  } catch (const ProgramEnd& end) {
    return end.exit_status;
  }
}

}  // namespace tamblo
