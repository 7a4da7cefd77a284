// The search over a whole tree of modern pages: an index of every listed file, built from the
// gathered directories in the order the run writes their pages, and the page and script that
// search it. All three live in the asset folder at the chosen directory's root.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "page/directory.h"
#include "page/modern_page.h"
#include "platform/host.h"

namespace tamblo {

inline constexpr char kSearchPageName[] = "search.html";
inline constexpr char kSearchScriptName[] = "search.js";
inline constexpr char kSearchIndexName[] = "search-index.js";

/// The bytes of `_tamblo/search-index.js`: a script that sets `tambloIndex` to
///
///   {v:1, root:"NAME", folders:[[PARENT, "PATH", "NAMES", "FACTS"], ...]}
///
/// Each folder is written once, with the files of its table in their order. PARENT is the
/// position of an earlier folder, or -1 for the chosen directory; PATH is the folder's path
/// below it, its parts joined by "/" (one part where the parent's page was written; the chosen
/// directory itself has PARENT -1 and PATH ""). NAMES holds one record per file, records
/// separated by U+001E, fields by U+001F: name, artist, title, album, trailing empty fields
/// left out: what the search looks in. FACTS, in the same order and form: size and local time
/// of last change in minutes since 1970-01-01 00:00 (both base 36, empty when unknown), year,
/// length in seconds.
///
/// Inside every text, a character below U+0020 is written as U+0001 followed by U+E000 plus
/// its number and a byte that is not UTF-8 as U+0001 followed by U+E100 plus the byte, so that
/// the separators stand alone and every name is kept to the byte (its address is then made
/// from the bytes).
///
/// The same directories in the same order give the same bytes, whatever thread gathered them.
using LocalTimeOf = std::function<LocalTime(int64_t mtime)>;

/// The NAMES and FACTS of one directory's files: the bulk of the index, made on any thread
/// (where the directory was gathered), so that the run's own thread only puts them in order.
struct SearchRecords {
  std::string path;  ///< the directory's full path
  std::string names, facts;
};
SearchRecords MakeSearchRecords(const Directory& dir, const LocalTimeOf& local_time);

class SearchIndex {
 public:
  /// `root`: the chosen directory, as the gathered directories' paths begin.
  SearchIndex(const PathStyle& style, std::string root, LocalTimeOf local_time);

  /// One directory, after those before it in the run's order. A directory below the chosen
  /// one that does not lie inside it is not indexed.
  void Add(const Directory& dir);
  void Add(const SearchRecords& records);
  /// Ends the index; nothing may be added after it.
  void Finish();

  /// The bytes made so far and not yet taken.
  std::string& bytes() { return out_; }

 private:
  PathStyle style_;
  std::string root_;
  LocalTimeOf local_time_;
  std::string out_;
  // Folders already written, to name parents: each as the index has it, its parent and its
  // PATH, and found by the hash of its path below the root ("" for the root), so that a tree
  // thousands of folders deep costs each name once, not each full path.
  struct Folder {
    long parent;
    std::string path;
  };
  long Find(std::string_view below) const;
  bool Is(long folder, std::string_view below) const;
  std::vector<Folder> folders_;
  std::unordered_multimap<size_t, long> by_hash_;
};

/// A whole-tree modern run's search: the index is written while the run goes, beside its
/// final name, and takes that name with the search page and its script beside it when Finish
/// is called. Dropped without Finish (an error ended the run), it leaves the files of an
/// earlier run as they were. As pages, a file that would get the bytes it holds is left as it
/// is: the index is compared piece by piece with the older one, and written from where it
/// first differs on.
class SearchFiles {
 public:
  /// `root`: the chosen directory, whose asset folder exists; `lang`: the page's labels.
  /// Temporaries that a killed run left in the asset folder are cleared away.
  SearchFiles(Host& host, const std::string& root, PageLanguage lang);
  ~SearchFiles();
  SearchFiles(const SearchFiles&) = delete;
  SearchFiles& operator=(const SearchFiles&) = delete;

  /// A directory whose page the run has written, in the run's order. Throws RuntimeError;
  /// after a failed write the older index stays, and what follows is not written.
  void Add(const Directory& dir);
  void Add(const SearchRecords& records);
  /// Puts the index, the page and the script in place. Throws RuntimeError.
  void Finish();

 private:
  void Flush();
  // Comparing no more: the new index made, with the bytes it shares with the older one.
  void StartWriting();
  Host& host_;
  std::string folder_;  // the asset folder, ending in the separator
  std::string path_;    // the index's
  std::string root_name_;
  PageLanguage lang_;
  SearchIndex index_;
  std::unique_ptr<InputFile> older_;  // while the index is the older one so far
  uint64_t older_size_ = 0, alike_ = 0;
  std::unique_ptr<OutputFile> out_;
  bool failed_ = false;  // a write failed: the older index stays, nothing more is written
};

/// The search page: HTML5 in UTF-8, its labels in `lang`; `root_name` is the chosen
/// directory's name, shown in its title.
std::string SearchPage(std::string_view root_name, PageLanguage lang);

/// The script of the search page.
std::string_view SearchScript();

/// The last part of a path: its name ("Musik" of "/home/anna/Musik"; the drive of a root).
std::string LastPathPart(const PathStyle& style, const std::string& path);

}  // namespace tamblo
