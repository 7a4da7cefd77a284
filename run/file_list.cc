#include <algorithm>
#include <deque>
#include <functional>
#include <new>
#include <string_view>
#include <utility>

#include "page/page.h"
#include "platform/error.h"
#include "platform/text.h"
#include "run/context.h"
#include "tags/id3v1.h"

namespace tamblo {

bool IsRunFile(const std::string& name) {
  return EqualsLowerAscii(name, "index.html") || EqualsLowerAscii(name, "shelexec.exe") ||
         EqualsLowerAscii(name, "autorun.inf");
}

namespace {

// The MP3 files of the next rows, opened a few rows ahead with their tags asked for, so that
// a disk that has to fetch a tag does so while the rows before it are made. A file that cannot
// be opened ahead is opened again at its own row, which reports the error there as before.
class TagsAhead {
 public:
  TagsAhead(Context& ctx, const std::string& dir, const std::vector<std::string>& names)
      : ctx_(ctx), dir_(dir), names_(names) {}

  /// The file of row `i`, an MP3 row; rows are taken in their order.
  OpenedMp3 Take(size_t i) {
    next_ = std::max(next_, i);
    while (ahead_.size() < kAhead && next_ < names_.size()) {
      const size_t k = next_++;
      if (KindOf(names_[k]) != FileKind::kMp3) continue;
      try {
        ahead_.emplace_back(k, OpenMp3(ctx_.host, Path(k)));
      } catch (const RuntimeError&) {
      }
    }
    if (ctx_.options.id3v2) {
      // The files some rows ahead: their ID3v1 tags, asked for when they were opened, are
      // read now, and the start of each one without such a tag is asked for in turn.
      for (size_t k = 0; k < ahead_.size() && k < kAhead / 2; ++k) {
        AskForStart(ahead_[k].second);
      }
    }
    if (!ahead_.empty() && ahead_.front().first == i) {
      OpenedMp3 opened = std::move(ahead_.front().second);
      ahead_.pop_front();
      return opened;
    }
    const std::string path = Path(i);
    return ConcerningPath(path, [&] { return OpenMp3(ctx_.host, path); });
  }

 private:
  static constexpr size_t kAhead = 16;
  std::string Path(size_t i) const { return JoinPath(ctx_.style, dir_, names_[i]); }

  Context& ctx_;
  const std::string& dir_;
  const std::vector<std::string>& names_;
  std::deque<std::pair<size_t, OpenedMp3>> ahead_;
  size_t next_ = 0;  // the first row not yet looked at for opening ahead
};

std::string FailureMessage(const RuntimeError& e, const std::string& index_file) {
  if (e.number() == kErrFileAlreadyOpen) {
    return "Fehlercode 55 (Write_File)\r\rDie Indexdatei \r\r" + index_file +
           "\r\rist schon ge\xC3\xB6" "ffnet und kann nicht geschrieben werden.\r"
           "Das Programm wird abgebrochen !";
  }
  return "Fehlercode " + std::to_string(e.number()) + " (Button_Convert)";
}

// The file section's handler: the page being written is given up (an older one stays), the
// message shown, and the program ends. Under the command line's policies the error leaves
// instead, naming the page when it names nothing closer.
[[noreturn]] void EndWithMessage(Context& ctx, const std::string& index_file, RuntimeError& e) {
  ctx.page.file.Abandon();
  if (ctx.options.errors != ErrorPolicy::kShowAndEnd) {
    e.NamePath(index_file);
    throw e;
  }
  ctx.ui.MessageBox(FailureMessage(e, index_file), "Tamblo", Ui::kStop);
  throw ProgramEnd{1};
}

}  // namespace

void InFileSection(Context& ctx, const std::string& index_file,
                   const std::function<void()>& body) {
  try {
    body();
  } catch (RuntimeError& e) {
    EndWithMessage(ctx, index_file, e);
  } catch (const std::bad_alloc&) {
    RuntimeError e(kErrOutOfMemory);
    EndWithMessage(ctx, index_file, e);
  }
}

void WriteFileSection(Context& ctx, const std::string& link_path, const std::string& dir,
                      Listing& listing, std::vector<std::string>& names,
                      const std::function<void()>& sorted) {
  names.clear();
  Page& page = ctx.page;
  WriteHTML_FileBanner(page);

  for (std::string& name : listing.files) {
    if (!IsRunFile(name)) names.push_back(std::move(name));
  }
  listing.files.clear();
  // Through a lambda, so that the comparison is inlined rather than called by pointer.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return FileNameLess(a, b); });
  if (sorted) sorted();

  if (!names.empty()) {
    WriteHTML_Table(page, 1);
    std::string title, artist, album, year;
    TagsAhead tags(ctx, dir, names);
    const bool sound_only = ctx.options.sound_only;
    size_t& rows = ctx.result.files;
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      switch (KindOf(name)) {
        case FileKind::kMp3: {
          const std::optional<FileFacts> facts =
              ReadMp3Tag(tags.Take(i), title, artist, album, year, ctx.options.id3v2);
          WriteHTML_File_MP3(page, dir, link_path, name, title, artist, album, year,
                             facts ? &*facts : nullptr);
          ++rows;
          break;
        }
        case FileKind::kPlaylist:
        case FileKind::kSound:
          WriteHTML_File_MP3(page, dir, link_path, name, title, artist, album, year);
          ++rows;
          break;
        case FileKind::kOther:
          if (!sound_only) {
            WriteHTML_File(page, dir, link_path, name);
            ++rows;
          }
          break;
      }
    }
    WriteHTML_Table(page, 2);
  }
  page.file.Flush();
}

}  // namespace tamblo
