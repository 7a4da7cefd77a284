#include "app/win32/main_window.h"

#include <process.h>

#include <cctype>
#include <cwctype>
#include <utility>

#include "platform/error.h"
#include "platform/win32/errors.h"
#include "platform/win32/utf.h"
#include "run/run.h"

namespace tamblo {

namespace {

const wchar_t kClassName[] = L"Tamblo_Form1";
const wchar_t kCaption[] = L"Directory to HTML";

// Private messages from the run's thread to the window's.
enum : UINT {
  kMsgRunMessage = WM_APP + 1,  // lParam: a RunMessage; sent, so the run waits for the box
  kMsgRunEnded,                 // posted as the run's thread's last act
};
struct RunMessage {
  const std::string& text;
  const std::string& title;
  int style;
};

// The caption follows the run's count of pages at this interval, in milliseconds.
const UINT_PTR kProgressTimer = 1;
const UINT kProgressInterval = 200;
// After a run the caption says what it did for this long, then is the window's own again.
const UINT_PTR kRunDoneTimer = 2;
const UINT kRunDoneShown = 5000;
const COLORREF kGrey = RGB(192, 192, 192);

enum ControlId {
  kIdEnd = 100,
  kIdConvert,
  kIdDrive,
  kIdDir,
  kIdSubdir,
  kIdFormat,
  kIdAutorun,
  kIdInfo,
  kIdFrame,
};

enum class Font { kDefault, kBig, kInfo };

std::wstring PagesWritten(size_t pages) {
  return std::to_wstring(pages) + (pages == 1 ? L" Seite geschrieben" : L" Seiten geschrieben");
}

// The controls in their tab order, which is also their order of creation, so the dialog
// manager's Tab follows it. The frame comes last: it is at the bottom of the Z-order, below
// the subfolders' box, which lies over it. Places are in twips relative to the window's client area;
// the frame's own controls are at the frame's corner (108, 144) plus their place in it.
struct ControlSpec {
  int id;
  const wchar_t* window_class;
  const wchar_t* caption;
  DWORD style;
  long left, top, width, height;
  Font font;
};

const ControlSpec kControls[] = {
    {kIdEnd, L"BUTTON", L"Ende", BS_PUSHBUTTON | WS_TABSTOP, 4284, 2592, 3828, 444, Font::kBig},
    {kIdConvert, L"BUTTON", L"HTML erstellen", BS_PUSHBUTTON | WS_TABSTOP, 108, 2592, 3828, 444,
     Font::kBig},
    {kIdDrive, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 108 + 144, 144 + 216,
     3792, 288, Font::kDefault},
    {kIdDir, L"LISTBOX", L"",
     LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL |
         WS_BORDER | WS_TABSTOP,
     108 + 4068, 144 + 216, 3828, 1968, Font::kDefault},
    {kIdSubdir, L"BUTTON", L"Unterverzeichnisse mit einlesen", BS_AUTOCHECKBOX | WS_TABSTOP, 288,
     1188, 3360, 264, Font::kDefault},
    {kIdFormat, L"BUTTON", L"nur Sounddateien (MP3, M3U, WAV, MID)", BS_AUTOCHECKBOX | WS_TABSTOP,
     108 + 180, 144 + 1332, 3396, 192, Font::kDefault},
    {kIdAutorun, L"BUTTON", L"AUTORUN.INF und Bildverzeichnis erstellen",
     BS_AUTOCHECKBOX | WS_TABSTOP, 108 + 180, 144 + 1620, 3864, 192, Font::kDefault},
    {kIdInfo, L"BUTTON", L"?", BS_PUSHBUTTON | WS_TABSTOP, 3960, 2592, 300, 444, Font::kInfo},
    {kIdFrame, L"BUTTON", L"Verzeichnisauswahl", BS_GROUPBOX, 108, 144, 8004, 2316,
     Font::kDefault},
};

// The window's client size and its place before start-up centres it, in twips.
const long kClientWidth = 8268, kClientHeight = 3156;
const long kStoredLeft = 1308, kStoredTop = 2316;
// No WS_CLIPCHILDREN: the frame is a group box, which leaves its inside to the window.
const DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

HFONT MakeFont(int tenths_of_points, int dpi_y, bool bold) {
  return ::CreateFontW(-::MulDiv(tenths_of_points, dpi_y, 720), 0, 0, 0,
                       bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
}

// A small folder in the list: open folders lie on the way to the open directory.
void DrawFolder(HDC dc, int x, int y, int size, bool open) {
  HBRUSH fill = ::CreateSolidBrush(open ? RGB(255, 255, 128) : RGB(192, 192, 0));
  HGDIOBJ old_brush = ::SelectObject(dc, fill);
  HGDIOBJ old_pen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
  const int tab = size / 3;
  ::Rectangle(dc, x, y + 1, x + tab + 1, y + 3);
  ::Rectangle(dc, x, y + 2, x + size + 2, y + size);
  if (open) {
    POINT flap[] = {{x + 2, y + size / 2}, {x + size + 4, y + size / 2}, {x + size + 2, y + size},
                    {x, y + size}};
    ::Polygon(dc, flap, 4);
  }
  ::SelectObject(dc, old_pen);
  ::SelectObject(dc, old_brush);
  ::DeleteObject(fill);
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, Host& host)
    : instance_(instance), host_(host), form_(*this, host) {
  HDC screen = ::GetDC(nullptr);
  dpi_x_ = ::GetDeviceCaps(screen, LOGPIXELSX);
  dpi_y_ = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  grey_ = ::CreateSolidBrush(kGrey);
  font_ = MakeFont(80, dpi_y_, false);
  big_font_ = MakeFont(120, dpi_y_, true);
  info_font_ = MakeFont(138, dpi_y_, true);
}

MainWindow::~MainWindow() {
  if (hwnd_) ::DestroyWindow(hwnd_);
  // Only when the message loop ended in the middle of a run: the run stops before its next
  // page. A message box it asks for meanwhile is answered here without a window to show it.
  if (run_thread_) {
    stop_ = true;
    while (::MsgWaitForMultipleObjects(1, &run_thread_, FALSE, INFINITE, QS_SENDMESSAGE) ==
           WAIT_OBJECT_0 + 1) {
      MSG msg;
      ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    ::CloseHandle(run_thread_);
  }
  ::DeleteObject(grey_);
  ::DeleteObject(font_);
  ::DeleteObject(big_font_);
  ::DeleteObject(info_font_);
}

int MainWindow::Run(int show) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance_;
  wc.hIcon = ::LoadIconW(instance_, MAKEINTRESOURCEW(1));
  wc.hIconSm = static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                ::GetSystemMetrics(SM_CXSMICON),
                                                ::GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = grey_;
  wc.lpszClassName = kClassName;
  ::RegisterClassExW(&wc);

  RECT r = {0, 0, PixelsX(kClientWidth), PixelsY(kClientHeight)};
  ::AdjustWindowRectEx(&r, kWindowStyle, FALSE, 0);
  ::CreateWindowExW(0, kClassName, kCaption, kWindowStyle, PixelsX(kStoredLeft),
                    PixelsY(kStoredTop), r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                    instance_, this);
  if (!hwnd_) return 1;

  // Start-up runs before the window is shown, like the Load event it is.
  bool go_on = form_.Dispatch([this] { form_.StartUp(); });
  if (!go_on) {
    ::DestroyWindow(hwnd_);
    return form_.exit_status();
  }
  ::ShowWindow(hwnd_, show);
  ::UpdateWindow(hwnd_);
  ::SetFocus(ende_);

  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // The dialog manager gives Tab, the arrow keys, Space and Enter their meaning.
    if (!::IsDialogMessageW(hwnd_, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK MainWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  MainWindow* self = nullptr;
  if (msg == WM_NCCREATE) {
    self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
  return self->HandleMessage(msg, wp, lp);
}

LRESULT MainWindow::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
      return 0;
    case WM_MEASUREITEM:
      OnMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lp));
      return TRUE;
    case WM_DRAWITEM:
      OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // Check boxes and the frame stand on the window's grey.
      ::SetBkColor(reinterpret_cast<HDC>(wp), kGrey);
      return reinterpret_cast<LRESULT>(grey_);
    case WM_SETCURSOR:
      if (busy_) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
      // As a dialog does: the control that had the focus gets it back after a message box.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND f = ::GetFocus();
        if (f && ::IsChild(hwnd_, f)) focus_ = f;
      } else if (focus_ && ::IsWindowEnabled(focus_)) {
        ::SetFocus(focus_);
        return 0;
      }
      break;
    case WM_CLOSE:
      // During a run the program ends once the page being written is complete.
      if (running_) {
        stop_ = true;
        return 0;
      }
      Handle([this] { form_.EndClicked(); });
      return 0;
    case kMsgRunMessage: {
      const RunMessage& box = *reinterpret_cast<const RunMessage*>(lp);
      MessageBox(box.text, box.title, box.style);
      return 0;
    }
    case kMsgRunEnded:
      OnRunEnded();
      return 0;
    case WM_TIMER:
      if (wp == kProgressTimer) {
        ShowProgress();
        return 0;
      }
      if (wp == kRunDoneTimer) {
        ::KillTimer(hwnd_, kRunDoneTimer);
        ::SetWindowTextW(hwnd_, kCaption);
        return 0;
      }
      break;
    case WM_DESTROY:
      hwnd_ = nullptr;
      ::PostQuitMessage(form_.exit_status());
      return 0;
  }
  return ::DefWindowProcW(hwnd_, msg, wp, lp);
}

void MainWindow::OnCreate() {
  for (const ControlSpec& c : kControls) {
    const int height = c.id == kIdDrive ? PixelsY(c.height) * 8 : PixelsY(c.height);
    HWND h = ::CreateWindowExW(0, c.window_class, c.caption,
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | c.style, PixelsX(c.left),
                               PixelsY(c.top), PixelsX(c.width), height, hwnd_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance_,
                               nullptr);
    HFONT f = c.font == Font::kBig ? big_font_ : c.font == Font::kInfo ? info_font_ : font_;
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
    switch (c.id) {
      case kIdEnd: ende_ = h; break;
      case kIdConvert: convert_ = h; break;
      case kIdDrive: drive_ = h; break;
      case kIdDir: dir_ = h; break;
      case kIdSubdir: subdir_ = h; break;
      case kIdFormat: format_ = h; break;
      case kIdAutorun: autorun_ = h; break;
      case kIdInfo: info_ = h; break;
      case kIdFrame: frame_ = h; break;
    }
  }
  // The closed drive list is as high as its place says (the height given above is the
  // dropped-down list's): the selection field plus the combo box's frame of 3 pixels a side.
  const int field = PixelsY(288) - 6;
  if (field > 0) ::SendMessageW(drive_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
  // The layout state of the boxes, as the window state starts with it.
  const FormState& st = form_.state();
  ::SendMessageW(subdir_, BM_SETCHECK, st.subdirs_box == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
  ::SendMessageW(format_, BM_SETCHECK, st.sound_only_box == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
  ::SendMessageW(autorun_, BM_SETCHECK, st.autorun_box == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
  FillDrives();
}

void MainWindow::OnCommand(int id, int code, HWND control) {
  // During a run no handler runs, and nothing waits to run after it: what the user did meanwhile
  // is dropped here.
  if (running_) return;
  switch (id) {
    case IDOK:
      // Enter: the dialog manager asks the window; in the directory list it opens the row,
      // on a button it presses it.
      if (::GetFocus() == dir_) {
        OpenHighlightedRow();
      } else if (HWND f = ::GetFocus(); f == ende_ || f == convert_ || f == info_) {
        ::SendMessageW(f, BM_CLICK, 0, 0);
      }
      return;
    case kIdEnd:
      if (code == BN_CLICKED) Handle([this] { form_.EndClicked(); });
      return;
    case kIdConvert:
      if (code == BN_CLICKED) Handle([this] { StartRun(); });
      return;
    case kIdInfo:
      if (code == BN_CLICKED) Handle([this] { form_.InfoClicked(); });
      return;
    case kIdSubdir:
    case kIdFormat:
    case kIdAutorun:
      if (code == BN_CLICKED) {
        const Option box = id == kIdSubdir ? Option::kSubdir
                           : id == kIdFormat ? Option::kFormat
                                             : Option::kAutorun;
        const int value = ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
        Handle([this, box, value] { form_.OptionClicked(box, value); });
      }
      return;
    case kIdDir:
      if (code == LBN_DBLCLK) OpenHighlightedRow();
      return;
    case kIdDrive:
      // A change while the list is dropped down waits for the choice that closes it.
      if ((code == CBN_SELCHANGE && !::SendMessageW(drive_, CB_GETDROPPEDSTATE, 0, 0)) ||
          code == CBN_SELENDOK) {
        const int index = static_cast<int>(::SendMessageW(drive_, CB_GETCURSEL, 0, 0));
        if (index != CB_ERR && index != drive_index_) {
          drive_index_ = index;
          const std::string text = DriveText(index);
          Handle([this, text] { form_.DriveChosen(text); });
        }
      }
      return;
  }
}

void MainWindow::OnMeasureItem(MEASUREITEMSTRUCT* mis) {
  mis->itemHeight = static_cast<UINT>(::MulDiv(16, dpi_y_, 96));
}

void MainWindow::OnDrawItem(const DRAWITEMSTRUCT* dis) {
  if (dis->CtlID != kIdDir) return;
  HDC dc = dis->hDC;
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  ::FillRect(dc, &dis->rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (dis->itemID == static_cast<UINT>(-1) || dis->itemID >= rows_.size()) return;
  const DirRow& row = rows_[dis->itemID];
  const int unit = ::MulDiv(8, dpi_x_, 96);
  const int size = ::MulDiv(11, dpi_y_, 96);
  const int x = dis->rcItem.left + 2 + row.level * unit;
  const int h = dis->rcItem.bottom - dis->rcItem.top;
  DrawFolder(dc, x, dis->rcItem.top + (h - size) / 2, size, row.open);
  RECT text = dis->rcItem;
  text.left = x + size + ::MulDiv(6, dpi_x_, 96);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const std::wstring w = ToWide(row.text);
  ::DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (dis->itemState & ODS_FOCUS) ::DrawFocusRect(dc, &dis->rcItem);
}

void MainWindow::Handle(const std::function<void()>& handler) {
  if (!form_.Dispatch(handler) && hwnd_) ::DestroyWindow(hwnd_);
}

void MainWindow::StartRun() {
  run_options_ = form_.BeginRun();
  run_error_ = nullptr;
  pages_done_ = 0;
  pages_left_alone_ = 0;
  ::KillTimer(hwnd_, kRunDoneTimer);
  pages_shown_ = static_cast<size_t>(-1);
  running_ = true;
  run_window_ = hwnd_;
  ShowProgress();
  ::SetTimer(hwnd_, kProgressTimer, kProgressInterval, nullptr);
  const uintptr_t thread = ::_beginthreadex(nullptr, 0, RunThread, this, 0, nullptr);
  if (thread) {
    run_thread_ = reinterpret_cast<HANDLE>(thread);
  } else {
    // No thread to be had: the run goes on here, with the window still until it ends.
    RunThread(this);
  }
}

unsigned __stdcall MainWindow::RunThread(void* self) {
  MainWindow& w = *static_cast<MainWindow*>(self);
  try {
    ConversionRun(w.run_options_, w.host_, w.run_ui_, w.run_result_);
  } catch (...) {
    w.run_error_ = std::current_exception();
  }
  ::PostMessageW(w.run_window_, kMsgRunEnded, 0, 0);
  return 0;
}

void MainWindow::OnRunEnded() {
  if (run_thread_) {
    ::WaitForSingleObject(run_thread_, INFINITE);
    ::CloseHandle(run_thread_);
    run_thread_ = nullptr;
  }
  running_ = false;
  ::KillTimer(hwnd_, kProgressTimer);
  ::SetWindowTextW(hwnd_, kCaption);
  const std::exception_ptr error = std::exchange(run_error_, nullptr);
  // An error of the run is reported here, on the window's thread, as any handler's error is.
  // Here stop_ can only have come from closing the window during the run.
  Handle([this, error] {
    if (error) std::rethrow_exception(error);
    const RunResult totals = run_result_;
    form_.EndRun(std::move(run_result_));
    if (stop_) form_.EndClicked();
    ShowRunDone(totals.pages, totals.left_out + pages_left_alone_);
  });
}

void MainWindow::ShowRunDone(size_t pages, size_t left_out) {
  const std::wstring caption = std::wstring(kCaption) + L" - fertig: " + PagesWritten(pages) +
                               L", " + std::to_wstring(left_out) + L" Ordner ausgelassen";
  ::SetWindowTextW(hwnd_, caption.c_str());
  ::SetTimer(hwnd_, kRunDoneTimer, kRunDoneShown, nullptr);
}

void MainWindow::ShowProgress() {
  const size_t pages = pages_done_;
  if (pages == pages_shown_) return;
  pages_shown_ = pages;
  const std::wstring caption = std::wstring(kCaption) + L" - " + PagesWritten(pages);
  ::SetWindowTextW(hwnd_, caption.c_str());
}

void MainWindow::RunUi::MessageBox(const std::string& text, const std::string& title,
                                   int style) {
  RunMessage box{text, title, style};
  ::SendMessageW(window_.run_window_, kMsgRunMessage, 0, reinterpret_cast<LPARAM>(&box));
}

void MainWindow::RunUi::Notice(const RunNotice& notice) {
  // Another program's page stays, and its folder counts as left out, as on the command line.
  if (notice.kind == RunNotice::kForeignPage) ++window_.pages_left_alone_;
}

void MainWindow::RunUi::Progress(size_t pages_done, const std::string& dir) {
  (void)dir;
  window_.pages_done_ = pages_done;
  if (window_.stop_) throw ProgramEnd{0};
}

HWND MainWindow::ControlOf(Option box) const {
  switch (box) {
    case Option::kSubdir: return subdir_;
    case Option::kFormat: return format_;
    case Option::kAutorun: break;
  }
  return autorun_;
}

double MainWindow::ScreenWidth() { return ::GetSystemMetrics(SM_CXSCREEN) * 1440.0 / dpi_x_; }
double MainWindow::ScreenHeight() { return ::GetSystemMetrics(SM_CYSCREEN) * 1440.0 / dpi_y_; }

double MainWindow::WindowWidth() {
  RECT r;
  ::GetWindowRect(hwnd_, &r);
  return (r.right - r.left) * 1440.0 / dpi_x_;
}

double MainWindow::WindowHeight() {
  RECT r;
  ::GetWindowRect(hwnd_, &r);
  return (r.bottom - r.top) * 1440.0 / dpi_y_;
}

void MainWindow::Move(long left, long top) {
  ::SetWindowPos(hwnd_, nullptr, PixelsX(left), PixelsY(top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::MessageBox(const std::string& text, const std::string& title, int style) {
  // Before the window is shown (the about box at start-up) the box stands on its own.
  HWND owner = hwnd_ && ::IsWindowVisible(hwnd_) ? hwnd_ : nullptr;
  ::MessageBoxW(owner, ToWide(text).c_str(), ToWide(title).c_str(), static_cast<UINT>(style));
}

void MainWindow::SetCheck(Option box, int value) {
  // BM_SETCHECK sends no BN_CLICKED, so the model's own Click is the only one.
  ::SendMessageW(ControlOf(box), BM_SETCHECK, value == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::string MainWindow::OpenDirectory(const std::string& path) {
  const std::string full = host_.AbsolutePath(path);
  if (!host_.DirectoryExists(full)) throw RuntimeError(kErrPathNotFound);
  ShowDirectory(full);
  return full;
}

std::string MainWindow::OpenDrive(const std::string& drive) {
  const std::string letter = drive.substr(0, 2);
  const std::wstring root = ToWide(letter + "\\");
  if (::GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) ThrowLastError();
  // "C:" alone names the drive's current directory.
  std::string path = host_.AbsolutePath(letter);
  if (!host_.DirectoryExists(path)) path = letter + "\\";
  return OpenDirectory(path);
}

void MainWindow::SetDrive(const std::string& drive) {
  const int count = static_cast<int>(::SendMessageW(drive_, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const std::string text = DriveText(i);
    if (text.size() >= 2 && drive.size() >= 2 &&
        std::tolower(static_cast<unsigned char>(text[0])) ==
            std::tolower(static_cast<unsigned char>(drive[0]))) {
      ::SendMessageW(drive_, CB_SETCURSEL, i, 0);
      drive_index_ = i;
      return;
    }
  }
}

void MainWindow::RefreshDirectories() {
  if (!open_path_.empty()) ShowDirectory(open_path_);
}

void MainWindow::RefreshDrives() {
  const std::string chosen = drive_index_ >= 0 ? DriveText(drive_index_) : std::string();
  FillDrives();
  if (!chosen.empty()) SetDrive(chosen);
}

void MainWindow::SetHourglass(bool on) {
  busy_ = on;
  ::SetCursor(::LoadCursorW(nullptr, on ? IDC_WAIT : IDC_ARROW));
}

void MainWindow::EnableButtons(bool on) {
  for (HWND h : {convert_, ende_, subdir_, format_, autorun_, drive_, dir_}) {
    ::EnableWindow(h, on);
  }
}

void MainWindow::FocusEndButton() { ::SetFocus(ende_); }

void MainWindow::ShowDirectory(const std::string& path) {
  std::vector<std::string> subdirs;
  DirListing listing;
  if (host_.ListDirectory(path, listing)) {
    for (const DirEntry& e : listing.entries) {
      if (e.is_directory() && !(e.attributes & (kAttrHidden | kAttrSystem))) {
        subdirs.push_back(e.name);
      }
    }
  }
  rows_ = DirectoryRows(host_.style(), path, std::move(subdirs));
  open_path_ = path;
  ::SendMessageW(dir_, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(dir_, LB_RESETCONTENT, 0, 0);
  for (const DirRow& row : rows_) {
    ::SendMessageW(dir_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(row.text).c_str()));
  }
  ::SendMessageW(dir_, LB_SETCURSEL, OpenRow(rows_), 0);
  ::SendMessageW(dir_, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(dir_, nullptr, TRUE);
}

void MainWindow::OpenHighlightedRow() {
  const LRESULT index = ::SendMessageW(dir_, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR || static_cast<size_t>(index) >= rows_.size()) return;
  const std::string path = rows_[index].path;
  Handle([this, path] { form_.DirectoryOpened(OpenDirectory(path)); });
}

void MainWindow::FillDrives() {
  std::wstring buf(512, L'\0');
  const DWORD n = ::GetLogicalDriveStringsW(static_cast<DWORD>(buf.size()), &buf[0]);
  buf.resize(n < buf.size() ? n : 0);
  ::SendMessageW(drive_, CB_RESETCONTENT, 0, 0);
  for (size_t at = 0; at < buf.size();) {
    const std::wstring root = buf.c_str() + at;
    at += root.size() + 1;
    if (root.size() < 2) continue;
    std::wstring text;
    text += static_cast<wchar_t>(::towlower(root[0]));
    text += L':';
    // Only fixed drives are asked for their label: asking an empty floppy or disc drive
    // would wait for it.
    const UINT type = ::GetDriveTypeW(root.c_str());
    if (type == DRIVE_FIXED || type == DRIVE_RAMDISK) {
      wchar_t label[MAX_PATH + 1] = {};
      if (::GetVolumeInformationW(root.c_str(), label, MAX_PATH, nullptr, nullptr, nullptr,
                                  nullptr, 0) &&
          label[0]) {
        text += L" [";
        text += label;
        text += L"]";
      }
    }
    ::SendMessageW(drive_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  drive_index_ = -1;
}

std::string MainWindow::DriveText(int index) const {
  const LRESULT len = ::SendMessageW(drive_, CB_GETLBTEXTLEN, index, 0);
  if (len == CB_ERR) return std::string();
  std::wstring w(static_cast<size_t>(len) + 1, L'\0');
  ::SendMessageW(drive_, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(&w[0]));
  w.resize(static_cast<size_t>(len));
  return ToUtf8(w);
}

}  // namespace tamblo
