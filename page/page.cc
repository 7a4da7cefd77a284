#include "page/page.h"

#include "platform/path.h"
#include "platform/text.h"
#include "platform/version.h"

namespace tamblo {

const char* const kMakerName = "Die Tamblo-Entwickler";
const char* const kMakerNotice = "\xC2\xA9 2026 Die Tamblo-Entwickler";
const char* const kFeedbackAddress = "feedback@tamblo.example";

namespace {

const char kRule[] =
    "<!----------------------------------------------------------------------->";

std::string Version() {
  return std::to_string(TAMBLO_VERSION_MAJOR) + "." + std::to_string(TAMBLO_VERSION_MINOR) +
         "." + std::to_string(TAMBLO_VERSION_REVISION);
}

// The reference to a file of a row: root-relative in autorun mode, through Pfad otherwise.
// Made in one buffer kept from row to row (the program runs on one thread), valid until the
// next call.
const std::string& FileLink(const Context& ctx, const std::string& Verzeichnis,
                            const std::string& Pfad, const std::string& DateiName) {
  // A path that ends in the separator (a root) gets no second one: "\\a.mp3" or "//a.mp3"
  // would name a network host in a browser, not the file.
  std::string sub;
  if (ctx.state.autorun_mode()) sub = SubPath(ctx.style, ctx.state.chosen_directory, Verzeichnis);
  const std::string& dir = ctx.state.autorun_mode() ? sub : Pfad;
  static std::string link;
  link.assign(dir);
  if (dir.empty() || dir.back() != ctx.style.separator) link += ctx.style.separator;
  link += DateiName;
  return link;
}

FileFacts RowFacts(Context& ctx, const std::string& Verzeichnis, const std::string& DateiName,
                   const FileFacts* facts) {
  if (facts) return *facts;
  return ctx.host.Facts(JoinPath(ctx.style, Verzeichnis, DateiName));
}

// An icon line of a sound row: the id without quotes, SRC and ALT with them. Every sound row
// of a run shows one of the same few icons, so their lines are made once and kept.
const std::string& SoundIcon(const std::string& icon, const PathStyle& style) {
  struct Made {
    std::string icon;
    char separator = 0;
    std::string line;
  };
  static Made made[4];
  static size_t next = 0;
  for (const Made& m : made) {
    if (!m.line.empty() && m.separator == style.separator && m.icon == icon) return m.line;
  }
  Made& m = made[next];
  next = (next + 1) % (sizeof made / sizeof made[0]);
  const std::string text = HtmlText(icon);
  m.icon = icon;
  m.separator = style.separator;
  m.line = "     <IMG id=" + text + " HEIGHT=15 WIDTH=15 SRC=\"" + HtmlUrl(icon, style) +
           "\"  VSPACE=0 HSPACE=0 ALIGN=TOP BORDER=0  ALT=\"" + text + "\" >";
  return m.line;
}

// The link of a row between `before` and `after`, on one line.
void FileAnchor(Context& ctx, std::string_view before, const std::string& Verzeichnis,
                const std::string& Pfad, const std::string& DateiName, std::string_view after) {
  PageFile& p = ctx.page;
  p.Part(before);
  p.Url(FileLink(ctx, Verzeichnis, Pfad, DateiName), ctx.style);
  p.Part("\">");
  p.Text(DateiName);
  p.Line(after);
}

// The date and the size cell of a row; the two kinds of row indent them differently.
void DateAndSizeCells(Context& ctx, const FileFacts& f, std::string_view div_indent,
                      std::string_view date_indent, std::string_view size_indent) {
  PageFile& p = ctx.page;
  p.Line("   <td nowrap valign=top>");
  p.Part(div_indent);
  p.Line("<div align=Center>");
  p.Part(date_indent);
  p.DateTime(ctx.host.ToLocalTime(f.mtime));
  p.Line("");
  p.Part(div_indent);
  p.Line("</div>");
  p.Line("   </td>");
  p.Line("");
  p.Line("   <td nowrap valign=top>");
  p.Part(div_indent);
  p.Line("<div align=Right>");
  p.Part(size_indent);
  p.Size(f.size, ctx.thousands_separator);
  p.Line("");
  p.Part(div_indent);
  p.Line("</div>");
  p.Line("   </td>");
}

bool Blank(std::string_view field) { return field.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

void WriteHTML_Head(Context& ctx, const std::string& Pfad, const std::string& Verzeichnis) {
  PageFile& p = ctx.page;
  const std::string heading = ctx.state.autorun_mode()
                                  ? SubPath(ctx.style, ctx.state.chosen_directory, Verzeichnis)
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
  p.Line("   <body background=\"" + HtmlUrl(ctx.state.Background_Image, ctx.style) + "\">");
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

void WriteHTML_Dir(Context& ctx, std::string& Pfad, const std::string& Verzeichnis) {
  (void)Verzeichnis;
  const auto& list = ctx.state.List2;
  if (list.empty() || TrimSpaces(list.front()).empty()) return;
  PageFile& p = ctx.page;
  p.Line(kRule);
  p.Line("<!--             Hier werden zuerst die Directories aufgelistet        -->");
  p.Line(kRule);
  p.Line("");
  const std::string icon_text = HtmlText(ctx.state.Icon_Folder);
  const std::string icon_line = "  <IMG id=\"" + icon_text + "\" HEIGHT=23 WIDTH=36 SRC=\"" +
                                HtmlUrl(ctx.state.Icon_Folder, ctx.style) +
                                "\"  VSPACE=0 HSPACE=0 ALIGN=TOP BORDER=0  ALT=\"" + icon_text +
                                "\" >";
  for (const std::string& entry : list) {
    // In autorun mode the link is relative to the chosen directory, the root of the disc,
    // so that it works on the disc.
    Pfad = ctx.state.autorun_mode() ? SubPath(ctx.style, ctx.state.chosen_directory, entry)
                                    : entry;
    const std::string link = JoinPath(ctx.style, Pfad, "Index.html");
    p.Line("<p style=\"font-size:12pt\">");
    p.Line(icon_line);
    p.Line("  <B>");
    p.Line("    &nbsp;");
    p.Line("    <A HREF=\"" + HtmlUrl(link, ctx.style) + "\">" + HtmlText(Pfad) + "</A>");
    p.Line("  </B>");
  }
  p.Line("  <br>");
  p.Line("  <br>");
}

void WriteHTML_Foot(Context& ctx) {
  PageFile& p = ctx.page;
  const std::string address = HtmlText(kFeedbackAddress);
  p.Line("<br>");
  p.Line("<p style=\"font-size:12pt\">");
  p.Line("<HR noshade size=\"1\">");
  p.Line("<B>");
  p.Line("&nbsp;&nbsp;&nbsp;");
  p.Line("Diese Indexdatei wurde mit Tamblo Version " + Version() + " erstellt.");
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

void WriteHTML_Table(Context& ctx, int Position) {
  PageFile& p = ctx.page;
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

void WriteHTML_File(Context& ctx, const std::string& Verzeichnis, const std::string& Pfad,
                    const std::string& DateiName, const FileFacts* facts) {
  const FileFacts f = RowFacts(ctx, Verzeichnis, DateiName, facts);
  PageFile& p = ctx.page;
  p.Line("");
  p.Part("   <p style=\"font-size:12pt\">");
  p.Line("   <tr>");
  p.Line("   <td>");
  FileAnchor(ctx, "       <A HREF=\"", Verzeichnis, Pfad, DateiName, "</A>");
  p.Line("   </td>");
  p.Line("");
  DateAndSizeCells(ctx, f, "       ", "        ", "       ");
  p.Line("");
  p.Line("   </tr>");
}

void WriteHTML_File_MP3(Context& ctx, const std::string& Verzeichnis, const std::string& Pfad,
                        const std::string& DateiName, const std::string& Title,
                        const std::string& Artist, const std::string& Album,
                        const std::string& Jahr, const FileFacts* facts) {
  const FileFacts f = RowFacts(ctx, Verzeichnis, DateiName, facts);
  const std::string ending = ToLowerAscii(
      DateiName.size() >= 4 ? std::string_view(DateiName).substr(DateiName.size() - 4)
                            : std::string_view(DateiName));
  PageFile& p = ctx.page;
  p.Part("<p style=\"font-size:12pt\">");
  p.Line("   <tr>");
  p.Line("   <td>");
  FileAnchor(ctx, "      <A HREF=\"", Verzeichnis, Pfad, DateiName, "</A><br>");
  p.Line("   <FONT FACE=\"Courier New, Courier\" SIZE=0>");
  if (ending == ".mp3") {
    p.Line(SoundIcon(ctx.state.Icon_MP3, ctx.style));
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
  } else if (ending == ".m3u") {
    p.Line(SoundIcon(ctx.state.Icon_M3U, ctx.style));
    p.Line("Mp3-Playlist<br>");
  } else {
    std::string type = DateiName.size() >= 3 ? DateiName.substr(DateiName.size() - 3) : DateiName;
    for (char& c : type) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    p.Line(SoundIcon(ctx.state.Icon_Music, ctx.style));
    p.Text(type);
    p.Line("-Sounddatei<br>");
  }
  p.Line("   </FONT>");
  p.Line("");
  p.Line("   <FONT FACE=\"Times New Roman, Roman\" SIZE=2>");
  p.Line("   </td>");
  DateAndSizeCells(ctx, f, "      ", "      ", "      ");
  p.Line("   </FONT>");
  p.Line("   </tr>");
  p.Line("");
}

}  // namespace tamblo
