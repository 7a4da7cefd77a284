// The search page and its script. The page holds every text the script shows, in the run's
// language, so that the script is the same for every run.
#include "page/search_index.h"
#include "page/search_script.h"
#include "platform/text.h"

namespace tamblo {
namespace {

// A text for an HTML5 page in UTF-8: markup escaped, bytes that are not UTF-8 as U+FFFD.
void AppendPageText(std::string& out, std::string_view utf8) {
  // Each pass consumes at least one byte, so the loop ends on any input, and an empty text appends
  // nothing.
  for (size_t i = 0; i < utf8.size();) {
    const char c = utf8[i];
    // These five bytes can be tested before decoding because an ASCII byte never occurs inside a
    // longer UTF-8 sequence. The continue goes on with the for loop; only the default case reaches
    // the decoder. Both quote characters are escaped, so the result also fits inside an attribute
    // value.
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '"': out += "&quot;"; ++i; continue;
      case '\'': out += "&#39;"; ++i; continue;
      default: break;
    }
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(utf8, i, cp);
    // Tab is the one control character below 0x20 that passes; a line feed becomes U+FFFD too. A
    // byte that doesn't decode is skipped alone, so the text after it survives: 'a', 0xFF, 'b'
    // gives 'a', U+FFFD, 'b'.
    if (n == 0 || (cp < 0x20 && cp != '\t') || cp == 0x7F) {
      out += "\xEF\xBF\xBD";
      i += n == 0 ? 1 : n;
      continue;
    }
    out.append(utf8.data() + i, n);
    i += n;
  }
}

// The tables below fill this by position and all fields have the same type, so two swapped texts
// still compile. A new field needs its text at the same place in both tables; one left out at the
// end would be null, which SearchPage must not append.
struct Labels {
  const char *lang, *title, *heading, *label, *placeholder, *no_script, *loading, *missing,
      *ready, *ready_one, *none, *one, *all, *some, *play, *bytes, *name, *folder, *size,
      *date, *artist, *song, *album, *year, *length;
};

// SearchPage inserts these texts unescaped, some into quoted attributes, so they must hold no
// double quote or markup. {n} and {shown} reach the page as they stand. A literal is split where
// the next letter would read as a hex digit of the escape, as the b after \x9C would.
constexpr Labels kGerman = {
    "de", "Suche", "Suche in", "Suchen nach", "Name, Ordner, Interpret, Titel, Album",
    "Die Suche braucht JavaScript. Ohne geht es hier zur \xC3\x9C" "bersicht:",
    "Der Index wird geladen \xE2\x80\xA6",
    "Der Suchindex fehlt; ein neuer Lauf mit -r schreibt ihn.",
    "{n} Dateien durchsuchbar.", "1 Datei durchsuchbar.", "Keine Datei gefunden.",
    "1 Datei gefunden.", "{n} Dateien gefunden.",
    "{n} Dateien gefunden, die besten {shown} stehen hier.", "Abspielen", "Bytes", "Name",
    "Ordner", "Gr\xC3\xB6\xC3\x9F" "e", "Ge\xC3\xA4ndert", "Interpret", "Titel", "Album", "Jahr",
    "Dauer"};

constexpr Labels kEnglish = {
    "en", "Search", "Search in", "Search for", "name, folder, artist, title, album",
    "The search needs JavaScript. Without it, go to the overview:", "Loading the index \xE2\x80\xA6",
    "The search index is missing; a new run with -r writes it.", "{n} files to search.",
    "1 file to search.", "No file found.", "1 file found.", "{n} files found.",
    "{n} files found; the best {shown} are shown.", "Play", "bytes", "Name", "Folder", "Size",
    "Modified", "Artist", "Title", "Album", "Year", "Length"};

}  // namespace

// Any language other than kGerman gets the English texts. The root name comes from outside the
// tables, so it is escaped once here and the result reused wherever the page shows it.
std::string SearchPage(std::string_view root_name, PageLanguage lang) {
  const Labels& l = lang == PageLanguage::kGerman ? kGerman : kEnglish;
  std::string root;
  AppendPageText(root, root_name);
  std::string p;
  p.reserve(4096);
  p += "<!DOCTYPE html>\n<html lang=\"";
  p += l.lang;
  p += "\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  p += l.title;
  p += " \xE2\x80\x93 ";
  p += root;
  p += "</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n"
       "<style>#search input{flex:1 1 30rem}button.play{font:inherit;margin-left:.4rem;"
       "padding:0 .4rem;border:1px solid var(--line,#ccc);border-radius:4px;background:none;"
       "color:inherit;cursor:pointer}</style>\n</head>\n"
       "<body class=\"search-page\">\n<header>\n<nav><a href=\"../Index.html\">";
  p += root;
  p += "</a></nav>\n<h1>";
  p += l.heading;
  p += ' ';
  p += root;
  p += "</h1>\n</header>\n<main>\n<noscript><p class=\"note\">";
  p += l.no_script;
  p += " <a href=\"../Index.html\">";
  p += root;
  p += "</a></p></noscript>\n<form id=\"search\" class=\"filter\" role=\"search\" hidden>\n<label for=\"q\">";
  p += l.label;
  p += "</label>\n<input id=\"q\" type=\"search\" autocomplete=\"off\" spellcheck=\"false\" "
       "placeholder=\"";
  p += l.placeholder;
  p += "\">\n<button type=\"submit\">";
  p += l.title;
  p += "</button>\n</form>\n<p id=\"status\" role=\"status\"";
  // Each key becomes a data- attribute of the status line; the DOM offers data-ready-one as
  // dataset.readyOne.
  const std::pair<const char*, const char*> texts[] = {
      {"missing", l.missing}, {"ready", l.ready}, {"ready-one", l.ready_one}, {"none", l.none},
      {"one", l.one},         {"all", l.all},     {"some", l.some},           {"play", l.play},
      {"bytes", l.bytes}};
  for (const auto& [key, text] : texts) {
    p += " data-";
    p += key;
    p += "=\"";
    p += text;
    p += '"';
  }
  p += '>';
  p += l.loading;
  p += "</p>\n<table id=\"results\" data-kinds=\"";
  // Builds a list of ending:picture:flag separated by single spaces, such as "a:b:1 c:d:0", so an
  // ending or picture must contain no space, colon or double quote.
  bool first_kind = true;
  for (const SoundKind& kind : kModernSoundKinds) {
    if (!first_kind) p += ' ';
    first_kind = false;
    p += kind.ending;
    p += ':';
    p += kind.picture;
    p += kind.playable ? ":1" : ":0";
  }
  p += "\" hidden>\n<thead><tr>";
  // The title column takes l.song, since l.title is the name of the page and its button.
  const std::pair<const char*, const char*> columns[] = {
      {"name", l.name},   {"folder", l.folder}, {"size", l.size}, {"date", l.date},
      {"artist", l.artist}, {"title", l.song},  {"album", l.album}, {"year", l.year},
      {"length", l.length}};
  for (const auto& [key, text] : columns) {
    p += "<th scope=\"col\" class=\"";
    p += key;
    p += "\">";
    p += text;
    p += "</th>";
  }
  // Plain script tags run in document order, so the index is loaded before search.js, and both run
  // after the form and table above have been parsed.
  p += "</tr></thead>\n<tbody></tbody>\n</table>\n</main>\n"
       "<script src=\"search-index.js\"></script>\n<script src=\"search.js\"></script>\n"
       "</body>\n</html>\n";
  return p;
}

std::string_view SearchScript() { return kSearchScriptText; }

}  // namespace tamblo
