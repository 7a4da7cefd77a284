#include "cli/program_dir.h"

#include "autorun/autorun.h"

namespace tamblo {
namespace {

// The launcher is not built everywhere, so the pictures alone mark a folder of support files.
bool HoldsPictures(Host& host, const std::string& folder) {
  for (const char* name : kSupportFiles) {
    if (std::string(name) == "shelexec.exe") continue;
    if (!PlainFileExists(host, folder + name)) return false;
  }
  return true;
}

// "/usr/bin/" gives "/usr/share/tamblo/"; a root stands for its own parent.
std::string SharedFolder(const PathStyle& style, const std::string& own) {
  const char sep = style.separator;
  std::string parent = own;
  if (parent.size() > 1 && parent.back() == sep) parent.pop_back();
  const size_t cut = parent.find_last_of(sep);
  parent = cut == std::string::npos ? own : parent.substr(0, cut + 1);
  return parent + "share" + sep + "tamblo" + sep;
}

}  // namespace

std::string ProgramDirectory(Host& host, const std::string& option, const std::string& setting) {
  const PathStyle style = host.style();
  // A relative folder would make relative picture addresses, which a page in another
  // directory resolves against itself.
  const std::string& given = option.empty() ? setting : option;
  if (!given.empty()) return WithTrailingSeparator(style, host.AbsolutePath(given));
  const std::string own = host.ProgramFolder();
  if (HoldsPictures(host, own)) return own;
  const std::string shared = SharedFolder(style, own);
  return HoldsPictures(host, shared) ? shared : own;
}

std::vector<std::string> MissingSupportFiles(Host& host, const std::string& folder,
                                             bool launcher) {
  std::vector<std::string> missing;
  for (const char* name : kSupportFiles) {
    if (!launcher && std::string(name) == "shelexec.exe") continue;
    // Hidden or not, as the copy takes it.
    const uint32_t a = host.Attributes(folder + name);
    if (a == kInvalidAttributes || (a & kAttrDirectory)) missing.push_back(name);
  }
  return missing;
}

}  // namespace tamblo
