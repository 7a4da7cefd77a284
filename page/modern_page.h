// The modern page style: an HTML5 page in UTF-8 of a gathered directory, every address relative
// to the page, with its stylesheet, script and pictures in one asset folder at the chosen
// directory's root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "page/directory.h"
#include "platform/host.h"
#include "platform/path.h"

namespace tamblo {

/// The language of the modern page's labels.
enum class PageLanguage { kGerman, kEnglish };

/// The asset folder at the chosen directory's root: it is no folder of the collection.
inline constexpr char kAssetFolder[] = "_tamblo";

/// The most entries of a page's breadcrumb. A page deeper down shows the chosen directory, an
/// ellipsis that leads to the nearest folder left out, and the folders just above it.
inline constexpr size_t kCrumbsAtMost = 12;

/// A sound kind of the modern page, by the ending of a file's name in any case.
struct SoundKind {
  const char* ending;   ///< lower case, with its dot
  const char* picture;  ///< its picture in the asset folder
  bool playable;        ///< browsers play it in an <audio> element
  bool mp3;             ///< MP3: a file that cannot be read is an error, as on the classic page
};

/// The sound kinds of the modern page.
extern const SoundKind kModernSoundKinds[15];

/// The sound kind of `name`; nullptr for any other file.
const SoundKind* ModernSoundKind(std::string_view name);

/// The order of names in a file manager: runs of digits by their value, case and accents
/// folded ("Track 2" before "Track 10", "Sänger" before "Straßenmusik"); names that fold alike
/// by their bytes, so that the order is total.
bool NaturalLess(const std::string& a, const std::string& b);
/// The key that NaturalLess compares first: keys compare as bytes.
std::string NaturalKey(std::string_view name);

/// A size as people read it: "512 B", "4.2 MB" ("4,2 MB" in German), units of 1000.
std::string HumanSize(uint64_t size, PageLanguage lang);
void AppendHumanSize(std::string& out, uint64_t size, PageLanguage lang);

/// What the modern pages of a run share.
struct ModernPageInput {
  PathStyle style = PathStyle::Posix();
  std::string root;  ///< the chosen directory: every page's way up leads to it
  PageLanguage lang = PageLanguage::kGerman;
  /// A whole-tree run: every page's header links to the search page of the asset folder.
  bool search = false;
  /// Local time of a file's time of last change; UTC by default.
  std::function<LocalTime(int64_t)> local_time;
};

/// The page of `dir` (a directory at or below `in.root`), appended to `out`.
void RenderModernPage(const Directory& dir, const ModernPageInput& in, std::string& out);

/// A file of the asset folder.
struct ModernAsset {
  std::string name;
  std::string bytes;
};

/// The files of the asset folder: stylesheet, script and pictures.
const std::vector<ModernAsset>& ModernAssets();

/// Writes the asset folder into `root`, each file the safe way of the host (a file that
/// would not change is left as it is). Throws RuntimeError naming the path concerned; a link
/// or a file in place of the folder is refused (75), as the pages would lead through it.
void WriteModernAssets(Host& host, const std::string& root);

}  // namespace tamblo
