// The pieces of an index page as the page layout gives them, written out independently of the
// page writer so that a slip on either side shows in a byte-for-byte comparison. Every
// argument is already in page bytes (windows-1252, with its character references); every
// piece ends with CR LF.
#pragma once

#include <string>
#include <vector>

namespace tamblo {
namespace expected {

/// The 28 lines of the head.
std::string Head(const std::string& heading, const std::string& background);

struct DirLink {
  std::string link;   ///< the address of the subdirectory's page
  std::string shown;  ///< the path shown as the link text
};
/// The subdirectory section; empty for no links, as the section is then not written.
std::string Subdirs(const std::vector<DirLink>& links, const std::string& folder_icon);

/// The four lines that open the file section.
std::string Banner();

std::string TableOpen();
std::string TableClose();

/// The row of an ordinary file.
std::string PlainRow(const std::string& link, const std::string& name,
                     const std::string& date_time, const std::string& size);

/// The tag fields shown in an MP3 row; a field that is empty or blank is not shown.
struct Tag {
  std::string title, artist, album, year;
};
std::string Mp3Row(const std::string& link, const std::string& name, const std::string& icon,
                   const Tag& tag, const std::string& date_time, const std::string& size);
std::string PlaylistRow(const std::string& link, const std::string& name,
                        const std::string& icon, const std::string& date_time,
                        const std::string& size);
/// A WAV or MID row; `type` is the kind shown ("WAV").
std::string SoundRow(const std::string& link, const std::string& name, const std::string& icon,
                     const std::string& type, const std::string& date_time,
                     const std::string& size);

/// The 20 lines of the footer, version 1.4.0.
std::string Footer();

/// The two lines of "Autorun.inf".
std::string AutorunInf();

}  // namespace expected
}  // namespace tamblo
