// What one run works with: the window state, the host, the user interface and the page.
#pragma once

#include <string>

#include "page/page_file.h"
#include "platform/host.h"
#include "run/state.h"

namespace tamblo {

struct Context {
  Context(WindowState& s, Host& h, Ui& u)
      : state(s), host(h), ui(u), page(h), style(h.style()) {}

  WindowState& state;
  Host& host;
  Ui& ui;
  PageFile page;
  PathStyle style;
  std::string thousands_separator;  ///< read once per run
};

}  // namespace tamblo
