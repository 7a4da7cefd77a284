/*
 * Turns an argument list into one conversion run and an exit status. ParseOptions fills Options;
 * RunCommandLine copies them into RunOptions, checks the folder and the support files, and hands
 * everything to ConversionRun. The run reports through ConsoleUi, whose counters outlive it and
 * decide the exit status and the closing summary. The status is 2 for a wrong command line and 1
 * once an error was counted; otherwise it is 0 or the status carried by a ProgramEnd. The checks
 * come before the settings key is created, so a refused run leaves the settings as they were.
 */
#include "cli/cli.h"

#include <chrono>
#include <new>

#include "cli/messages.h"
#include "cli/program_dir.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/text.h"
#include "platform/version.h"
#include "run/run.h"
#include "settings/settings.h"

namespace tamblo {
namespace {

struct Options {
  int subdirs = 0, sound_only = 0, autorun = 0;
  bool keep_going = false;
  bool follow = false;
  bool id3v2 = false;
  bool relative = false;
  // Tells a style asked for from the initial value of `style`; while it is false, RunCommandLine
  // passes nullopt to StyleForRun.
  bool style_given = false;
  PageStyle style = PageStyle::kClassic;
  unsigned jobs = 0;  // 0: the run's default
  enum class Say { kDefault, kVerbose, kQuiet } say = Say::kDefault;
  std::string program_dir;
  std::vector<std::string> exclude;
  std::string directory;
};

// A number of threads: decimal digits only, 1 to kMaxJobs.
bool ParseJobs(const std::string& text, unsigned& out) {
  // The digit test refuses "+4", " 4" and "-1", which std::stoul would accept. The limit of three
  // characters keeps the conversion from overflowing and throwing; "1000" already fails here.
  if (text.empty() || text.size() > 3 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned n = static_cast<unsigned>(std::stoul(text));
  // 0 is refused because it stands for the default in Options::jobs. `out` is set only after this
  // test, so a refused text leaves it as it was.
  if (n < 1 || n > kMaxJobs) return false;
  out = n;
  return true;
}

// Messages, progress and the counts of a run, on standard error.
class ConsoleUi : public Ui {
 public:
  ConsoleUi(Language lang, bool quiet) : lang_(lang), quiet_(quiet) {}

  void MessageBox(const std::string& text, const std::string& title, int style) override {
    (void)title;
    (void)style;
    std::string lines = text;
    // A bare '\r' would send the cursor back, and the next words would overwrite the line on a
    // terminal.
    for (char& c : lines) {
      if (c == '\r') c = '\n';
    }
    Say("tamblo: " + lines + "\n");
  }

  void SetBusy(bool busy) override {
    if (!busy) ClearProgress();
  }

  void Progress(size_t pages_done, const std::string& dir) override {
    (void)dir;
    // Draws at 64, 128, 192 and so on. Zero needs its own test because 0 % 64 is 0 too. Off a
    // terminal nothing is drawn, so a pipe or log gets no '\r'.
    if (quiet_ || pages_done == 0 || pages_done % 64 != 0 || !IsTerminal(Stream::kErr)) return;
    const std::string line = ProgressText(lang_, pages_done);
    WriteText(Stream::kErr, "\r" + line);
    progress_width_ = line.size();
  }

  void Notice(const RunNotice& notice) override {
    switch (notice.kind) {
      case RunNotice::kForeignPage:
        // Its folder is still linked and entered: only the page is left alone.
        ++foreign_pages_;
        // Returns after counting but before Say. The two error kinds have no such test, so they
        // are printed even with -q.
        if (quiet_) return;  // a note, not an error
        break;
      case RunNotice::kUnlistable:
        ++unlistable_;  // an error, and a folder neither entered nor given a page
        ++errors_;
        break;
      case RunNotice::kSkippedError:
        ++errors_;
        break;
    }
    Say(NoticeMessage(lang_, notice));
  }

  /// An error that ended the run.
  void Error(const std::string& message) {
    ++errors_;
    Say(message);
  }

  size_t errors() const { return errors_; }
  size_t unlistable() const { return unlistable_; }
  size_t foreign_pages() const { return foreign_pages_; }

 private:
  void Say(const std::string& message) {
    // Without this the message would start at the end of the progress line.
    ClearProgress();
    WriteText(Stream::kErr, message);
  }
  // The progress line is written over in place; a message takes its place.
  void ClearProgress() {
    if (progress_width_ == 0) return;
    // Back to the start, spaces over the old text, and back again, so the next output begins in
    // the first column.
    WriteText(Stream::kErr, "\r" + std::string(progress_width_, ' ') + "\r");
    progress_width_ = 0;
  }

  Language lang_;
  bool quiet_;
  // Bytes of the progress line now on the screen; 0 when there is none, which makes a repeated
  // ClearProgress write nothing.
  size_t progress_width_ = 0;
  size_t errors_ = 0, unlistable_ = 0, foreign_pages_ = 0;
};

// Reads the options; false after a wrong command line, with its message written.
// `done` is set when help or version was asked for and shown.
bool ParseOptions(const std::vector<std::string>& args, Language lang, Options& o, bool& done) {
  // Writes the message and returns false, so a caller can leave with `return wrong(...)`.
  auto wrong = [lang](UsageError what, const std::string& arg = std::string()) {
    WriteText(Stream::kErr, UsageErrorMessage(lang, what, arg));
    return false;
  };
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is taken as the directory, and so is anything after "--": "-- -r" names a folder
    // "-r".
    if (!options_done && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        options_done = true;
      } else if (a == "-h" || a == "--help") {
        // Returns at once, so later arguments are not looked at: "-h -x" shows the help, while "-x
        // -h" is an error.
        WriteText(Stream::kOut, HelpText(lang));
        done = true;
        return true;
      } else if (a == "-V" || a == "--version") {
        WriteText(Stream::kOut, "tamblo " TAMBLO_VERSION_TEXT "\n");
        done = true;
        return true;
      } else if (a == "-r" || a == "--subdirs") {
        o.subdirs = 1;
      } else if (a == "-s" || a == "--sound-only") {
        o.sound_only = 1;
      } else if (a == "-a" || a == "--autorun") {
        o.autorun = 1;
      } else if (a == "-L" || a == "--follow") {
        o.follow = true;
      } else if (a == "--relative") {
        o.relative = true;
      } else if (a == "--style" || a.rfind("--style=", 0) == 0) {
        std::string value;
        if (a == "--style") {
          if (i + 1 == args.size()) return wrong(UsageError::kMissingValue, a);
          // The next argument is consumed whatever it looks like; the test above keeps the index
          // inside `args`.
          value = args[++i];
        } else {
          value = a.substr(8);
        }
        if (value == "classic") {
          o.style = PageStyle::kClassic;
        } else if (value == "modern") {
          o.style = PageStyle::kModern;
        } else {
          return wrong(UsageError::kMissingValue, "--style");
        }
        o.style_given = true;
      } else if (a == "--id3v2") {
        o.id3v2 = true;
      } else if (a == "-k" || a == "--keep-going") {
        o.keep_going = true;
      } else if (a == "-v" || a == "--verbose") {
        o.say = Options::Say::kVerbose;
      } else if (a == "-q" || a == "--quiet") {
        o.say = Options::Say::kQuiet;
      } else if (a == "--program-dir") {
        if (i + 1 == args.size()) return wrong(UsageError::kMissingValue, a);
        o.program_dir = args[++i];
      } else if (a.rfind("--program-dir=", 0) == 0) {
        o.program_dir = a.substr(14);
      } else if (a == "-j" || a == "--jobs" || a.rfind("--jobs=", 0) == 0 ||
                 (a.size() > 2 && a[1] == 'j')) {
        std::string n;
        // The second character tells the forms apart: "-j4" yields "4" from position 2, "--jobs=4"
        // yields "4" from position 7. Messages name the bare option, without its value.
        const std::string option = a[1] == 'j' ? "-j" : "--jobs";
        if (a == "-j" || a == "--jobs") {
          if (i + 1 == args.size()) return wrong(UsageError::kMissingValue, option);
          n = args[++i];
        } else {
          n = a[1] == 'j' ? a.substr(2) : a.substr(7);
        }
        if (!ParseJobs(n, o.jobs)) return wrong(UsageError::kMissingValue, option);
      } else if (a == "--exclude") {
        if (i + 1 == args.size()) return wrong(UsageError::kMissingValue, a);
        o.exclude.push_back(args[++i]);
      } else if (a.rfind("--exclude=", 0) == 0) {
        o.exclude.push_back(a.substr(10));
      } else if (a[1] != '-' && a.size() > 2 &&
                 a.find_first_not_of("rsaLkvq", 1) == std::string::npos) {
        // The test above lets only these seven letters through, so the switch needs no default. A
        // new letter must go into both places: in the string alone it would be accepted and do
        // nothing. Letters apply from left to right, so "-vq" ends up quiet.
        for (size_t k = 1; k < a.size(); ++k) {
          switch (a[k]) {
            case 'r': o.subdirs = 1; break;
            case 's': o.sound_only = 1; break;
            case 'a': o.autorun = 1; break;
            case 'L': o.follow = true; break;
            case 'k': o.keep_going = true; break;
            case 'v': o.say = Options::Say::kVerbose; break;
            case 'q': o.say = Options::Say::kQuiet; break;
          }
        }
      } else {
        return wrong(UsageError::kUnknownOption, a);
      }
    } else if (o.directory.empty()) {
      o.directory = a;
    } else {
      return wrong(UsageError::kTwoDirectories);
    }
  }
  if (o.directory.empty()) return wrong(UsageError::kNoDirectory);
  return true;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, Host& host) {
  const Language lang = MessageLanguage();
  Options o;
  bool done = false;
  if (!ParseOptions(args, lang, o, done)) return 2;
  if (done) return 0;

  const auto start = std::chrono::steady_clock::now();
  ConsoleUi ui(lang, o.say == Options::Say::kQuiet);
  RunOptions run;
  RunResult result;
  // Separates a failure before the conversion, which gets no summary even with -v, from one during
  // it.
  bool ran = false;
  int status = 0;
  try {
    run.whole_tree = o.subdirs;
    run.sound_only = o.sound_only;
    run.autorun = o.autorun;
    run.errors = o.keep_going ? ErrorPolicy::kGoOn : ErrorPolicy::kStop;
    run.follow_links = o.follow;
    run.relative = o.relative;
    run.labels = lang == Language::kGerman ? PageLanguage::kGerman : PageLanguage::kEnglish;
    run.jobs = o.jobs;
    run.exclude = o.exclude;
    run.chosen_directory = host.AbsolutePath(o.directory);
    if (!host.DirectoryExists(run.chosen_directory)) {
      // Something exists at the path but is no directory, which deserves a different message from
      // a missing path.
      if (host.Attributes(run.chosen_directory) != kInvalidAttributes) {
        ui.Error(NotADirectoryMessage(lang, run.chosen_directory));
        return 1;
      }
      // Thrown so that the handler below words it like an error of the run itself.
      RuntimeError e(kErrPathNotFound);
      e.NamePath(run.chosen_directory);
      throw e;
    }

    const RunSettings settings = ReadRunSettings(host.settings());
    run.program_dir = ProgramDirectory(host, o.program_dir, settings.program_dir);
    // Either source can turn this on; no option turns a stored setting off.
    run.id3v2 = o.id3v2 || settings.id3v2;
    run.style = StyleForRun(settings, o.style_given ? std::optional<PageStyle>(o.style)
                                                    : std::nullopt);
    // What the run will copy is there, or nothing is written: the window's run would stop at
    // the first missing file, after Autorun.inf and the folder. Modern pages copy nothing
    // but with -a.
    if (o.autorun || (o.relative && run.style != PageStyle::kModern)) {
      const std::vector<std::string> missing =
          MissingSupportFiles(host, run.program_dir, o.autorun == 1);
      if (!missing.empty()) {
        ui.Error(MissingSupportMessage(lang, o.autorun ? "-a" : "--relative", run.program_dir,
                                       missing));
        return 1;
      }
    }

    // The key exists before the run stores LastPath in it, as after the window's start-up.
    host.settings().Create();

    // Set before the call, so a run that ends in an exception still gets its summary.
    ran = true;
    ConversionRun(run, host, ui, result);
  } catch (const RuntimeError& e) {
    ui.SetBusy(false);
    ui.Error(ErrorMessage(lang, e.path(), e.number(), e.description(), e.in_use()));
  } catch (const std::bad_alloc&) {
    ui.SetBusy(false);
    ui.Error(ErrorMessage(lang, "", kErrOutOfMemory, ErrorDescription(kErrOutOfMemory)));
  } catch (const ProgramEnd& end) {
    status = end.exit_status;
  }
  // With -k the run can return normally after errors, so the counter decides, not the exceptions.
  // It also overrides the status of a ProgramEnd.
  if (ui.errors() > 0) status = 1;
  if (!ran) return status;

  const bool summary = o.say == Options::Say::kVerbose ||
                       (o.say == Options::Say::kDefault && IsTerminal(Stream::kErr));
  if (summary) {
    RunSummary s;
    s.pages = result.pages;
    s.unchanged = result.unchanged;
    s.files = result.files;
    // An unlistable folder is counted by the ui and added here: two of them and no other omission
    // give "2 folders left out, 2 errors".
    s.left_out = result.left_out + ui.unlistable();
    s.foreign_pages = ui.foreign_pages();
    s.errors = ui.errors();
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    WriteText(Stream::kErr, SummaryMessage(lang, s));
  } else if (o.keep_going && ui.errors() > 0) {
    // Closes a -k run that has no summary, even with -q: three failures give "tamblo: 3 errors".
    WriteText(Stream::kErr, ErrorCountMessage(lang, ui.errors()));
  }
  return status;
}

}  // namespace tamblo
