#include "page/page.h"

#include <exception>

#include "page/html_text.h"
#include "platform/error.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/version.h"

namespace tamblo {

const char* const kMakerName = "Die Tamblo-Entwickler";
const char* const kMakerNotice = "\xC2\xA9 2026 Die Tamblo-Entwickler";
const char* const kFeedbackAddress = "feedback@tamblo.example";

namespace {

// The line that frames the comments of the page's sections.
const char kRule[] =
    "<!----------------------------------------------------------------------->";

// A name as the start of a relative address: a colon in it would make it read as a scheme
// ("a:b.mp3"), so such a name is led by "./".
void AppendRelative(std::string& out, const std::string& name) {
  if (name.find(':') != std::string::npos) out += "./";
  out += name;
}

// With relative addresses, the way from the page of `dir` up to the chosen directory: "../"
// for each level below it. Kept for the rows of the same page.
const std::string& UpToRoot(Page& page, const std::string& dir) {
  Page::Kept& kept = page.kept;
  if (kept.up_from.empty() || kept.up_from != dir) {
    const PathStyle& style = page.input.style;
    const std::string sub = SubPath(style, *page.input.relative_root, dir);
    kept.up.clear();
    if (sub.size() > 1) {
      for (char c : sub) {
        if (c == style.separator) kept.up += "../";
      }
    }
    kept.up_from = dir;
  }
  return kept.up;
}

// A picture as the page of `dir` refers to it; valid until the next call.
const std::string& PictureAddress(Page& page, const std::string& dir, const std::string& picture) {
  if (!page.input.relative_root) return picture;
  page.kept.picture = UpToRoot(page, dir);
  page.kept.picture += picture;
  return page.kept.picture;
}

// With relative addresses, the path shown for `dir`: from the chosen directory's own name down
// (a root, which has no name, shows as its separator).
std::string ShownFromRoot(const PageInput& in, const std::string& dir) {
  const std::string& root = *in.relative_root;
  const char sep = in.style.separator;
  const bool is_root = !root.empty() && root.back() == sep;
  std::string shown = is_root ? DrivelessPath(in.style, root) : root.substr(root.rfind(sep) + 1);
  const std::string sub = SubPath(in.style, root, dir);
  if (sub.size() > 1) shown += is_root ? sub.substr(1) : sub;
  return shown;
}

// The reference to a file of a row: relative to the page with relative addresses, root-relative
// in autorun mode, through `link_dir` otherwise. Made in the page's buffer kept from row to
// row, valid until the next row.
const std::string& FileLink(Page& page, const std::string& dir, const std::string& link_dir,
                            const std::string& name) {
  if (page.input.relative_root) {
    page.kept.link.clear();
    AppendRelative(page.kept.link, name);
    return page.kept.link;
  }
  // A path that ends in the separator (a root) gets no second one: "\\a.mp3" or "//a.mp3"
  // would name a network host in a browser, not the file.
  const PathStyle& style = page.input.style;
  std::string sub;
  if (page.input.autorun_root) sub = SubPath(style, *page.input.autorun_root, dir);
  const std::string& through = page.input.autorun_root ? sub : link_dir;
  std::string& link = page.kept.link;
  link.assign(through);
  if (through.empty() || through.back() != style.separator) link += style.separator;
  link += name;
  return link;
}

FileFacts RowFacts(Page& page, const std::string& dir, const FileRow& row) {
  if (row.facts) return *row.facts;
  const std::string path = JoinPath(page.input.style, dir, row.name);
  return ConcerningPath(path, [&] { return page.host.Facts(path); });
}

// An unquoted attribute value ends at a blank (or is read wrongly with a quote, "=", "<", ">"
// or "`" in it, or when it is empty): the rest of a path such as "C:\Program Files\..." would
// become attributes of their own.
bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return true;
  const std::string_view ends_or_misleads = "\"'=<>`";
  for (const char c : value) {
    if (static_cast<unsigned char>(c) <= ' ' || ends_or_misleads.find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// An icon line of a sound row: the id without quotes where it can do without, SRC and ALT with
// them. Every sound row of a run shows one of the same few icons, so the page makes their lines
// once and keeps them.
const std::string& SoundIcon(Page& page, const std::string& icon) {
  const PathStyle& style = page.input.style;
  Page::Kept& kept = page.kept;
  for (const Page::Kept::Icon& m : kept.icons) {
    if (!m.line.empty() && m.separator == style.separator && m.icon == icon) return m.line;
  }
  Page::Kept::Icon& m = kept.icons[kept.next_icon];
  kept.next_icon = (kept.next_icon + 1) % (sizeof kept.icons / sizeof kept.icons[0]);
  const std::string text = HtmlText(icon);
  m.icon = icon;
  m.separator = style.separator;
  const std::string id = NeedsQuotes(text) ? "\"" + text + "\"" : text;
  m.line = "     <IMG id=" + id + " HEIGHT=15 WIDTH=15 SRC=\"" + HtmlUrl(icon, style) +
           "\"  VSPACE=0 HSPACE=0 ALIGN=TOP BORDER=0  ALT=\"" + text + "\" >";
  return m.line;
}

// The link of a row between `before` and `after`, on one line.
void FileAnchor(Page& page, std::string_view before, const std::string& dir,
                const std::string& link_dir, const std::string& name, std::string_view after) {
  PageFile& p = page.file;
  p.Part(before);
  p.Url(FileLink(page, dir, link_dir, name), page.input.style);
  p.Part("\">");
  p.Text(name);
  p.Line(after);
}

// The date and the size cell of a row; the two kinds of row indent them differently.
void DateAndSizeCells(Page& page, const FileFacts& f, std::string_view div_indent,
                      std::string_view date_indent, std::string_view size_indent) {
  PageFile& p = page.file;
  p.Line("   <td nowrap valign=top>");
  p.Part(div_indent);
  p.Line("<div align=Center>");
  p.Part(date_indent);
  p.DateTime(page.host.ToLocalTime(f.mtime));
  p.Line("");
  p.Part(div_indent);
  p.Line("</div>");
  p.Line("   </td>");
  p.Line("");
  p.Line("   <td nowrap valign=top>");
  p.Part(div_indent);
  p.Line("<div align=Right>");
  p.Part(size_indent);
  p.Size(f.size, page.input.thousands_separator);
  p.Line("");
  p.Part(div_indent);
  p.Line("</div>");
  p.Line("   </td>");
}

bool Blank(std::string_view field) { return field.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

Pictures PicturesIn(const std::string& folder) {
  return {folder + kPictureMp3, folder + kPictureM3u, folder + kPictureMusic,
          folder + kPictureFolder, folder + kPictureBackground};
}

FileKind KindOf(std::string_view name) {
  const std::string_view ending = name.size() >= 4 ? name.substr(name.size() - 4) : name;
  if (EqualsLowerAscii(ending, ".mp3")) return FileKind::kMp3;
  if (EqualsLowerAscii(ending, ".m3u")) return FileKind::kPlaylist;
  if (EqualsLowerAscii(ending, ".wav") || EqualsLowerAscii(ending, ".mid")) {
    return FileKind::kSound;
  }
  return FileKind::kOther;
}

void WritePageHead(Page& page, const std::string& shown_path, const std::string& dir) {
  PageFile& p = page.file;
  const PageInput& in = page.input;
  const std::string heading = in.relative_root  ? ShownFromRoot(in, dir)
                              : in.autorun_root ? SubPath(in.style, *in.autorun_root, dir)
                                                : shown_path;
  p.Line("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 FINAL//EN\">");
  p.Line("");
  p.Line("<HTML>");
  p.Line("");
  p.Line("<HEAD>");
  p.Line("   <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">");
  p.Line("   <META name=\"author\" content=&copy;\"" + HtmlText(kMakerName) + "\">");
  p.Line("   <TITLE>");
  p.Line("      Verzeichnisse in HTML-Dateien umwandeln");
  p.Line("   </TITLE>");
  p.Line("</HEAD>");
  p.Line("");
  p.Line("<BODY>");
  p.Line("   <body bgcolor=#663333 text=#000000 link=#000000 vlink=#0000FF alink=#0000FF>");
  p.Line("   <body background=\"" +
         HtmlUrl(PictureAddress(page, dir, in.pictures.background), in.style) + "\">");
  p.Line("   <basefont FACE=\"Times New Roman, Roman\">");
  p.Line("   <FONT FACE=\"Times New Roman, Roman\"></FONT>");
  p.Line("   <HR noshade size=\"1\">");
  p.Line("   <P ALIGN=\"CENTER\">");
  p.Line("      <B>");
  p.Line("         <h1 style=\"font-size:20pt\">");
  p.Line("            Inhalt von: " + HtmlText(heading));
  p.Line("         </h1>");
  p.Line("      </B>");
  p.Line("   </p>");
  p.Line("<hr noshade size= 1 >");
  p.Line("<br>");
  p.Line("");
}

void WriteSubfolderLinks(Page& page, const std::vector<Subfolder>& subfolders,
                         const std::string& dir) {
  if (subfolders.empty() || TrimSpaces(subfolders.front().path).empty()) return;
  PageFile& p = page.file;
  const PageInput& in = page.input;
  const std::string folder = PictureAddress(page, dir, in.pictures.folder);
  p.Line(kRule);
  p.Line("<!--             Hier werden zuerst die Directories aufgelistet        -->");
  p.Line(kRule);
  p.Line("");
  const std::string icon_text = HtmlText(folder);
  const std::string icon_line = "  <IMG id=\"" + icon_text + "\" HEIGHT=23 WIDTH=36 SRC=\"" +
                                HtmlUrl(folder, in.style) +
                                "\"  VSPACE=0 HSPACE=0 ALIGN=TOP BORDER=0  ALT=\"" + icon_text +
                                "\" >";
  std::string shown;
  for (const Subfolder& subfolder : subfolders) {
    const std::string& entry = subfolder.path;
    // In autorun mode the link is relative to the chosen directory, the root of the disc,
    // so that it works on the disc.
    std::string link;
    if (in.relative_root) {
      // A direct subdirectory: its page is reached by its name alone.
      shown = ShownFromRoot(in, entry);
      AppendRelative(link, entry.substr(entry.rfind(in.style.separator) + 1));
      link += "/Index.html";
    } else {
      shown = in.autorun_root ? SubPath(in.style, *in.autorun_root, entry) : entry;
      link = JoinPath(in.style, shown, "Index.html");
    }
    p.Line("<p style=\"font-size:12pt\">");
    p.Line(icon_line);
    p.Line("  <B>");
    p.Line("    &nbsp;");
    p.Line("    <A HREF=\"" + HtmlUrl(link, in.style) + "\">" + HtmlText(shown) + "</A>");
    p.Line("  </B>");
  }
  p.Line("  <br>");
  p.Line("  <br>");
}

void WriteFileBanner(Page& page) {
  PageFile& p = page.file;
  p.Line("");
  p.Line(kRule);
  p.Line("<!--Hier werden jetzt die im Verzeichnis befindlichen Files aufgelistet-->");
  p.Line(kRule);
}

void WritePageFoot(Page& page) {
  PageFile& p = page.file;
  const std::string address = HtmlText(kFeedbackAddress);
  p.Line("<br>");
  p.Line("<p style=\"font-size:12pt\">");
  p.Line("<HR noshade size=\"1\">");
  p.Line("<B>");
  p.Line("&nbsp;&nbsp;&nbsp;");
  p.Line("Diese Indexdatei wurde mit Tamblo Version " TAMBLO_VERSION_TEXT " erstellt.");
  p.Line("<br>");
  p.Line("&nbsp;&nbsp;&nbsp;");
  p.Line(HtmlText(kMakerNotice));
  p.Line("&nbsp;");
  p.Line("-");
  p.Line("&nbsp;");
  p.Line("(eMail an den Autor von Tamblo");
  p.Line("&nbsp;");
  p.Line(":");
  p.Line("&nbsp;");
  p.Line("<a href=\"mailto:" + address + "?subject=Feedback zu Tamblo\">" + address + "</a>)");
  p.Line("</B>");
  p.Line("   <HR noshade size=\"1\">");
  p.Line("");
}

void OpenFileTable(Page& page) {
  PageFile& p = page.file;
  p.Line("");
  p.Line("   <style type=\"text/css\">");
  p.Line("   table { margin-left:40px; } /* 40 pixel Rand links in der Tabelle */");
  p.Line("   </style>    ");
  p.Line("");
  p.Line("   <table vspace=5 cellpadding=10>");
  p.Line("");
}

void CloseFileTable(Page& page) { page.file.Line("</table>"); }

void WriteFileRow(Page& page, const std::string& dir, const std::string& link_dir,
                  const FileRow& row) {
  const FileFacts f = RowFacts(page, dir, row);
  PageFile& p = page.file;
  p.Line("");
  p.Part("   <p style=\"font-size:12pt\">");
  p.Line("   <tr>");
  p.Line("   <td>");
  FileAnchor(page, "       <A HREF=\"", dir, link_dir, row.name, "</A>");
  p.Line("   </td>");
  p.Line("");
  DateAndSizeCells(page, f, "       ", "        ", "       ");
  p.Line("");
  p.Line("   </tr>");
}

void WriteSoundRow(Page& page, const std::string& dir, const std::string& link_dir,
                   const FileRow& row) {
  const FileFacts f = RowFacts(page, dir, row);
  const Pictures& pictures = page.input.pictures;
  const SoundInfo& tags = row.sound;
  const std::string& name = row.name;
  PageFile& p = page.file;
  p.Part("<p style=\"font-size:12pt\">");
  p.Line("   <tr>");
  p.Line("   <td>");
  FileAnchor(page, "      <A HREF=\"", dir, link_dir, name, "</A><br>");
  p.Line("   <FONT FACE=\"Courier New, Courier\" SIZE=0>");
  if (row.kind == FileKind::kMp3) {
    p.Line(SoundIcon(page, PictureAddress(page, dir, pictures.mp3)));
    if (!Blank(tags.artist)) {
      p.Part("Artist : ");
      p.Text(tags.artist);
      p.Line("<br>");
    }
    if (!Blank(tags.title)) {
      p.Part("&nbsp;&nbsp;&nbsp;Titel&nbsp; : ");
      p.Text(tags.title);
      p.Line("<br>");
    }
    if (!Blank(tags.album)) {
      p.Part("&nbsp;&nbsp;&nbsp;Album&nbsp; : ");
      p.Text(tags.album);
      if (!Blank(tags.year)) {
        p.Part(" (");
        p.Text(tags.year);
        p.Line(")");
      }
    } else if (!Blank(tags.year)) {
      p.Line("");
      p.Part("&nbsp;&nbsp;&nbsp;Jahr&nbsp;&nbsp; : ");
      p.Text(tags.year);
      p.Line("");
    }
  } else if (row.kind == FileKind::kPlaylist) {
    p.Line(SoundIcon(page, PictureAddress(page, dir, pictures.playlist)));
    p.Line("Mp3-Playlist<br>");
  } else {
    std::string type = name.size() >= 3 ? name.substr(name.size() - 3) : name;
    for (char& c : type) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    p.Line(SoundIcon(page, PictureAddress(page, dir, pictures.music)));
    p.Text(type);
    p.Line("-Sounddatei<br>");
  }
  p.Line("   </FONT>");
  p.Line("");
  p.Line("   <FONT FACE=\"Times New Roman, Roman\" SIZE=2>");
  p.Line("   </td>");
  DateAndSizeCells(page, f, "      ", "      ", "      ");
  p.Line("   </FONT>");
  p.Line("   </tr>");
  p.Line("");
}

void WriteHeadAndLinks(Page& page, const Directory& dir) {
  WritePageHead(page, dir.shown_path, dir.path);
  WriteSubfolderLinks(page, dir.subfolders, dir.path);
}

size_t WriteFileSection(Page& page, const Directory& dir, const std::string& link_dir) {
  WriteFileBanner(page);
  const std::vector<FileRow>& rows = dir.rows;
  const size_t error_row = dir.error ? dir.error->row : rows.size() + 1;
  if (rows.empty()) {
    if (dir.error) std::rethrow_exception(dir.error->raised);
    return 0;
  }
  OpenFileTable(page);
  const bool sound_only = page.input.sound_only;
  size_t written = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == error_row) std::rethrow_exception(dir.error->raised);
    const FileRow& row = rows[i];
    if (row.kind != FileKind::kOther) {
      WriteSoundRow(page, dir.path, link_dir, row);
      ++written;
    } else if (!sound_only) {
      WriteFileRow(page, dir.path, link_dir, row);
      ++written;
    }
  }
  if (dir.error) std::rethrow_exception(dir.error->raised);
  CloseFileTable(page);
  return written;
}

std::vector<std::string> TableNames(const Directory& dir) {
  std::vector<std::string> names;
  names.reserve(dir.rows.size());
  for (const FileRow& row : dir.rows) names.push_back(row.name);
  return names;
}

void TakeTableNames(Directory& dir, std::vector<std::string>& names) {
  names.resize(dir.rows.size());
  for (size_t i = 0; i < dir.rows.size(); ++i) names[i].swap(dir.rows[i].name);
}

}  // namespace tamblo
