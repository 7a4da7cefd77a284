#include "page/own_page.h"

#include <algorithm>

#include "page/page_file.h"
#include "platform/error.h"

namespace tamblo {
namespace {

// The head's lines up to the maker's name, and from the end of that line to the title's end.
// The maker's name is the one text of these lines that a version may change.
constexpr std::string_view kBeforeMaker =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 FINAL//EN\">\r\n"
    "\r\n"
    "<HTML>\r\n"
    "\r\n"
    "<HEAD>\r\n"
    "   <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">\r\n"
    "   <META name=\"author\" content=&copy;\"";
constexpr std::string_view kAfterMaker =
    "\">\r\n"
    "   <TITLE>\r\n"
    "      Verzeichnisse in HTML-Dateien umwandeln\r\n"
    "   </TITLE>\r\n";
// The modern page's head up to its generator, around the two letters of its language.
constexpr std::string_view kModernBeforeLang = "<!DOCTYPE html>\n<html lang=\"";
constexpr std::string_view kModernAfterLang =
    "\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"generator\" content=\"Tamblo\">\n";
// A maker's name is short; a line that runs on this far is not the head's.
constexpr size_t kMakerRoom = 200;

// `text` is `model`, or the start of it when `text` is shorter.
bool StartsLike(std::string_view text, std::string_view model) {
  const size_t n = std::min(text.size(), model.size());
  return text.substr(0, n) == model.substr(0, n);
}

}  // namespace

namespace {

// `start` begins as a modern page, or is the start of one.
bool BeginsAsModernPage(std::string_view start) {
  if (!StartsLike(start, kModernBeforeLang)) return false;
  if (start.size() <= kModernBeforeLang.size()) return true;
  const std::string_view rest = start.substr(kModernBeforeLang.size());
  for (size_t i = 0; i < 2 && i < rest.size(); ++i) {
    if (rest[i] < 'a' || rest[i] > 'z') return false;
  }
  return rest.size() <= 2 || StartsLike(rest.substr(2), kModernAfterLang);
}

}  // namespace

bool BeginsAsOwnPage(std::string_view start) {
  if (BeginsAsModernPage(start)) return true;
  // A page cut short within its head (or an empty file) still begins as one.
  if (!StartsLike(start, kBeforeMaker)) return false;
  if (start.size() <= kBeforeMaker.size()) return true;
  const std::string_view rest = start.substr(kBeforeMaker.size());
  const size_t quote = rest.find('"');  // the name is escaped: its end is the first quote
  if (quote == std::string_view::npos) {
    return rest.size() <= kMakerRoom && rest.find_first_of("\r\n") == std::string_view::npos;
  }
  const std::string_view maker = rest.substr(0, quote);
  return quote <= kMakerRoom && maker.find_first_of("\r\n") == std::string_view::npos &&
         StartsLike(rest.substr(quote), kAfterMaker);
}

bool IsForeignPage(Host& host, const std::string& path, const uint32_t* listed,
                   std::unique_ptr<InputFile>* to_compare, uint64_t* size) {
  if (to_compare) to_compare->reset();
  // A link is replaced as a name: what it leads to is not read, let alone written.
  const uint32_t a = listed ? *listed : host.Attributes(path);
  if (a == kInvalidAttributes || (a & (kAttrDirectory | kAttrReparsePoint))) return false;
  if (!listed && host.IsLink(path)) return false;
  const size_t want = kBeforeMaker.size() + kMakerRoom + kAfterMaker.size();
  auto begins_as_own = [&](InputFile& in, uint64_t whole) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(whole, want));
    std::string start(count, '\0');
    return (count == 0 || in.ReadAt(0, count, &start[0])) && BeginsAsOwnPage(start);
  };
  if (to_compare) {
    // All of it is asked for now: on a share one request brings the head and the rest. Where
    // it cannot be opened so, it is asked for again below, where its error decides.
    uint64_t whole = 0;
    std::unique_ptr<InputFile> in = PageFile::OpenOlder(host, path, whole);
    if (in) {
      if (!begins_as_own(*in, whole)) return true;
      if (size) *size = whole;
      *to_compare = std::move(in);
      return false;
    }
  }
  try {
    const std::unique_ptr<InputFile> in = host.OpenRead(path);
    return !begins_as_own(*in, in->Facts().size);
  } catch (const RuntimeError& e) {
    // Whose a file is that may not be read cannot be told: it stays. What is not a plain file
    // (a pipe, a device), or is gone, is replaced as a name. A file in use is no one's page
    // either: writing it fails, and says that it is in use.
    return e.number() == kErrPermissionDenied && !e.in_use();
  }
}

}  // namespace tamblo
