// What one run works with: the window state, the host, the user interface and the page.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "page/modern_page.h"
#include "page/page.h"
#include "page/search_index.h"
#include "platform/host.h"
#include "run/run.h"
#include "run/walk.h"

namespace tamblo {

struct Context {
  Context(WindowState& s, Host& h, Ui& u, PageInput in)
      : state(s), host(h), ui(u), style(h.style()), page(h, std::move(in)) {}

  WindowState& state;
  Host& host;
  Ui& ui;
  PathStyle style;
  Page page;
  bool id3v2 = false;  ///< ID3v2 tags where there is no ID3v1 tag; set per run
  ModernPageInput modern;     ///< what the modern pages of the run share; set per run
  std::string modern_buffer;  ///< a modern page being rendered, kept from page to page
  /// The search of a whole-tree modern run, told of each page written; set per run.
  SearchFiles* search = nullptr;
};

/// The run's own files, which no page lists: "Index.html", "shelexec.exe", "Autorun.inf",
/// in any case.
bool IsRunFile(const std::string& name);

/// The file section of the page being written. `listing` is the directory's listing when the
/// run has it already (its file names are taken over); without it the directory is listed
/// here.
void Write_File(Context& ctx, const std::string& Pfad, const std::string& Verzeichnis,
                Listing* listing = nullptr);

/// Write_File without its handler: what fails leaves it as it came.
/// `sorted`, when given, is called once DateiListe holds the sorted names.
void WriteFileSection(Context& ctx, const std::string& Pfad, const std::string& Verzeichnis,
                      Listing* listing, const std::function<void()>& sorted = nullptr);

/// Runs `body` under Write_File's handler: an error gives up the page being written (an older
/// one stays), shows the file section's message and ends the program (ProgramEnd).
void InFileSection(Context& ctx, const std::function<void()>& body);

}  // namespace tamblo
