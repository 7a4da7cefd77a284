/*
 * Spells out the bytes of an expected index page as literal text, in pieces that a test joins in
 * page order (head, subfolder links, banner, table with its rows, footer) and compares with what a
 * run wrote. Each piece is a free function that returns its own string, so nothing carries over
 * from one call to the next. Most pieces are gathered in a local Lines buffer, and the three kinds
 * of sound row share one start and one end around their own lines. Names, links, dates and sizes
 * go in as given, so callers pass them already escaped and formatted. Spaces, empty lines and CR
 * LF all count in the comparison.
 */
#include "tests/expected_page.h"

#include "page/html_text.h"
#include "page/page.h"
#include "platform/text.h"

namespace tamblo {
namespace expected {
namespace {

// Lines with CR LF; Part() leaves the line open for the next one.
class Lines {
 public:
  // Ends whatever Part() left open. L("") therefore gives an empty line only when the previous
  // line was closed; after Part() it merely supplies the line break.
  Lines& L(const std::string& line) {
    text_ += line;
    text_ += "\r\n";
    return *this;
  }
  Lines& Part(const std::string& piece) {
    text_ += piece;
    return *this;
  }
  // Refers into this object, so the functions below return a copy before their Lines goes out of
  // scope.
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// "<!", 71 hyphens, ">".
const std::string kRule = "<!" + std::string(71, '-') + ">";

// True for an empty string too, as nothing but spaces is found. A tab or "&nbsp;" counts as text.
bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The same icon address serves as id, SRC and ALT, so a relative one such as
// "../../Autorun/MP3.gif" appears three times.
std::string SoundIcon(const std::string& icon) {
  return "     <IMG id=" + icon + " HEIGHT=15 WIDTH=15 SRC=\"" + icon +
         "\"  VSPACE=0 HSPACE=0 ALIGN=TOP BORDER=0  ALT=\"" + icon + "\" >";
}

// Rows 1 to 5 of a sound row, before its kind's lines.
void SoundRowStart(Lines& l, const std::string& link, const std::string& name) {
  // Part() puts the paragraph tag and "   <tr>" on one line. The FONT opened last stays open until
  // SoundRowEnd() closes it, so the two must be used as a pair.
  l.Part("<p style=\"font-size:12pt\">")
      .L("   <tr>")
      .L("   <td>")
      .L("      <A HREF=\"" + link + "\">" + name + "</A><br>")
      .L("   <FONT FACE=\"Courier New, Courier\" SIZE=0>");
}

// Rows 17 to 34 of a sound row.
void SoundRowEnd(Lines& l, const std::string& date_time, const std::string& size) {
  // If the kind's lines ended with Part(), this text continues that line instead of starting a new
  // one.
  l.L("   </FONT>")
      .L("")
      .L("   <FONT FACE=\"Times New Roman, Roman\" SIZE=2>")
      .L("   </td>")
      .L("   <td nowrap valign=top>")
      .L("      <div align=Center>")
      .L("      " + date_time)
      .L("      </div>")
      .L("   </td>")
      .L("")
      .L("   <td nowrap valign=top>")
      .L("      <div align=Right>")
      .L("      " + size)
      .L("      </div>")
      .L("   </td>")
      .L("   </FONT>")
      .L("   </tr>")
      .L("");
}

}  // namespace

// The background goes into a second body tag, after the one with the colours; both are part of the
// layout.
std::string Head(const std::string& heading, const std::string& background) {
  Lines l;
  l.L("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 FINAL//EN\">")
      .L("")
      .L("<HTML>")
      .L("")
      .L("<HEAD>")
      .L("   <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">")
      .L("   <META name=\"author\" content=&copy;\"" + HtmlText(kMakerName) + "\">")
      .L("   <TITLE>")
      .L("      Verzeichnisse in HTML-Dateien umwandeln")
      .L("   </TITLE>")
      .L("</HEAD>")
      .L("")
      .L("<BODY>")
      .L("   <body bgcolor=#663333 text=#000000 link=#000000 vlink=#0000FF alink=#0000FF>")
      .L("   <body background=\"" + background + "\">")
      .L("   <basefont FACE=\"Times New Roman, Roman\">")
      .L("   <FONT FACE=\"Times New Roman, Roman\"></FONT>")
      .L("   <HR noshade size=\"1\">")
      .L("   <P ALIGN=\"CENTER\">")
      .L("      <B>")
      .L("         <h1 style=\"font-size:20pt\">")
      .L(std::string(12, ' ') + "Inhalt von: " + heading)
      .L("         </h1>")
      .L("      </B>")
      .L("   </p>")
      .L("<hr noshade size= 1 >")
      .L("<br>")
      .L("");
  return l.str();
}

std::string Subdirs(const std::vector<DirLink>& links, const std::string& folder_icon) {
  // Without subfolders the whole section goes, its comment heading and closing breaks included.
  if (links.empty()) return std::string();
  Lines l;
  l.L(kRule)
      .L("<!--             Hier werden zuerst die Directories aufgelistet        -->")
      .L(kRule)
      .L("");
  for (const DirLink& d : links) {
    l.L("<p style=\"font-size:12pt\">")
        .L("  <IMG id=\"" + folder_icon + "\" HEIGHT=23 WIDTH=36 SRC=\"" + folder_icon +
           "\"  VSPACE=0 HSPACE=0 ALIGN=TOP BORDER=0  ALT=\"" + folder_icon + "\" >")
        .L("  <B>")
        .L("    &nbsp;")
        .L("    <A HREF=\"" + d.link + "\">" + d.shown + "</A>")
        .L("  </B>");
  }
  l.L("  <br>").L("  <br>");
  return l.str();
}

std::string Banner() {
  Lines l;
  l.L("")
      .L(kRule)
      .L("<!--Hier werden jetzt die im Verzeichnis befindlichen Files aufgelistet-->")
      .L(kRule);
  return l.str();
}

// The four spaces behind the closing style tag belong to the expected bytes.
std::string TableOpen() {
  Lines l;
  l.L("")
      .L("   <style type=\"text/css\">")
      .L("   table { margin-left:40px; } /* 40 pixel Rand links in der Tabelle */")
      .L("   </style>    ")
      .L("")
      .L("   <table vspace=5 cellpadding=10>")
      .L("");
  return l.str();
}

std::string TableClose() { return "</table>\r\n"; }

std::string PlainRow(const std::string& link, const std::string& name,
                     const std::string& date_time, const std::string& size) {
  Lines l;
  // Unlike a sound row, a plain row starts with an empty line and does not end with one.
  l.L("")
      .Part("   <p style=\"font-size:12pt\">")
      .L("   <tr>")
      .L("   <td>")
      .L("       <A HREF=\"" + link + "\">" + name + "</A>")
      .L("   </td>")
      .L("")
      .L("   <td nowrap valign=top>")
      .L("       <div align=Center>")
      .L("        " + date_time)
      .L("       </div>")
      .L("   </td>")
      .L("")
      .L("   <td nowrap valign=top>")
      .L("       <div align=Right>")
      .L("       " + size)
      .L("       </div>")
      .L("   </td>")
      .L("")
      .L("   </tr>");
  return l.str();
}

std::string Mp3Row(const std::string& link, const std::string& name, const std::string& icon,
                   const Tag& tag, const std::string& date_time, const std::string& size) {
  Lines l;
  SoundRowStart(l, link, name);
  l.L(SoundIcon(icon));
  // A blank field leaves out its whole line, so an empty Tag gives a row with just the icon
  // between start and end.
  if (!Blank(tag.artist)) l.L("Artist : " + tag.artist + "<br>");
  if (!Blank(tag.title)) l.L("&nbsp;&nbsp;&nbsp;Titel&nbsp; : " + tag.title + "<br>");
  if (!Blank(tag.album)) {
    // The line stays open for the year: album "X" with year "1999" gives "X (1999)" and a line
    // break. With a blank year, the "   </FONT>" of SoundRowEnd() follows on the same line.
    l.Part("&nbsp;&nbsp;&nbsp;Album&nbsp; : " + tag.album);
    if (!Blank(tag.year)) l.L(" (" + tag.year + ")");
  } else if (!Blank(tag.year)) {
    // Without an album the year gets its own line, set off by an empty one, as the line before is
    // already closed here.
    l.L("").L("&nbsp;&nbsp;&nbsp;Jahr&nbsp;&nbsp; : " + tag.year);
  }
  SoundRowEnd(l, date_time, size);
  return l.str();
}

std::string PlaylistRow(const std::string& link, const std::string& name,
                        const std::string& icon, const std::string& date_time,
                        const std::string& size) {
  Lines l;
  SoundRowStart(l, link, name);
  l.L(SoundIcon(icon)).L("Mp3-Playlist<br>");
  SoundRowEnd(l, date_time, size);
  return l.str();
}

std::string SoundRow(const std::string& link, const std::string& name, const std::string& icon,
                     const std::string& type, const std::string& date_time,
                     const std::string& size) {
  Lines l;
  SoundRowStart(l, link, name);
  // The type is put straight before the suffix: "WAV" gives "WAV-Sounddatei<br>".
  l.L(SoundIcon(icon)).L(type + "-Sounddatei<br>");
  SoundRowEnd(l, date_time, size);
  return l.str();
}

std::string Footer() {
  // Escaped once, then used both in the mailto link and as its visible text. The version below is
  // a literal, so a change of the program's version has to be made here as well.
  const std::string address = HtmlText(kFeedbackAddress);
  Lines l;
  l.L("<br>")
      .L("<p style=\"font-size:12pt\">")
      .L("<HR noshade size=\"1\">")
      .L("<B>")
      .L("&nbsp;&nbsp;&nbsp;")
      .L("Diese Indexdatei wurde mit Tamblo Version 1.4.0 erstellt.")
      .L("<br>")
      .L("&nbsp;&nbsp;&nbsp;")
      .L(HtmlText(kMakerNotice))
      .L("&nbsp;")
      .L("-")
      .L("&nbsp;")
      .L("(eMail an den Autor von Tamblo")
      .L("&nbsp;")
      .L(":")
      .L("&nbsp;")
      .L("<a href=\"mailto:" + address + "?subject=Feedback zu Tamblo\">" + address + "</a>)")
      .L("</B>")
      .L("   <HR noshade size=\"1\">")
      .L("");
  return l.str();
}

// The backslashes are fixed and do not follow the host's separator.
std::string AutorunInf() { return "[autorun]\r\nopen=autorun\\shelexec.exe .\\Index.html\r\n"; }

}  // namespace expected
}  // namespace tamblo
