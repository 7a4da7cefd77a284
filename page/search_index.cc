#include "page/search_index.h"

#include <algorithm>
#include <utility>

#include "platform/error.h"
#include "platform/temporary.h"
#include "platform/text.h"

namespace tamblo {
namespace {

constexpr char kRecordEnd = '\x1e';
constexpr char kFieldEnd = '\x1f';

// A text inside a script's string literal. Separators and controls never appear raw in it,
// nor does anything that would end the literal or the line; a byte that is not UTF-8 is kept
// as a marked character, so that the page can name the file by its bytes.
void AppendIndexText(std::string& out, std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b >= 0x20 && b < 0x80) {
      if (b == '"' || b == '\\') out += '\\';
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t n = b < 0x20 ? 0 : DecodeUtf8(utf8, i, cp);
    if (b < 0x20 || n == 0) {
      out += '\x01';
      AppendUtf8(out, (b < 0x20 ? 0xE000u : 0xE100u) + b);
      ++i;
      continue;
    }
    if (cp == 0x2028 || cp == 0x2029) {
      // Line ends to older script engines.
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(utf8.data() + i, n);
    }
    i += n;
  }
}

void AppendQuoted(std::string& out, std::string_view utf8) {
  out += '"';
  AppendIndexText(out, utf8);
  out += '"';
}

void AppendBase36(std::string& out, uint64_t n) {
  char digits[16];
  size_t k = 0;
  do {
    const unsigned d = static_cast<unsigned>(n % 36);
    digits[k++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    n /= 36;
  } while (n != 0);
  while (k > 0) out += digits[--k];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The tags' fields in the order the search reads them; empty ones at the end are left out.
void AppendNames(std::string& out, const FileRow& row) {
  AppendIndexText(out, row.name);
  const std::string* fields[] = {&row.sound.artist, &row.sound.title, &row.sound.album};
  size_t last = 3;
  while (last > 0 && fields[last - 1]->empty()) --last;
  for (size_t k = 0; k < last; ++k) {
    out += kFieldEnd;
    AppendIndexText(out, *fields[k]);
  }
}

}  // namespace

std::string LastPathPart(const PathStyle& style, const std::string& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == style.separator) --end;
  const size_t start = path.rfind(style.separator, end == 0 ? 0 : end - 1);
  std::string name = path.substr(start == std::string::npos ? 0 : start + 1,
                                 end - (start == std::string::npos ? 0 : start + 1));
  if (name.empty()) name = path;
  return name;
}

SearchIndex::SearchIndex(const PathStyle& style, std::string root, LocalTimeOf local_time)
    : style_(style), root_(std::move(root)), local_time_(std::move(local_time)) {
  out_ += "var tambloIndex={v:1,root:";
  AppendQuoted(out_, LastPathPart(style_, root_));
  out_ += ",folders:[\n";
}

SearchRecords MakeSearchRecords(const Directory& dir, const LocalTimeOf& local_time) {
  SearchRecords out;
  out.path = dir.path;
  std::string& names = out.names;
  std::string& facts = out.facts;
  bool first = true;
  for (const FileRow& row : dir.rows) {
    if (!first) {
      names += kRecordEnd;
      facts += kRecordEnd;
    }
    first = false;
    AppendNames(names, row);
    if (row.facts) {
      AppendBase36(facts, row.facts->size);
      facts += kFieldEnd;
      const LocalTime t = local_time(row.facts->mtime);
      const int64_t minutes =
          (DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
               24 + t.hour) * 60 + t.minute;
      if (minutes >= 0) AppendBase36(facts, static_cast<uint64_t>(minutes));
    } else {
      facts += kFieldEnd;
    }
    const std::string& year = row.sound.year;
    const bool has_length = row.sound.duration_ms.has_value();
    if (!year.empty() || has_length) {
      facts += kFieldEnd;
      AppendIndexText(facts, year);
    }
    if (has_length) {
      facts += kFieldEnd;
      AppendBase36(facts, (*row.sound.duration_ms + 500) / 1000);
    }
  }
  return out;
}

void SearchIndex::Add(const Directory& dir) { Add(MakeSearchRecords(dir, local_time_)); }

void SearchIndex::Add(const SearchRecords& records) {
  // The folder's path below the root, its parts joined by "/".
  std::string below;
  if (records.path != root_) {
    const std::string head = WithTrailingSeparator(style_, root_);
    if (records.path.size() <= head.size() || records.path.compare(0, head.size(), head) != 0) {
      return;
    }
    below = records.path.substr(head.size());
    for (char& c : below) {
      if (c == style_.separator) c = '/';
    }
    while (!below.empty() && below.back() == '/') below.pop_back();
    if (below.empty()) return;
  }
  if (Find(below) != -1) return;  // entered twice: its files are there already

  // The nearest folder above it that is written already; with every page written, its parent.
  long parent = -1;
  std::string_view path = below;
  if (!below.empty()) {
    const std::string_view all = below;
    for (size_t cut = below.rfind('/'); cut != std::string::npos; cut = below.rfind('/', cut - 1)) {
      const long found = Find(all.substr(0, cut));
      if (found != -1) {
        parent = found;
        path = all.substr(cut + 1);
        break;
      }
      if (cut == 0) break;
    }
    if (parent == -1) parent = Find("");
  }

  out_ += '[';
  out_ += std::to_string(parent);
  out_ += ',';
  AppendQuoted(out_, path);
  out_ += ",\"";
  out_ += records.names;
  out_ += "\",\"";
  out_ += records.facts;
  out_ += "\"],\n";
  by_hash_.emplace(std::hash<std::string_view>()(below), static_cast<long>(folders_.size()));
  folders_.push_back(Folder{parent, std::string(path)});
}

long SearchIndex::Find(std::string_view below) const {
  const auto range = by_hash_.equal_range(std::hash<std::string_view>()(below));
  for (auto it = range.first; it != range.second; ++it) {
    if (Is(it->second, below)) return it->second;
  }
  return -1;
}

// Whether the folder written at `folder` has the path `below`: its PATH ends it, and the rest
// is its parent's path and a "/", up to a folder whose path is all there is (its parent is
// the chosen directory, or none was written).
bool SearchIndex::Is(long folder, std::string_view below) const {
  for (;;) {
    const Folder& f = folders_[static_cast<size_t>(folder)];
    if (below.size() < f.path.size() ||
        below.compare(below.size() - f.path.size(), f.path.size(), f.path) != 0) {
      return false;
    }
    below.remove_suffix(f.path.size());
    if (f.parent == -1 || folders_[static_cast<size_t>(f.parent)].path.empty()) {
      return below.empty();
    }
    if (below.empty() || below.back() != '/') return false;
    below.remove_suffix(1);
    folder = f.parent;
  }
}

void SearchIndex::Finish() { out_ += "]};\n"; }

SearchFiles::SearchFiles(Host& host, const std::string& root, PageLanguage lang)
    : host_(host),
      folder_(WithTrailingSeparator(host.style(), root) + kAssetFolder + host.style().separator),
      path_(folder_ + kSearchIndexName),
      root_name_(LastPathPart(host.style(), root)),
      lang_(lang),
      index_(host.style(), root, [&host](int64_t t) { return host.ToLocalTime(t); }) {
  // The walk does not enter the asset folder, so what a killed run left there is cleared here.
  const std::string folder = folder_.substr(0, folder_.size() - 1);
  DirListing listing;
  if (host_.ListDirectory(folder, listing)) {
    // Only the temporaries of the files this program writes there: a file of the user's that
    // merely looks like one stays.
    std::vector<std::string> ours = {kSearchPageName, kSearchScriptName, kSearchIndexName};
    for (const ModernAsset& asset : ModernAssets()) ours.push_back(asset.name);
    uint64_t process = 0;
    for (const DirEntry& e : listing.entries) {
      if (e.name.empty() || e.name[0] != '.' || !IsTemporaryOf(e.name, "", &process)) continue;
      for (const std::string& name : ours) host_.RemoveStaleTemporary(folder, e.name, name);
    }
  }
  older_ = host_.OpenToCompare(path_);
  if (older_) {
    try {
      older_size_ = older_->Facts().size;
    } catch (const RuntimeError&) {
      older_.reset();
    }
  }
  if (!older_) StartWriting();
}

SearchFiles::~SearchFiles() = default;

void SearchFiles::StartWriting() {
  std::unique_ptr<InputFile> older = std::move(older_);
  out_ = ConcerningPath(path_, [&] { return host_.Create(path_); });
  // What the older index shares with this one, copied from it.
  std::string piece;
  for (uint64_t at = 0; at < alike_;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(alike_ - at, 1 << 18));
    piece.resize(n);
    if (!older->ReadAt(at, n, &piece[0])) {
      RuntimeError e(kErrDeviceIo);
      e.NamePath(path_);
      throw e;
    }
    ConcerningPath(path_, [&] { out_->Write(piece); });
    at += n;
  }
}

void SearchFiles::Flush() {
  std::string& bytes = index_.bytes();
  try {
    if (older_ && !bytes.empty()) {
      std::string there(bytes.size(), '\0');
      if (alike_ + bytes.size() <= older_size_ && older_->ReadAt(alike_, bytes.size(), &there[0]) &&
          there == bytes) {
        alike_ += bytes.size();
        bytes.clear();
        return;
      }
      StartWriting();
    }
    ConcerningPath(path_, [&] { out_->Write(bytes); });
  } catch (...) {
    failed_ = true;  // given up unfinished: the new index never takes its name
    out_.reset();
    older_.reset();
    throw;
  }
  bytes.clear();
}

void SearchFiles::Add(const Directory& dir) {
  if (failed_) return;
  index_.Add(dir);
  // Written in large pieces, so the run does not hold the index of a large tree in memory.
  if (index_.bytes().size() >= (1u << 18)) Flush();
}

void SearchFiles::Add(const SearchRecords& records) {
  if (failed_) return;
  index_.Add(records);
  if (index_.bytes().size() >= (1u << 18)) Flush();
}

void SearchFiles::Finish() {
  if (failed_) return;
  index_.Finish();
  Flush();
  if (older_ && alike_ < older_size_) StartWriting();  // the older index is longer
  auto put = [&](const std::string& name, std::string_view bytes) {
    const std::string path = folder_ + name;
    ConcerningPath(path, [&] {
      // A file that holds these bytes already stays untouched.
      if (std::unique_ptr<InputFile> there = host_.OpenToCompare(path)) {
        std::string held(bytes.size(), '\0');
        try {
          if (there->Facts().size == bytes.size() &&
              (bytes.empty() || there->ReadAt(0, bytes.size(), &held[0])) && held == bytes) {
            return;
          }
        } catch (const RuntimeError&) {
        }
      }
      std::unique_ptr<OutputFile> file = host_.Create(path);
      file->Write(bytes);
      file->Close();
    });
  };
  // The script and the page first: an index that takes its name finds them in place.
  put(kSearchScriptName, SearchScript());
  put(kSearchPageName, SearchPage(root_name_, lang_));
  if (out_) {
    auto out = std::move(out_);
    ConcerningPath(path_, [&] { out->Close(); });
  }
  older_.reset();
}

}  // namespace tamblo
