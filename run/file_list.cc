#include <algorithm>
#include <deque>
#include <functional>
#include <new>
#include <string_view>
#include <utility>

#include "page/page.h"
#include "platform/error.h"
#include "platform/path.h"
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
// The MP3 rows whose tags the older page's note holds for the very file there: each is looked
// at once (its facts, one request, in place of opening and reading it), and then its facts
// and tags are set.
class NotedRows {
 public:
  NotedRows(Context& ctx, const std::string& dir, std::vector<FileRow>& rows)
      : ctx_(ctx), dir_(dir), rows_(rows) {
    const std::string page = JoinPath(ctx.style, dir, "Index.html");
    if (!ctx.older_note.empty() && ctx.older_note_page == page) note_ = &ctx.older_note;
  }
  /// Whether row `i`, an MP3 row, was set from the note.
  bool Noted(size_t i) {
    if (!note_) return false;
    if (state_.empty()) state_.assign(rows_.size(), kUnknown);
    if (state_[i] == kUnknown) state_[i] = Look(i) ? kNoted : kRead;
    return state_[i] == kNoted;
  }

 private:
  enum State : char { kUnknown, kNoted, kRead };
  bool Look(size_t i) {
    FileRow& row = rows_[i];
    const NotedTags* noted = note_->Find(row.name);
    if (!noted) return false;
    FileFacts facts;
    try {
      JoinPathInto(path_, ctx_.style, dir_, row.name);
      facts = ctx_.host.Facts(path_);
    } catch (const RuntimeError&) {
      return false;  // read as without a note, which meets the error again at its row
    }
    if (!facts.SameFileAs(noted->facts)) return false;
    row.facts = facts;
    row.sound.title = noted->title;
    row.sound.artist = noted->artist;
    row.sound.album = noted->album;
    row.sound.year = noted->year;
    return true;
  }

  Context& ctx_;
  const std::string& dir_;
  std::vector<FileRow>& rows_;
  const TagNote* note_ = nullptr;
  std::vector<State> state_;
  std::string path_;  // a row's path, made in the same room for every row
};

class TagsAhead {
 public:
  TagsAhead(Context& ctx, const std::string& dir, const std::vector<FileRow>& rows,
            NotedRows& noted)
      : ctx_(ctx), dir_(dir), rows_(rows), noted_(noted) {}

  /// The file of row `i`, an MP3 row; rows are taken in their order.
  OpenedMp3 Take(size_t i) {
    next_ = std::max(next_, i);
    while (ahead_.size() < kAhead && next_ < rows_.size()) {
      const size_t k = next_++;
      if (rows_[k].kind != FileKind::kMp3 || noted_.Noted(k)) continue;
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
    const std::string& path = Path(i);
    return ConcerningPath(path, [&] { return OpenMp3(ctx_.host, path); });
  }

 private:
  static constexpr size_t kAhead = 16;
  const std::string& Path(size_t i) {
    JoinPathInto(path_, ctx_.style, dir_, rows_[i].name);
    return path_;
  }

  Context& ctx_;
  const std::string& dir_;
  const std::vector<FileRow>& rows_;
  NotedRows& noted_;
  std::deque<std::pair<size_t, OpenedMp3>> ahead_;
  std::string path_;  // a row's path, made in the same room for every row
  size_t next_ = 0;  // the first row not yet looked at for opening ahead
};

// What the page raises at `row` for the error being handled.
GatherError GatherErrorAt(size_t row) {
  GatherError error;
  error.row = row;
  error.raised = std::current_exception();
  try {
    throw;
  } catch (const RuntimeError& e) {
    error.number = e.number();
    error.path = e.path();
  } catch (const std::bad_alloc&) {
    error.number = kErrOutOfMemory;
  } catch (...) {
  }
  return error;
}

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

ClassicDirectory::ClassicDirectory(Context& ctx, const std::string& d, Listing& listing,
                                   const std::vector<std::string>& subfolders)
    : ctx_(ctx) {
  dir_.path = d;
  dir_.shown_path = DrivelessPath(ctx.style, d);
  dir_.listed = listing.ok;
  dir_.subfolders.reserve(subfolders.size());
  for (const std::string& path : subfolders) {
    Subfolder folder;
    folder.name = path.substr(path.rfind(ctx.style.separator) + 1);
    folder.path = path;
    dir_.subfolders.push_back(std::move(folder));
  }
  std::vector<std::string> names;
  for (std::string& name : listing.files) {
    if (!IsRunFile(name)) names.push_back(std::move(name));
  }
  listing.files.clear();
  // Through a lambda, so that the comparison is inlined rather than called by pointer.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return FileNameLess(a, b); });
  dir_.rows.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    FileRow& row = dir_.rows[i];
    row.name = std::move(names[i]);
    row.kind = KindOf(row.name);
  }
}

const Directory& ClassicDirectory::Read() {
  if (read_) return dir_;
  read_ = true;
  Context& ctx = ctx_;
  const std::string& d = dir_.path;
  NotedRows noted(ctx, d, dir_.rows);
  TagsAhead tags(ctx, d, dir_.rows, noted);
  const bool sound_only = ctx.options.sound_only;
  const bool id3v2 = ctx.options.id3v2;
  std::string path;  // each row's, in the same room
  // What this page's note keeps: the tags of every MP3 file read whole, or taken from the
  // older note, with the facts of the file they were read from.
  TagNoteWriter note;
  note.Begin(id3v2);
  auto facts = [&](const FileRow& row) {
    JoinPathInto(path, ctx.style, d, row.name);
    return ConcerningPath(path, [&] { return ctx.host.Facts(path); });
  };
  for (size_t i = 0; i < dir_.rows.size(); ++i) {
    FileRow& row = dir_.rows[i];
    try {
      if (row.kind == FileKind::kMp3) {
        SoundInfo& s = row.sound;
        bool whole = true;
        if (!noted.Noted(i)) {
          row.facts = ReadMp3Tag(tags.Take(i), s.title, s.artist, s.album, s.year, id3v2, &whole);
        }
        if (!row.facts) {
          row.facts = facts(row);
        } else if (whole) {
          note.Add(row.name, *row.facts, s.title, s.artist, s.album, s.year);
        }
      } else if (row.kind != FileKind::kOther || !sound_only) {
        row.facts = facts(row);
      }
    } catch (...) {
      dir_.error = GatherErrorAt(i);
      break;
    }
  }
  note_ = note.Finish();
  return dir_;
}

}  // namespace tamblo
