// A test helper: prints the visible top-level windows with their controls, their texts,
// places and states, so that a test under Wine can read what the program shows.
//
//   wintext [--wait SECONDS] [--title TITLE] [--contains TEXT] [--gone]
//
// With --title it waits (up to --wait seconds, default 0) until a visible window with that
// title exists whose texts contain TEXT, or with --gone until none is left; it then prints
// what it found and exits 0, or exits 1 when the time ran out.
//
// Output, one line each, texts in double quotes with \r, \n, \" and \\ escaped:
//   window "TITLE" class "CLASS" screen L T R B client L T size W H [owner "TITLE"]
//     control ID "CLASS" "TEXT" at L T R B [checked] [disabled] [focus]   (client coordinates)
//       item N "TEXT" at L T R B [selected]   (rows of list boxes and combo boxes)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr,
                                      0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr,
                        nullptr);
  return s;
}

std::string Quoted(const std::wstring& text) {
  std::string out = "\"";
  for (char c : Utf8(text)) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::wstring TextOf(HWND h) {
  // WM_GETTEXT works across processes, GetWindowTextW only within one.
  const LRESULT len = ::SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
  std::wstring w(static_cast<size_t>(len) + 1, L'\0');
  ::SendMessageW(h, WM_GETTEXT, w.size(), reinterpret_cast<LPARAM>(&w[0]));
  w.resize(static_cast<size_t>(len));
  return w;
}

std::wstring ClassOf(HWND h) {
  wchar_t name[256] = {};
  ::GetClassNameW(h, name, 256);
  return name;
}

struct Found {
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectTop(HWND h, LPARAM lp) {
  if (::IsWindowVisible(h)) reinterpret_cast<Found*>(lp)->windows.push_back(h);
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND h, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
  return TRUE;
}

std::string Rect(const RECT& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
         " " + std::to_string(r.bottom);
}

// Every text of a window and its controls, for --contains.
std::wstring AllTexts(HWND top) {
  std::wstring all = TextOf(top);
  std::vector<HWND> children;
  ::EnumChildWindows(top, CollectChild, reinterpret_cast<LPARAM>(&children));
  for (HWND c : children) all += L"\n" + TextOf(c);
  return all;
}

void PrintItems(HWND c, const std::wstring& cls, HWND top) {
  const bool list = cls == L"ListBox";
  const UINT count_msg = list ? LB_GETCOUNT : CB_GETCOUNT;
  const UINT len_msg = list ? LB_GETTEXTLEN : CB_GETLBTEXTLEN;
  const UINT text_msg = list ? LB_GETTEXT : CB_GETLBTEXT;
  const LRESULT count = ::SendMessageW(c, count_msg, 0, 0);
  const LRESULT selected = ::SendMessageW(c, list ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT len = ::SendMessageW(c, len_msg, i, 0);
    std::wstring w(static_cast<size_t>(len > 0 ? len : 0) + 1, L'\0');
    ::SendMessageW(c, text_msg, i, reinterpret_cast<LPARAM>(&w[0]));
    w.resize(static_cast<size_t>(len > 0 ? len : 0));
    std::printf("    item %ld %s", static_cast<long>(i), Quoted(w).c_str());
    RECT r;
    if (list && ::SendMessageW(c, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)) != LB_ERR) {
      ::MapWindowPoints(c, top, reinterpret_cast<POINT*>(&r), 2);
      std::printf(" at %s", Rect(r).c_str());
    }
    if (i == selected) std::printf(" selected");
    std::printf("\n");
  }
}

void Print(HWND top) {
  RECT r;
  ::GetWindowRect(top, &r);
  POINT origin = {0, 0};
  ::ClientToScreen(top, &origin);
  RECT client;
  ::GetClientRect(top, &client);
  std::printf("window %s class %s screen %s client %ld %ld size %ld %ld",
              Quoted(TextOf(top)).c_str(), Quoted(ClassOf(top)).c_str(), Rect(r).c_str(),
              origin.x, origin.y, client.right, client.bottom);
  if (HWND owner = ::GetWindow(top, GW_OWNER)) std::printf(" owner %s", Quoted(TextOf(owner)).c_str());
  std::printf("\n");
  GUITHREADINFO gui = {};
  gui.cbSize = sizeof gui;
  ::GetGUIThreadInfo(::GetWindowThreadProcessId(top, nullptr), &gui);
  std::vector<HWND> children;
  ::EnumChildWindows(top, CollectChild, reinterpret_cast<LPARAM>(&children));
  for (HWND c : children) {
    if (::GetParent(c) != top) continue;  // the parts of a combo box are shown as its items
    const std::wstring cls = ClassOf(c);
    RECT cr;
    ::GetWindowRect(c, &cr);
    ::MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&cr), 2);
    std::printf("  control %ld %s %s at %s", static_cast<long>(::GetDlgCtrlID(c)),
                Quoted(cls).c_str(), Quoted(TextOf(c)).c_str(), Rect(cr).c_str());
    const LONG style = ::GetWindowLongW(c, GWL_STYLE);
    if (cls == L"Button" && ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX ||
                             (style & BS_TYPEMASK) == BS_CHECKBOX)) {
      if (::SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED) std::printf(" checked");
    }
    if (!::IsWindowEnabled(c)) std::printf(" disabled");
    if (!::IsWindowVisible(c)) std::printf(" hidden");
    if (gui.hwndFocus == c || ::IsChild(c, gui.hwndFocus)) std::printf(" focus");
    std::printf("\n");
    if (cls == L"ListBox" || cls == L"ComboBox") PrintItems(c, cls, top);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  double wait = 0;
  std::wstring title, contains;
  bool has_title = false, gone = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--wait" && i + 1 < argc) {
      wait = std::wcstod(argv[++i], nullptr);
    } else if (a == L"--title" && i + 1 < argc) {
      title = argv[++i];
      has_title = true;
    } else if (a == L"--contains" && i + 1 < argc) {
      contains = argv[++i];
    } else if (a == L"--gone") {
      gone = true;
    } else {
      std::fprintf(stderr, "wintext: unknown argument %s\n", Utf8(a).c_str());
      return 2;
    }
  }

  const DWORD start = ::GetTickCount();
  for (;;) {
    Found found;
    ::EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&found));
    bool matched = !has_title;
    for (HWND h : found.windows) {
      if (has_title && TextOf(h) == title && AllTexts(h).find(contains) != std::wstring::npos) {
        matched = true;
      }
    }
    if (gone) matched = !matched;
    const bool timed_out = (::GetTickCount() - start) / 1000.0 >= wait;
    if (matched || timed_out) {
      for (HWND h : found.windows) {
        if (!has_title || gone || TextOf(h) == title) Print(h);
      }
      std::fflush(stdout);
      return matched ? 0 : 1;
    }
    ::Sleep(200);
  }
}
