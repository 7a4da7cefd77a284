#include "page/page.h"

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

// With relative addresses, the way from the page of `Verzeichnis` up to the chosen directory:
// "../" for each level below it. Kept for the rows of the same page.
const std::string& UpToRoot(Page& page, const std::string& Verzeichnis) {
  Page::Kept& kept = page.kept;
  if (kept.up_from.empty() || kept.up_from != Verzeichnis) {
    const PathStyle& style = page.input.style;
    const std::string sub = SubPath(style, *page.input.relative_root, Verzeichnis);
    kept.up.clear();
    if (sub.size() > 1) {
      for (char c : sub) {
        if (c == style.separator) kept.up += "../";
      }
    }
    kept.up_from = Verzeichnis;
  }
  return kept.up;
}

// A picture as the page of `Verzeichnis` refers to it; valid until the next call.
const std::string& PictureAddress(Page& page, const std::string& Verzeichnis,
                                  const std::string& picture) {
  if (!page.input.relative_root) return picture;
  page.kept.picture = UpToRoot(page, Verzeichnis);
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
// in autorun mode, through Pfad otherwise. Made in the page's buffer kept from row to row,
// valid until the next row.
const std::string& FileLink(Page& page, const std::string& Verzeichnis, const std::string& Pfad,
                            const std::string& DateiName) {
  if (page.input.relative_root) {
    page.kept.link.clear();
    AppendRelative(page.kept.link, DateiName);
    return page.kept.link;
  }
  // A path that ends in the separator (a root) gets no second one: "\\a.mp3" or "//a.mp3"
  // would name a network host in a browser, not the file.
  const PathStyle& style = page.input.style;
  std::string sub;
  if (page.input.autorun_root) sub = SubPath(style, *page.input.autorun_root, Verzeichnis);
  const std::string& dir = page.input.autorun_root ? sub : Pfad;
  std::string& link = page.kept.link;
  link.assign(dir);
  if (dir.empty() || dir.back() != style.separator) link += style.separator;
  link += DateiName;
  return link;
}

FileFacts RowFacts(Page& page, const std::string& Verzeichnis, const std::string& DateiName,
                   const FileFacts* facts) {
  if (facts) return *facts;
  const std::string path = JoinPath(page.input.style, Verzeichnis, DateiName);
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
void FileAnchor(Page& page, std::string_view before, const std::string& Verzeichnis,
                const std::string& Pfad, const std::string& DateiName, std::string_view after) {
  PageFile& p = page.file;
  p.Part(before);
  p.Url(FileLink(page, Verzeichnis, Pfad, DateiName), page.input.style);
  p.Part("\">");
  p.Text(DateiName);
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

void WriteHTML_Head(Page& page, const std::string& Pfad, const std::string& Verzeichnis) {
  PageFile& p = page.file;
  const PageInput& in = page.input;
  const std::string heading =
      in.relative_root  ? ShownFromRoot(in, Verzeichnis)
      : in.autorun_root ? SubPath(in.style, *in.autorun_root, Verzeichnis)
                        : Pfad;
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
         HtmlUrl(PictureAddress(page, Verzeichnis, in.pictures.Background_Image), in.style) +
         "\">");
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

void WriteHTML_Dir(Page& page, const std::vector<std::string>& subfolders, std::string& Pfad,
                   const std::string& Verzeichnis) {
  if (subfolders.empty() || TrimSpaces(subfolders.front()).empty()) return;
  PageFile& p = page.file;
  const PageInput& in = page.input;
  const std::string folder = PictureAddress(page, Verzeichnis, in.pictures.Icon_Folder);
  p.Line(kRule);
  p.Line("<!--             Hier werden zuerst die Directories aufgelistet        -->");
  p.Line(kRule);
  p.Line("");
  const std::string icon_text = HtmlText(folder);
  const std::string icon_line = "  <IMG id=\"" + icon_text + "\" HEIGHT=23 WIDTH=36 SRC=\"" +
                                HtmlUrl(folder, in.style) +
                                "\"  VSPACE=0 HSPACE=0 ALIGN=TOP BORDER=0  ALT=\"" + icon_text +
                                "\" >";
  for (const std::string& entry : subfolders) {
    // In autorun mode the link is relative to the chosen directory, the root of the disc,
    // so that it works on the disc.
    std::string link;
    if (in.relative_root) {
      // A direct subdirectory: its page is reached by its name alone.
      Pfad = ShownFromRoot(in, entry);
      AppendRelative(link, entry.substr(entry.rfind(in.style.separator) + 1));
      link += "/Index.html";
    } else {
      Pfad = in.autorun_root ? SubPath(in.style, *in.autorun_root, entry) : entry;
      link = JoinPath(in.style, Pfad, "Index.html");
    }
    p.Line("<p style=\"font-size:12pt\">");
    p.Line(icon_line);
    p.Line("  <B>");
    p.Line("    &nbsp;");
    p.Line("    <A HREF=\"" + HtmlUrl(link, in.style) + "\">" + HtmlText(Pfad) + "</A>");
    p.Line("  </B>");
  }
  p.Line("  <br>");
  p.Line("  <br>");
}

void WriteHTML_FileBanner(Page& page) {
  PageFile& p = page.file;
  p.Line("");
  p.Line(kRule);
  p.Line("<!--Hier werden jetzt die im Verzeichnis befindlichen Files aufgelistet-->");
  p.Line(kRule);
}

void WriteHTML_Foot(Page& page) {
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

void WriteHTML_Table(Page& page, int Position) {
  PageFile& p = page.file;
  if (Position == 1) {
    p.Line("");
    p.Line("   <style type=\"text/css\">");
    p.Line("   table { margin-left:40px; } /* 40 pixel Rand links in der Tabelle */");
    p.Line("   </style>    ");
    p.Line("");
    p.Line("   <table vspace=5 cellpadding=10>");
    p.Line("");
  } else if (Position == 2) {
    p.Line("</table>");
  }
}

void WriteHTML_File(Page& page, const std::string& Verzeichnis, const std::string& Pfad,
                    const std::string& DateiName, const FileFacts* facts) {
  const FileFacts f = RowFacts(page, Verzeichnis, DateiName, facts);
  PageFile& p = page.file;
  p.Line("");
  p.Part("   <p style=\"font-size:12pt\">");
  p.Line("   <tr>");
  p.Line("   <td>");
  FileAnchor(page, "       <A HREF=\"", Verzeichnis, Pfad, DateiName, "</A>");
  p.Line("   </td>");
  p.Line("");
  DateAndSizeCells(page, f, "       ", "        ", "       ");
  p.Line("");
  p.Line("   </tr>");
}

void WriteHTML_File_MP3(Page& page, const std::string& Verzeichnis, const std::string& Pfad,
                        const std::string& DateiName, const std::string& Title,
                        const std::string& Artist, const std::string& Album,
                        const std::string& Jahr, const FileFacts* facts) {
  const FileFacts f = RowFacts(page, Verzeichnis, DateiName, facts);
  const FileKind kind = KindOf(DateiName);
  const Pictures& pictures = page.input.pictures;
  PageFile& p = page.file;
  p.Part("<p style=\"font-size:12pt\">");
  p.Line("   <tr>");
  p.Line("   <td>");
  FileAnchor(page, "      <A HREF=\"", Verzeichnis, Pfad, DateiName, "</A><br>");
  p.Line("   <FONT FACE=\"Courier New, Courier\" SIZE=0>");
  if (kind == FileKind::kMp3) {
    p.Line(SoundIcon(page, PictureAddress(page, Verzeichnis, pictures.Icon_MP3)));
    if (!Blank(Artist)) {
      p.Part("Artist : ");
      p.Text(Artist);
      p.Line("<br>");
    }
    if (!Blank(Title)) {
      p.Part("&nbsp;&nbsp;&nbsp;Titel&nbsp; : ");
      p.Text(Title);
      p.Line("<br>");
    }
    if (!Blank(Album)) {
      p.Part("&nbsp;&nbsp;&nbsp;Album&nbsp; : ");
      p.Text(Album);
      if (!Blank(Jahr)) {
        p.Part(" (");
        p.Text(Jahr);
        p.Line(")");
      }
    } else if (!Blank(Jahr)) {
      p.Line("");
      p.Part("&nbsp;&nbsp;&nbsp;Jahr&nbsp;&nbsp; : ");
      p.Text(Jahr);
      p.Line("");
    }
  } else if (kind == FileKind::kPlaylist) {
    p.Line(SoundIcon(page, PictureAddress(page, Verzeichnis, pictures.Icon_M3U)));
    p.Line("Mp3-Playlist<br>");
  } else {
    std::string type = DateiName.size() >= 3 ? DateiName.substr(DateiName.size() - 3) : DateiName;
    for (char& c : type) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    p.Line(SoundIcon(page, PictureAddress(page, Verzeichnis, pictures.Icon_Music)));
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

}  // namespace tamblo
