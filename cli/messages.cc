/*
 * Builds the texts of a command-line run in English or German and returns them as strings; nothing
 * is printed here and nothing changeable is kept between calls. MessageLanguage reads the
 * environment and falls back to the system's language, and its result is the kind of value the
 * builders take as their first argument. The messages are put together from a few small helpers: a
 * prefix with the cleaned path, an error text with its number, and a count with the right word
 * form. Usage and help are fixed literals that pass through a rewriting step on Windows. The
 * literals and that step's table depend on each other word for word, so they have to be edited
 * together.
 */
#include "cli/messages.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/error.h"
#include "platform/text.h"

namespace tamblo {
namespace {

// The choice between two wordings is made by this test, so a Language other than kGerman gets the
// English text.
bool German(Language lang) { return lang == Language::kGerman; }

// A name as the message shows it: controls (C0, DEL and C1) become "?", so that a file name
// cannot move the cursor, end the line or colour the terminal.
std::string Shown(const std::string& path) {
  // Works byte by byte on UTF-8. An escape sequence such as ESC "[31m" comes out as the harmless
  // text "?[31m", since replacing the ESC byte is enough. Longer characters pass through whole:
  // the bytes C3 A4 match neither test and are copied one after the other.
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // Plain char may be signed. Without the cast, bytes from 0x80 up would be negative there, fall
    // below 0x20 and turn every umlaut into question marks.
    const auto b = static_cast<unsigned char>(path[i]);
    if (b < 0x20 || b == 0x7F) {
      out += '?';
    } else if (b == 0xC2 && i + 1 < path.size() &&
               static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(path[i + 1]) < 0xA0) {
      // The C1 controls U+0080 to U+009F are the byte pairs C2 80 to C2 9F in UTF-8. The pair
      // gives one "?", and the extra step of i passes over its second byte, which would otherwise
      // be copied as a stray byte. C2 A0 and above are printable characters and stay, as does a C2
      // at the very end, which has no partner.
      out += '?';
      ++i;
    } else {
      out += path[i];
    }
  }
  return out;
}

// Starts a message line: "tamblo: music/a.mp3: " with a path, plain "tamblo: " when the path is
// empty, so that no stray colon appears for an error that belongs to no file.
std::string Prefix(const std::string& path) {
  return path.empty() ? "tamblo: " : "tamblo: " + Shown(path) + ": ";
}

// The two languages get their description in different ways: German uses the text handed in,
// English looks its own up by number and ignores german_description. The number must therefore fit
// the description, or the two languages would report different errors.
std::string ErrorText(Language lang, int number, const std::string& german_description) {
  return German(lang) ? german_description + " (Laufzeitfehler " + std::to_string(number) + ")"
                      : EnglishErrorDescription(number) + " (error " + std::to_string(number) +
                            ")";
}

// "1 page" / "3 pages", with the thousands grouped as in the language: the English words
// first, then the German ones.
std::string Count(Language lang, size_t n, const char* one, const char* many,
                  const char* de_one, const char* de_many) {
  // Only exactly 1 takes the singular; 0 takes the plural in both languages, as in "0 pages". The
  // separator is the language's own: 1234 gives "1.234 Seiten" but "1,234 pages".
  if (German(lang)) return FormatSize(n, ".") + " " + (n == 1 ? de_one : de_many);
  return FormatSize(n, ",") + " " + (n == 1 ? one : many);
}

// Shared by the summary and the bare error count, so that both word it alike. The German word is
// the same in singular and plural, hence twice.
std::string ErrorCount(Language lang, size_t n) {
  return Count(lang, n, "error", "errors", "Fehler", "Fehler");
}

// The option list is kept by hand in both languages, so a new option goes into both. The
// continuation lines are indented by 14 blanks, the width of "Usage: tamblo "; the Windows table
// searches for exactly that line start, so another indentation needs a change there too.
const char kUsageEn[] =
    "Usage: tamblo [-r|--subdirs] [-s|--sound-only] [-a|--autorun] [--program-dir DIR]\n"
    "              [--relative] [--style classic|modern] [--exclude PATTERN]...\n"
    "              [-L|--follow] [--id3v2]\n"
    "              [-k|--keep-going] [-j N|--jobs N] [-v|--verbose] [-q|--quiet] DIRECTORY\n";
// Indented by 15 blanks, as "Aufruf: tamblo " is one character longer than its English
// counterpart. The difference also keeps the English and German indentation entries of the Windows
// table apart.
const char kUsageDe[] =
    "Aufruf: tamblo [-r|--subdirs] [-s|--sound-only] [-a|--autorun] [--program-dir ORDNER]\n"
    "               [--relative] [--style classic|modern] [--exclude MUSTER]...\n"
    "               [-L|--follow] [--id3v2]\n"
    "               [-k|--keep-going] [-j N|--jobs N] [-v|--verbose] [-q|--quiet] VERZEICHNIS\n";

// HelpText puts the usage lines in front, so they are not repeated here. The defaults for --jobs
// are plain text, not built from constants, and have to be changed by hand along with the code
// that sets them. Line breaks count as well: some Windows replacements span two lines and match
// only this exact wrapping.
const char kHelpEn[] =
    "Writes an index page \"Index.html\" into DIRECTORY: a heading, links to the pages of its\n"
    "subdirectories and a table of its files with date, time and size; sound files get\n"
    "pictures, MP3 files the artist, title, album and year of their ID3v1 tag.\n"
    "\n"
    "  -r, --subdirs        index every directory below DIRECTORY too\n"
    "  -s, --sound-only     list only sound files (MP3, M3U, WAV, MID; with --style\n"
    "                       modern every sound kind it shows)\n"
    "  -a, --autorun        prepare DIRECTORY as the root of an autorun CD: write\n"
    "                       Autorun.inf and the folder Autorun, refer to pictures and\n"
    "                       files relative to DIRECTORY\n"
    "      --program-dir DIR  folder of the support files (shelexec.exe and the pictures);\n"
    "                       default: the setting ProgrammDir, else the program's folder\n"
    "                       when they are there, else ../share/tamblo beside it\n"
    "      --relative       every link and picture relative to its page, the pictures\n"
    "                       copied into DIRECTORY/Autorun, paths shown from the name of\n"
    "                       DIRECTORY: the tree can be moved, served or burned as it is\n"
    "      --style STYLE    classic (the default) or modern: an HTML5 page in UTF-8 for\n"
    "                       browsers and phones today, with a breadcrumb, sortable and\n"
    "                       filterable columns, tags of every sound file (MP3, M3U, M3U8,\n"
    "                       WAV, MID, FLAC, OGG, OGA, OPUS, M4A, M4B, AAC, WMA, AIF, AIFF),\n"
    "                       a play control and a cover picture; its style sheet, script and\n"
    "                       pictures go into DIRECTORY/_tamblo; implies --relative (also\n"
    "                       with the setting Style = modern)\n"
    "      --exclude PATTERN  leave out the files and folders whose names match PATTERN\n"
    "                       (* any text, ? one character, [abc] [a-z] [!abc] one of a set);\n"
    "                       may be given more than once; --exclude '.*' for hidden folders\n"
    "  -L, --follow         enter folder links that lead out of DIRECTORY too (without it\n"
    "                       they are neither entered nor listed)\n"
    "      --id3v2          an MP3 file with no ID3v1 tag shows the artist, title, album\n"
    "                       and year of its ID3v2 tag (also with the setting ID3v2 = 1)\n"
    "  -j, --jobs N         threads that read ahead of a run with -r: they list the\n"
    "                       directories and build the pages that the run then writes in\n"
    "                       its order (1: the run alone; default 16, on a network share\n"
    "                       64, or 128 where it answers slowly)\n"
    "  -k, --keep-going     after an error go on with the next directory (its older page\n"
    "                       stays as it was); exit status 1 at the end\n"
    "  -v, --verbose        a summary at the end (given anyway on a terminal)\n"
    "  -q, --quiet          errors only: no progress, notes or summary\n"
    "  -h, --help           show this help\n"
    "  -V, --version        show the version\n"
    "\n"
    "Messages are in German when LC_ALL, LC_MESSAGES or LANG names German, else in English.\n"
    "The classic pages are in German whatever the locale; the modern pages follow it as\n"
    "the messages do.\n"
    "The last directory indexed is kept as the setting LastPath. Exit status 0 after a run;\n"
    "1 when an error ended it, when anything failed with --keep-going, or when a directory\n"
    "could not be listed; 2 for a wrong command line.\n";

// Umlauts are written as UTF-8 bytes in hex escapes. An escape swallows every hex digit that
// follows, so the literal is closed and reopened where the next letter is one of a to f: "\x9C"
// "berschrift", since "\x9Cb" would be a single, too large value. Before other letters, as in
// "f\xC3\xBCr", no break is needed.
const char kHelpDe[] =
    "Schreibt eine Indexseite \"Index.html\" in VERZEICHNIS: eine \xC3\x9C" "berschrift, Links "
    "zu den\n"
    "Seiten der Unterverzeichnisse und eine Tabelle der Dateien mit Datum, Uhrzeit und "
    "Gr\xC3\xB6\xC3\x9F" "e;\n"
    "Sounddateien bekommen Bilder, MP3-Dateien Interpret, Titel, Album und Jahr ihres\n"
    "ID3v1-Tags.\n"
    "\n"
    "  -r, --subdirs        auch jedes Verzeichnis unterhalb von VERZEICHNIS\n"
    "  -s, --sound-only     nur Sounddateien auflisten (MP3, M3U, WAV, MID; mit --style\n"
    "                       modern jede Art, die sie zeigt)\n"
    "  -a, --autorun        VERZEICHNIS als Wurzel einer Autorun-CD vorbereiten: Autorun.inf\n"
    "                       und den Ordner Autorun schreiben, Bilder und Dateien relativ zu\n"
    "                       VERZEICHNIS angeben\n"
    "      --program-dir ORDNER  Ordner der Hilfsdateien (shelexec.exe und die Bilder);\n"
    "                       sonst die Einstellung ProgrammDir, dann der Ordner des Programms,\n"
    "                       wenn sie dort liegen, sonst ../share/tamblo daneben\n"
    "      --relative       jeder Link und jedes Bild relativ zu seiner Seite, die Bilder\n"
    "                       nach VERZEICHNIS/Autorun kopiert, Pfade ab dem Namen von\n"
    "                       VERZEICHNIS: der Baum kann verschoben, bereitgestellt oder\n"
    "                       gebrannt werden, wie er ist\n"
    "      --style STIL     classic (die Vorgabe) oder modern: eine HTML5-Seite in UTF-8 f\xC3\xBCr\n"
    "                       heutige Browser und Telefone, mit Pfadleiste, sortier- und\n"
    "                       filterbaren Spalten, Tags jeder Sounddatei (MP3, M3U, M3U8,\n"
    "                       WAV, MID, FLAC, OGG, OGA, OPUS, M4A, M4B, AAC, WMA, AIF, AIFF),\n"
    "                       Abspielknopf und Titelbild; Stylesheet, Skript und Bilder kommen\n"
    "                       nach VERZEICHNIS/_tamblo; schlie\xC3\x9Ft --relative ein (auch mit\n"
    "                       der Einstellung Style = modern)\n"
    "      --exclude MUSTER  Dateien und Ordner auslassen, deren Namen auf MUSTER passen\n"
    "                       (* beliebiger Text, ? ein Zeichen, [abc] [a-z] [!abc] eines aus\n"
    "                       einer Menge); mehrfach m\xC3\xB6glich; --exclude '.*' f\xC3\xBCr "
    "versteckte Ordner\n"
    "  -L, --follow         auch Ordnerverkn\xC3\xBCpfungen folgen, die aus VERZEICHNIS\n"
    "                       hinausf\xC3\xBChren (sonst weder betreten noch aufgelistet)\n"
    "      --id3v2          eine MP3-Datei ohne ID3v1-Tag zeigt Interpret, Titel, Album und\n"
    "                       Jahr ihres ID3v2-Tags (auch mit der Einstellung ID3v2 = 1)\n"
    "  -j, --jobs N         Threads, die einem Lauf mit -r vorauslesen: sie lesen die\n"
    "                       Verzeichnisse und bauen die Seiten, die der Lauf dann in seiner\n"
    "                       Reihenfolge schreibt (1: der Lauf allein; sonst 16, auf\n"
    "                       einem Netzlaufwerk 64, bei langsamen Antworten 128)\n"
    "  -k, --keep-going     nach einem Fehler mit dem n\xC3\xA4" "chsten Verzeichnis weitermachen "
    "(seine\n"
    "                       \xC3\xA4ltere Seite bleibt, wie sie war); am Ende Status 1\n"
    "  -v, --verbose        am Ende eine Zusammenfassung (auf einem Terminal ohnehin)\n"
    "  -q, --quiet          nur Fehler: kein Fortschritt, keine Hinweise, keine "
    "Zusammenfassung\n"
    "  -h, --help           diese Hilfe zeigen\n"
    "  -V, --version        die Version zeigen\n"
    "\n"
    "Die Meldungen sind deutsch, wenn LC_ALL, LC_MESSAGES oder LANG Deutsch nennt, sonst\n"
    "englisch; die klassischen Seiten sind deutsch, welches Gebietsschema auch gilt, die\n"
    "modernen folgen ihm wie die Meldungen. Das zuletzt indizierte Verzeichnis bleibt als\n"
    "Einstellung LastPath. Status 0 nach einem Lauf; 1, wenn ein Fehler ihn beendet hat,\n"
    "mit --keep-going etwas misslang oder ein Verzeichnis nicht gelesen werden konnte; 2\n"
    "bei einem falschen Aufruf.\n";

#ifdef _WIN32
// The help in the terms of Windows: the program's own name, the double quotes that cmd
// takes away (single ones it passes on), its own folder for the support files and "\\".
std::string InWindowsTerms(std::string text) {
  // Pairs of search text and replacement, applied in order, each to the result of those before it.
  // The name tamblo-cli is four characters longer than tamblo, so the continuation lines move from
  // 14 to 18 blanks in English and from 15 to 19 in German. A search text that does not occur is
  // passed over without a sign, so a reworded help text needs its entry here adjusted.
  static const char* const kChanges[][2] = {
      {"Usage: tamblo [", "Usage: tamblo-cli ["},
      {"\n              [", "\n                  ["},
      {"Aufruf: tamblo [", "Aufruf: tamblo-cli ["},
      {"\n               [", "\n                   ["},
      {"--exclude '.*'", "--exclude \".*\""},
      {"DIRECTORY/Autorun", "DIRECTORY\\Autorun"},
      {"VERZEICHNIS/Autorun", "VERZEICHNIS\\Autorun"},
      {"default: the setting ProgrammDir, else the program's folder\n"
       "                       when they are there, else ../share/tamblo beside it\n",
       "default: the setting ProgrammDir (the installer sets it), else\n"
       "                       the folder of tamblo-cli.exe\n"},
      {"sonst die Einstellung ProgrammDir, dann der Ordner des Programms,\n"
       "                       wenn sie dort liegen, sonst ../share/tamblo daneben\n",
       "sonst die Einstellung ProgrammDir (vom Installationsprogramm\n"
       "                       gesetzt), dann der Ordner von tamblo-cli.exe\n"},
      {"else in English.\n", "else in the language\nof Windows.\n"},
      {"sonst\nenglisch.", "sonst in\nder Sprache von Windows."},
  };
  // Both languages share the one table; entries written for the other language simply find nothing
  // in the text at hand.
  for (const auto& change : kChanges) {
    const std::string from = change[0], to = change[1];
    // The search goes on behind the inserted text, so a replacement that contains its own search
    // text cannot be replaced again and again without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}
#endif

// The Windows build speaks of Windows; the texts above are those of every other build.
std::string ForThisSystem(const std::string& text) {
#ifdef _WIN32
  return InWindowsTerms(text);
#else
  return text;
#endif
}

}  // namespace

// Expects a locale name in any letter case. The first test takes long names such as
// "German_Germany.1252", the second the short code with its additions. rfind with position 0
// compares at the start only, which makes it a prefix test.
bool NamesGerman(const std::string& locale) {
  const std::string l = ToLowerAscii(locale);
  if (l.rfind("german", 0) == 0) return true;
  // After "de" the name must end or go on with a separator: "de", "de_AT.UTF-8", "de-CH" and
  // "de@euro" count as German, "den" or "default" do not. The size is tested before l[2], so that
  // the index is read only when a third character exists.
  return l.rfind("de", 0) == 0 &&
         (l.size() == 2 || l[2] == '_' || l[2] == '-' || l[2] == '.' || l[2] == '@');
}

// The first variable that is set and not empty decides alone, in the POSIX order of precedence.
// With LC_ALL=C and LANG=de_DE the answer is English, because LANG is not reached.
Language MessageLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset and the search goes on. A value that does not name German
    // means English at once, without asking the system.
    if (v && *v) return NamesGerman(v) ? Language::kGerman : Language::kEnglish;
  }
  // Reached only when none of the three variables has a value.
  return SystemLanguageIsGerman() ? Language::kGerman : Language::kEnglish;
}

// With in_use set, a fixed phrase takes the place of the description and german_description goes
// unused, while the number stays: path "x/Index.html" and number 70 give "tamblo: x/Index.html:
// file in use (error 70)". The result ends its own line, so a caller adds no line break.
std::string ErrorMessage(Language lang, const std::string& path, int number,
                         const std::string& german_description, bool in_use) {
  if (in_use) {
    return Prefix(path) +
           (German(lang) ? "Datei wird verwendet (Laufzeitfehler " : "file in use (error ") +
           std::to_string(number) + ")\n";
  }
  return Prefix(path) + ErrorText(lang, number, german_description) + "\n";
}

std::string NotADirectoryMessage(Language lang, const std::string& path) {
  return Prefix(path) + (German(lang) ? "kein Verzeichnis\n" : "not a directory\n");
}

// A skipped error is returned straight from ErrorMessage and so reads exactly like any other
// error. The other kinds only choose their phrase in the switch and share the ending below. A new
// kind needs a case of its own, as text would otherwise stay empty and the line would show just
// the path.
std::string NoticeMessage(Language lang, const RunNotice& notice) {
  std::string text;
  switch (notice.kind) {
    case RunNotice::kSkippedError:
      return ErrorMessage(lang, notice.path, notice.error, ErrorDescription(notice.error),
                          notice.in_use);
    case RunNotice::kUnlistable:
      text = German(lang) ? "Verzeichnis nicht lesbar, ausgelassen"
                          : "cannot list the directory, left out";
      break;
    case RunNotice::kForeignPage:
      text = German(lang) ? "nicht von Tamblo geschrieben, bleibt, wie sie ist"
                          : "not written by tamblo, left alone";
      break;
  }
  // Error number 0 means that there is no cause to add. Otherwise the cause follows the phrase
  // after a colon, in the same form as in an error message.
  if (notice.error != 0) text += ": " + ErrorText(lang, notice.error, ErrorDescription(notice.error));
  return Prefix(notice.path) + text + "\n";
}

// Expects at least one name; an empty list would leave a gap in the sentence. The closing hint
// names the option that selects another folder.
std::string MissingSupportMessage(Language lang, const std::string& option,
                                  const std::string& folder,
                                  const std::vector<std::string>& names) {
  std::string list;
  // The comma goes before each name but the first, which finds the list still empty: two names "a"
  // and "b" give "a, b".
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  // Needed for the German verb, "fehlt" for one file and "fehlen" for several; the English
  // "missing" fits both.
  const bool one = names.size() == 1;
  if (German(lang)) {
    return "tamblo: " + option + ": " + list + (one ? " fehlt" : " fehlen") +
           " im Ordner der Hilfsdateien " + Shown(folder) +
           " (ein anderer Ordner: --program-dir)\n";
  }
  return "tamblo: " + option + ": " + list + " missing from the folder of the support files " +
         Shown(folder) + " (another folder: --program-dir)\n";
}

std::string UsageText(Language lang) { return ForThisSystem(German(lang) ? kUsageDe : kUsageEn); }

// Usage and help are rewritten for the system separately and joined afterwards, so a search text
// of the Windows table cannot match across the seam between them.
std::string HelpText(Language lang) {
  return UsageText(lang) + ForThisSystem(German(lang) ? kHelpDe : kHelpEn);
}

// Puts the complaint on the first line and the usage below it. The arg matters only for an unknown
// option and a missing value; the two cases about DIRECTORY ignore it.
std::string UsageErrorMessage(Language lang, UsageError what, const std::string& arg) {
  const bool de = German(lang);
  std::string text;
  switch (what) {
    case UsageError::kUnknownOption:
      text = (de ? "unbekannte Option " : "unknown option ") + Shown(arg);
      break;
    case UsageError::kNoDirectory:
      text = de ? "kein VERZEICHNIS angegeben" : "no DIRECTORY given";
      break;
    case UsageError::kTwoDirectories:
      text = de ? "nur ein VERZEICHNIS darf angegeben werden" : "only one DIRECTORY may be given";
      break;
    case UsageError::kMissingValue: {
      // The upper limit comes from kMaxJobs, so the message follows when that constant changes.
      const std::string jobs = de ? "eine Zahl von 1 bis " + std::to_string(kMaxJobs)
                                  : "a number from 1 to " + std::to_string(kMaxJobs);
      // The option is compared as spelled, so each spelling that can arrive here needs its own
      // test, as with "-j" and "--jobs". An option without an entry still gets a usable message
      // through the general "a value" at the end. "--style" gives "--style needs classic or
      // modern".
      const std::string value = arg == "--program-dir"          ? (de ? "einen Ordner" : "a folder")
                                : arg == "--exclude"            ? (de ? "ein Muster" : "a pattern")
                                : arg == "-j" || arg == "--jobs" ? jobs
                                : arg == "--style" ? (de ? "classic oder modern" : "classic or modern")
                                                                 : (de ? "einen Wert" : "a value");
      text = arg + (de ? " braucht " : " needs ") + value;
      break;
    }
  }
  return "tamblo: " + text + "\n" + UsageText(lang);
}

// Has no line break at the end, unlike the other messages, because SummaryMessage continues the
// same line.
std::string ProgressText(Language lang, size_t pages) {
  return "tamblo: " +
         Count(lang, pages, "page written", "pages written", "Seite geschrieben",
               "Seiten geschrieben");
}

std::string SummaryMessage(Language lang, const RunSummary& s) {
  const bool de = German(lang);
  char seconds[32];
  // One decimal place; snprintf would cut an overlong number to the buffer rather than write past
  // it.
  std::snprintf(seconds, sizeof seconds, "%.1f s", s.seconds);
  std::string time = seconds;
  // German writes "4,3 s". The search counts on the point that printf writes in the "C" locale,
  // which is in force from program start until setlocale changes it.
  if (de) time[time.find('.')] = ',';
  // The pages left as they were are among those written: "(3 unchanged)".
  return ProgressText(lang, s.pages) + " (" +
         Count(lang, s.unchanged, "unchanged", "unchanged", "unver\xC3\xA4ndert",
               "unver\xC3\xA4ndert") +
         "), " +
         Count(lang, s.files, "file listed", "files listed", "Datei aufgelistet",
               "Dateien aufgelistet") +
         ", " +
         Count(lang, s.left_out, "folder left out", "folders left out", "Ordner ausgelassen",
               "Ordner ausgelassen") +
         (s.foreign_pages == 0
              ? ""
              : ", " + Count(lang, s.foreign_pages, "page of another program left alone",
                             "pages of other programs left alone",
                             "Seite eines anderen Programms belassen",
                             "Seiten anderer Programme belassen")) +
         ", " + ErrorCount(lang, s.errors) + ", " + time + "\n";
}

std::string ErrorCountMessage(Language lang, size_t errors) {
  return "tamblo: " + ErrorCount(lang, errors) + "\n";
}

}  // namespace tamblo
