// The report's window on Windows: the result above, and below it a list that
// asks for each of the report's lines as it draws it (a virtual list view),
// so that a report of any length opens at once; "Guardar…" and "Cerrar".
// clang-format off
#include "platform/windows_text.h"  // windows.h, before the headers that need it
// clang-format on
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>

#include "platform/real_system.h"
#include "platform/report_text.h"
#include "platform/report_window.h"

namespace quelvar {
namespace {

// Control ids, which come back in WM_NOTIFY's idFrom and in WM_COMMAND's low word.
constexpr int kList = 100;
constexpr int kSave = 101;  // "Cerrar" is IDCANCEL, as Esc is

// What the window needs of the common controls and dialogs, loaded from the
// system's folder the first time it opens, as bcrypt is: nothing beside the
// program is ever loaded in their place.
struct Controls {
  BOOL(WINAPI* init)(const INITCOMMONCONTROLSEX*) = nullptr;
  BOOL(WINAPI* save_dialog)(OPENFILENAMEW*) = nullptr;
};

// Sets `call` to null without calling GetProcAddress when the library did not load, so a failed
// load and a missing function both give false.
template <typename F>
bool Find(HMODULE library, const char* name, F& call) {
  call = library == nullptr
             ? nullptr
             : reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
  return call != nullptr;
}

// Made once per run as a function-local static, and a failure is remembered, not retried; the &&
// stops at the first miss, so comdlg32 is not loaded when comctl32 fails, and a false from
// InitCommonControlsEx counts as a miss.
const Controls* LoadControls() {
  static const Controls* loaded = []() -> const Controls* {
    static Controls controls;
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    const bool found =
        Find(::LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32),
             "InitCommonControlsEx", controls.init) &&
        Find(::LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32),
             "GetSaveFileNameW", controls.save_dialog) &&
        controls.init(&classes);
    return found ? &controls : nullptr;
  }();
  return loaded;
}

// Measures `font` on the screen's device context and puts the previous object back before
// releasing it; the average width is at least 1, since widths are multiplied by it.
int HeightOf(HFONT font, int* average_width = nullptr) {
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ previous = ::SelectObject(dc, font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, previous);
  ::ReleaseDC(nullptr, dc);
  if (average_width != nullptr) *average_width = std::max<int>(1, metrics.tmAveCharWidth);
  return metrics.tmHeight;
}

// Holds `text` by reference, so the ReportText must outlive the window; WindowReport owns both and
// keeps the window local to Show.
class ReportWindow {
 public:
  ReportWindow(const Controls& controls, ReportText& text, std::string_view result, bool error,
               const std::string& file_name)
      : controls_(controls),
        text_(text),
        result_(Wide(result)),
        error_(error),
        file_name_(Wide(file_name)) {}
  ReportWindow(const ReportWindow&) = delete;
  ReportWindow& operator=(const ReportWindow&) = delete;
  // Destroys a window left over when Create failed part-way; after a normal Run, window_ is
  // already null.
  ~ReportWindow() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    DeleteFonts();
  }

  // Shows it, and returns once it is closed; false when it could not be made.
  bool Run(const std::string& title) {
    if (!Create(Wide(title))) return false;
    MSG msg;
    // Ends when the window has been destroyed, on WM_QUIT, or when GetMessageW fails with -1.
    while (::IsWindow(window_) && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      // Tab, Esc, the buttons' letters, as in a dialog.
      if (::IsDialogMessageW(window_, &msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    window_ = nullptr;
    return true;
  }

 private:
  // 96 DPI is the unit: at 144 DPI, Scale(32) is 48.
  int Scale(int pixels) const { return ::MulDiv(pixels, static_cast<int>(dpi_), 96); }

  bool Create(const std::wstring& title) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    RegisterWindowClass(L"QuelvarInforme", &Procedure, 32512,  // IDC_ARROW, in wide form
                        ::LoadIconW(instance, MAKEINTRESOURCEW(1)));

    // `this` travels as the creation parameter, which Procedure stores on WM_NCCREATE; until this
    // call returns, window_ is null and every message goes to DefWindowProcW.
    window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, L"QuelvarInforme", title.c_str(),
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                640, 480, nullptr, nullptr, instance, this);
    if (window_ == nullptr) return false;
    // The window's own DPI, used by Scale and the fonts from here on.
    dpi_ = ::GetDpiForWindow(window_);
    const DWORD child = WS_CHILD | WS_VISIBLE;
    icon_ = ::CreateWindowExW(0, L"STATIC", nullptr, child | SS_ICON | SS_REALSIZECONTROL, 0, 0, 0,
                              0, window_, nullptr, instance, nullptr);
    label_ = ::CreateWindowExW(0, L"STATIC", result_.c_str(), child | SS_LEFT | SS_NOPREFIX, 0, 0,
                               0, 0, window_, nullptr, instance, nullptr);
    list_ = ::CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        child | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS, 0,
        0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kList)), instance, nullptr);
    save_ = ::CreateWindowExW(0, L"BUTTON", L"&Guardar…", child | WS_TABSTOP | BS_PUSHBUTTON, 0, 0,
                              0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSave)),
                              instance, nullptr);
    close_ = ::CreateWindowExW(0, L"BUTTON", L"Cerrar", child | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0,
                               0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)),
                               instance, nullptr);
    // Only the list and the two buttons are required; the icon and the label may be missing.
    if (list_ == nullptr || save_ == nullptr || close_ == nullptr) return false;
    ::SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                   LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    // One column, its width set by Restyle; the list is then told only how many lines there are
    // (LVS_OWNERDATA) and asks for each through Notify.
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    ::SendMessageW(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    ::SendMessageW(list_, LVM_SETITEMCOUNT, static_cast<WPARAM>(text_.LineCount()), 0);
    Restyle();

    // As wide as the widest line and as tall as the report, within the work area.
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // Example at 96 DPI with an 8-pixel average width: a widest line of 50 characters gives
    // 50·8+80 = 480, kept within 480..1000, then within the work area's width.
    const int width =
        std::min<int>(static_cast<int>(std::clamp<long long>(
                          static_cast<long long>(text_.Widest()) * character_ + Scale(80),
                          Scale(480), Scale(1000))),
                      area.right - area.left);
    // Each line takes its height plus 2 pixels, plus 160 for the rest: 10 lines of 16 pixels give
    // 340, kept within 300..700 and the work area's height.
    const int height = std::min<int>(
        static_cast<int>(std::clamp<long long>(text_.LineCount() * (line_ + Scale(2)) + Scale(160),
                                               Scale(300), Scale(700))),
        area.bottom - area.top);
    ::SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
                   area.top + (area.bottom - area.top - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::SetForegroundWindow(window_);
    // With no lines there is no item 0 to focus and select.
    if (text_.LineCount() > 0) {
      LVITEMW item{};
      item.stateMask = item.state = LVIS_FOCUSED | LVIS_SELECTED;
      ::SendMessageW(list_, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    }
    ::SetFocus(list_);
    return true;
  }

  // Nulls both handles so that Restyle and the destructor never delete a font twice; the stock
  // font used as a fallback is never stored here, so it is never deleted.
  void DeleteFonts() {
    if (message_font_ != nullptr) ::DeleteObject(message_font_);
    if (fixed_font_ != nullptr) ::DeleteObject(fixed_font_);
    message_font_ = fixed_font_ = nullptr;
  }

  // Fonts, the icon and the column for the window's DPI.
  void Restyle() {
    DeleteFonts();
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // The system's message font at the window's DPI, for the label and the buttons.
    if (::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi_)) {
      message_font_ = ::CreateFontIndirectW(&metrics.lfMessageFont);
    }
    // Ten points at the window's DPI; the negative height asks for the character height, -13
    // pixels at 96 DPI.
    fixed_font_ =
        ::CreateFontW(-::MulDiv(10, static_cast<int>(dpi_), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                      FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, L"Consolas");
    const HFONT message = message_font_ != nullptr
                              ? message_font_
                              : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    for (HWND control : {label_, save_, close_}) {
      ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(message), TRUE);
    }
    ::SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(fixed_font_), TRUE);
    // Measured again for each DPI; Layout, the column and Create's sizing use them.
    message_line_ = HeightOf(message);
    line_ = HeightOf(fixed_font_, &character_);
    ::SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0,
                   static_cast<LPARAM>(static_cast<long long>(text_.Widest() + 2) * character_));
    const int size = Scale(32);
    // The system's error or information icon, 32 pixels scaled.
    HANDLE icon = ::LoadImageW(nullptr, MAKEINTRESOURCEW(error_ ? 32513 : 32516), IMAGE_ICON, size,
                               size, LR_SHARED);  // IDI_HAND, IDI_ASTERISK
    ::SendMessageW(icon_, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  }

  // All moves go in one deferred batch applied by EndDeferWindowPos; once DeferWindowPos fails and
  // returns null, the rest are skipped, and the negative sizes of a very small window become 0.
  void Layout() {
    RECT client{};
    ::GetClientRect(window_, &client);
    const int margin = Scale(11);
    const int icon = Scale(32);
    const int button_width = Scale(88);
    const int button_height = std::max(Scale(23), message_line_ + Scale(8));
    // The header is as tall as the icon or as two lines of the message font, whichever is more.
    const int header = std::max(icon, 2 * message_line_);
    const int bottom = client.bottom - margin - button_height;
    HDWP moves = ::BeginDeferWindowPos(5);
    auto put = [&](HWND control, int x, int y, int w, int h) {
      if (moves != nullptr) {
        moves = ::DeferWindowPos(moves, control, nullptr, x, y, std::max(w, 0), std::max(h, 0),
                                 SWP_NOZORDER | SWP_NOACTIVATE);
      }
    };
    put(icon_, margin, margin, icon, icon);
    put(label_, 2 * margin + icon, margin, client.right - 3 * margin - icon, header);
    put(list_, margin, 2 * margin + header, client.right - 2 * margin,
        bottom - 3 * margin - header);
    put(close_, client.right - margin - button_width, bottom, button_width, button_height);
    put(save_, client.right - 2 * margin - 2 * button_width, bottom, button_width, button_height);
    if (moves != nullptr) ::EndDeferWindowPos(moves);
  }

  // The selected lines, each ending in CR LF, to the clipboard.
  void Copy() {
    // LVM_GETNEXTITEM from -1 searches from the first item and returns -1 after the last selected
    // one; each line comes from LineAt, which may load its block from disk.
    std::wstring lines;
    for (int n = -1;
         (n = static_cast<int>(::SendMessageW(list_, LVM_GETNEXTITEM, n, LVNI_SELECTED))) != -1;) {
      lines.append(Wide(text_.LineAt(n))).append(L"\r\n");
    }
    // If the clipboard cannot be opened, nothing is copied.
    if (!::OpenClipboard(window_)) return;
    ::EmptyClipboard();
    // Room for the terminating null as well, which CF_UNICODETEXT needs.
    const std::size_t bytes = (lines.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (void* to = memory != nullptr ? ::GlobalLock(memory) : nullptr) {
      std::copy_n(lines.c_str(), lines.size() + 1, static_cast<wchar_t*>(to));
      ::GlobalUnlock(memory);
      // Once SetClipboardData accepts it, the clipboard owns the memory; only a refused block is
      // freed here.
      if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) ::GlobalFree(memory);
    }
    ::CloseClipboard();
  }

  void Save() {
    // The proposed name followed by nulls, in a buffer of 32768 characters that the dialog writes
    // the chosen path into; it is cut at its first null afterwards.
    std::wstring path = file_name_;
    path.resize(32768);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = L"Texto (*.txt)\0*.txt\0Todos los archivos (*.*)\0*.*\0";
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrTitle = L"Guardar el informe";
    dialog.lpstrDefExt = L"txt";
    // OFN_NOCHANGEDIR leaves the process's current folder as it was; OFN_OVERWRITEPROMPT asks
    // before replacing a file.
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!controls_.save_dialog(&dialog)) return;
    path.resize(path.find(L'\0'));
    // The whole text is saved, long lines uncut, with Windows line ends; a failure is told in a
    // box and the window stays open.
    try {
      text_.SaveAs(Utf8(path), "\r\n");
    } catch (const Failure& failure) {
      ::MessageBoxW(window_, Wide(NoticeText(failure)).c_str(), Wide(kAppTitle).c_str(),
                    MB_OK | MB_ICONERROR);
    } catch (const std::bad_alloc&) {
      ::MessageBoxW(window_, Wide(NoticeText(OutOfMemoryFailure())).c_str(),
                    Wide(kAppTitle).c_str(), MB_OK | MB_ICONERROR);
    }
  }

  LRESULT Notify(const NMHDR& header) {
    if (header.idFrom != kList) return 0;
    // The list asks for a line's text as it draws it.
    if (header.code == LVN_GETDISPINFOW) {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item;
      if ((item.mask & LVIF_TEXT) != 0) {
        // shown_ holds the converted line because the pointer handed back must outlive this call.
        shown_ = Wide(text_.LineAt(item.iItem));
        item.pszText = shown_.data();  // stands until the next request
      }
    } else if (header.code == LVN_KEYDOWN && (::GetKeyState(VK_CONTROL) & 0x8000) != 0) {
      // Only with Ctrl held: Ctrl+A selects, Ctrl+C and Ctrl+Insert copy.
      const WORD key = reinterpret_cast<const NMLVKEYDOWN*>(&header)->wVKey;
      if (key == 'A') {
        // Index -1 sets the state on every item, selecting all lines.
        LVITEMW item{};
        item.stateMask = item.state = LVIS_SELECTED;
        ::SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(&item));
      } else if (key == 'C' || key == VK_INSERT) {
        Copy();
      }
    }
    return 0;
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    // On WM_NCCREATE, the ReportWindow passed to CreateWindowExW is kept in the window's user
    // data.
    if (message == WM_NCCREATE) {
      ::SetWindowLongPtrW(
          window, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    }
    auto* self = reinterpret_cast<ReportWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages reach the object only while window_ is this window: after CreateWindowExW returned
    // and before Run ends.
    return self != nullptr && self->window_ == window ? self->Handle(message, w, l)
                                                      : ::DefWindowProcW(window, message, w, l);
  }

  LRESULT Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
      case WM_SIZE:
        // Layout needs the controls, which are made only after window_ is set.
        if (list_ != nullptr) Layout();
        return 0;
      case WM_DPICHANGED: {
        // The high word of w holds the new DPI, and l points to the rectangle the system suggests;
        // moving there sends WM_SIZE, which lays out with the new fonts.
        dpi_ = HIWORD(w);
        Restyle();
        const RECT& suggested = *reinterpret_cast<const RECT*>(l);
        ::SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                       suggested.right - suggested.left, suggested.bottom - suggested.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_ACTIVATE:
        // Back from the save dialog or another window, the keys go where
        // they went before: without a focus, Esc and Tab would reach no control.
        if (LOWORD(w) == WA_INACTIVE) {
          // Remembered only while another window is active, and used afterwards only if it is
          // still one of this window's controls.
          focus_ = ::GetFocus();
        } else {
          ::SetFocus(focus_ != nullptr && ::IsChild(window_, focus_) ? focus_ : list_);
        }
        return 0;
      case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = {Scale(360), Scale(240)};
        return 0;
      case WM_NOTIFY:
        return Notify(*reinterpret_cast<const NMHDR*>(l));
      case DM_GETDEFID: {
        // Enter presses the button that has the focus, as in a dialog;
        // elsewhere it does nothing.
        const HWND focus = ::GetFocus();
        return focus == save_ || focus == close_ ? MAKELRESULT(::GetDlgCtrlID(focus), DC_HASDEFID)
                                                 : 0;
      }
      // Cerrar and Esc both arrive as IDCANCEL; destroying the window ends Run's loop.
      case WM_COMMAND:
        if (LOWORD(w) == kSave) Save();
        if (LOWORD(w) == IDCANCEL) ::DestroyWindow(window_);
        return 0;
      case WM_CLOSE:
        ::DestroyWindow(window_);
        return 0;
      default:
        return ::DefWindowProcW(window_, message, w, l);
    }
  }

  const Controls& controls_;
  ReportText& text_;
  const std::wstring result_;
  const bool error_;
  const std::wstring file_name_;
  HWND window_ = nullptr;
  HWND icon_ = nullptr;
  HWND label_ = nullptr;
  HWND list_ = nullptr;
  HWND save_ = nullptr;
  HWND close_ = nullptr;
  HWND focus_ = nullptr;  // while another window is active
  HFONT message_font_ = nullptr;
  HFONT fixed_font_ = nullptr;
  // Defaults until Create reads the window's DPI and Restyle measures the fonts.
  UINT dpi_ = 96;
  int message_line_ = 16;
  int line_ = 16;
  int character_ = 8;
  // The text whose pointer the list was given last.
  std::wstring shown_;
};

// The report kept on disk until it is whole, then shown in the window.
class WindowReport final : public ReportOutput {
 public:
  WindowReport(std::string title, std::string file_name)
      : title_(std::move(title)), file_name_(std::move(file_name)) {}

  void Write(std::string_view text) override { text_.Append(text); }

  void Show(std::string_view result, bool error) override {
    // Finish comes before the window reads LineCount, Widest and LineAt.
    text_.Finish();
    const Controls* controls = LoadControls();
    bool shown = false;
    if (controls != nullptr) {
      ReportWindow window(*controls, text_, result, error, file_name_);
      // Run returns once the window is closed, so the window and its fonts are gone before any
      // Tell below.
      shown = window.Run(title_);
    }
    // Without its controls, the result at least.
    if (!shown) Tell(std::string(result) + "\n", error);
  }

  // The reason alone, told as an error through TellAboutProgram.
  void Fail(std::string_view text) override { Tell(text, true); }

 private:
  // A Failure from TellAboutProgram is dropped, so Show and Fail do not throw it.
  static void Tell(std::string_view text, bool error) {
    try {
      TellAboutProgram(text, error);
    } catch (const Failure&) {
      // A box, which never fails.
    }
  }

  std::string title_;
  std::string file_name_;
  ReportText text_;
};

}  // namespace

// Registered under the program's own module, with the system's button-face brush as its
// background.
void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, int cursor, HICON icon) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.lpfnWndProc = procedure;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.hIcon = icon;
  type.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(cursor));
  type.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  type.lpszClassName = name;
  ::RegisterClassExW(&type);  // fails harmlessly once registered
}

std::unique_ptr<ReportOutput> NewWindowReport(const std::string& title,
                                              const std::string& file_name) {
  return std::make_unique<WindowReport>(title, file_name);
}

}  // namespace quelvar
