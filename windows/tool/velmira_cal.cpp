/*
 * Draws the full-screen calibration screen and runs its result dialog, while CalibrationScreen
 * decides what is shown and when. The screen finds the monitor that holds its owner, strips its
 * frame so it covers that monitor exactly, starts fully transparent, and hands itself as
 * CalScreenView to the core. The core calls back with Reveal, Draw, timer changes and the result
 * dialog, some of them from its reader thread. Timer changes from that thread are posted to the
 * window's thread as kTimerRequest, and paintMutex_ serialises painting. The result dialog runs
 * modally on the reader thread and records its window in a CalResultSlot, so the screen's thread
 * can answer it "否".
 */
#include "velmira_cal.h"

#include <string>
#include <vector>

#include "resource.h"
#include "tool_entries.h"

namespace tessaron::tool {

namespace look = win::cal_look;

namespace {

// Private message: a timer change asked for from the reader thread
// (wParam: timer id, lParam: interval in ms, 0 to stop).
constexpr UINT kTimerRequest = WM_APP + 1;

// The core's colour value is used as a COLORREF unchanged, so it must already be in the 0x00BBGGRR
// layout.
COLORREF Colour(std::uint32_t rgb) { return COLORREF(rgb); }

// Enter and Esc never reach the result dialog: a message filter on the
// thread running it drops those keys while it is open.
thread_local HHOOK tKeyFilter = nullptr;
// These are thread-local because the hook is installed for, and only filters, the thread that runs
// the result dialog.
thread_local HWND tFilteredDialog = nullptr;

// Acts only in a dialog's modal loop (MSGF_DIALOGBOX). It reports Enter and Esc key messages aimed
// at the filtered dialog or any of its children as handled, so the dialog manager never sees them.
// Everything else passes down the chain.
LRESULT CALLBACK KeyFilter(int code, WPARAM wParam, LPARAM lParam) {
  if (code == MSGF_DIALOGBOX) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_CHAR) &&
        (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) &&
        (msg->hwnd == tFilteredDialog || IsChild(tFilteredDialog, msg->hwnd))) {
      return TRUE;
    }
  }
  return CallNextHookEx(tKeyFilter, code, wParam, lParam);
}

// The negative height asks for the character height, converting points to pixels at the DC's
// vertical DPI. For example, 20 pt at 96 dpi gives -MulDiv(20, 96, 72) = -27.
HFONT MakeFont(HDC dc, int points) {
  return CreateFontW(-MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                     std::wstring(look::kFace).c_str());
}

// A font is made for each text. The old font is selected back before the new one is deleted, since
// a font still selected into a DC must not be deleted.
void Text(HDC dc, int points, win::CalPoint at, const std::wstring& text) {
  HFONT font = MakeFont(dc, points);
  HGDIOBJ old = SelectObject(dc, font);
  TextOutW(dc, at.x, at.y, text.c_str(), int(text.size()));
  SelectObject(dc, old);
  DeleteObject(font);
}

}  // namespace

// ---- the result dialog ----------------------------------------------------------

CVelmira_CalEndDlg::CVelmira_CalEndDlg(int deviation, CalResultSlot& slot)
    : Dialog(IDD_VELMIRA_CALEND), prompt_(deviation), slot_(slot) {}

// The check and the store happen under one lock. So CloseResultDialog either finds the window and
// posts to it, or has already set closeAsked, which is seen here, and no close request is lost.
BOOL CVelmira_CalEndDlg::OnInitDialog() {
  {
    std::lock_guard<std::mutex> lock(slot_.mutex);
    if (slot_.closeAsked) {
      // The screen is on its way out: "否" before the dialog is seen.
      EndDialog(IDC_CALEND_NO);
      return TRUE;
    }
    slot_.open = Hwnd();
  }
  // Timer 1 drives the countdown that is shown on the "否" button.
  StartTimer(1, win::CalResultPrompt::kTickMs);
  SetItemText(IDC_CALEND_ACCURACY, prompt_.AccuracyText());
  SetItemText(IDC_CALEND_QUESTION, std::wstring(win::CalResultPrompt::kQuestion));
  SetItemText(IDC_CALEND_NO, prompt_.NoText());
  // Above the full-screen screen it belongs to.
  SetWindowPos(Hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(Hwnd());
  // The hook is installed only after the window exists, so KeyFilter compares messages against
  // this dialog.
  tFilteredDialog = Hwnd();
  tKeyFilter = SetWindowsHookExW(WH_MSGFILTER, KeyFilter, nullptr, GetCurrentThreadId());
  return TRUE;
}

bool CVelmira_CalEndDlg::OnCommand(int id, int notifyCode) {
  // Only button clicks count. kept_ becomes true only through "是", so a timeout or an outside
  // close leaves Kept() false.
  if (notifyCode != BN_CLICKED) return false;
  if (id == IDC_CALEND_YES) {
    kept_ = true;
    EndDialog(IDC_CALEND_YES);
    return true;
  }
  if (id == IDC_CALEND_NO) {
    EndDialog(IDC_CALEND_NO);
    return true;
  }
  return false;
}

void CVelmira_CalEndDlg::OnTimer(UINT_PTR id) {
  if (id != 1) return;
  // Tick reports whether the countdown has run out. The label is rewritten on every tick,
  // including the last, before the dialog closes as "否".
  const bool close = prompt_.Tick();
  SetItemText(IDC_CALEND_NO, prompt_.NoText());
  if (close) {
    StopTimer(1);
    EndDialog(IDC_CALEND_NO);
  }
}

INT_PTR CVelmira_CalEndDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Clearing the slot under its lock keeps CloseResultDialog from posting to a window that is
  // being destroyed.
  if (message == WM_DESTROY) {
    std::lock_guard<std::mutex> lock(slot_.mutex);
    slot_.open = nullptr;
  }
  // The hook is removed together with the window, and its thread-locals are cleared for the next
  // run.
  if (message == WM_DESTROY && tKeyFilter) {
    UnhookWindowsHookEx(tKeyFilter);
    tKeyFilter = nullptr;
    tFilteredDialog = nullptr;
  }
  return Dialog::HandleMessage(message, wParam, lParam);
}

// ---- the screen ------------------------------------------------------------------

CVelmira_Cal::CVelmira_Cal(win::HidSystem& hid, win::Pause& pause) : Dialog(IDD_VELMIRA_CAL), hid_(hid), pause_(pause) {}

// Members are destroyed in reverse order of declaration, which would leave core_ alive after
// result_, paintMutex_ and the other members declared after it. Resetting core_ first destroys the
// core while all of them still exist.
CVelmira_Cal::~CVelmira_Cal() { core_.reset(); }

BOOL CVelmira_Cal::OnInitDialog() {
  // StartTimer and StopTimer compare against this id to tell the window's own thread from the
  // reader thread.
  guiThread_ = GetCurrentThreadId();
  HWND hwnd = Hwnd();
  // The monitor that holds the window it was opened from (the main dialog).
  HWND owner = GetWindow(hwnd, GW_OWNER);
  RECT from{};
  GetWindowRect(owner ? owner : hwnd, &from);
  std::vector<win::MonitorArea> monitors;
  // The callback records each monitor's full rectangle and whether it is the primary one. A
  // captureless lambda converts to the required callback pointer.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(monitor, &info)) {
          const RECT& r = info.rcMonitor;
          reinterpret_cast<std::vector<win::MonitorArea>*>(data)->push_back(
              {{r.left, r.top, r.right, r.bottom}, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  // If enumeration yields nothing, the primary screen's size is used as a single primary monitor.
  if (monitors.empty()) {
    monitors.push_back({{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, true});
  }
  const win::ScreenRect m =
      monitors[win::CalibrationMonitor({from.left, from.top, from.right, from.bottom}, monitors)].rect;
  const int w = m.Width();
  const int h = m.Height();
  // No frame of any kind: the client area must be the monitor itself, or
  // every target is drawn off the place its answer names.
  const LONG_PTR frame = WS_CAPTION | WS_THICKFRAME | WS_BORDER | WS_DLGFRAME | WS_SYSMENU | DS_MODALFRAME;
  const LONG_PTR exFrame = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;
  SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) & ~frame);
  // Invisible until the first drawing.
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & ~exFrame) | WS_EX_LAYERED);
  // SWP_FRAMECHANGED makes the removed frame take effect, so the client area is exactly w by h at
  // the monitor's origin.
  SetWindowPos(hwnd, nullptr, m.left, m.top, w, h, SWP_NOZORDER | SWP_FRAMECHANGED);
  SetLayeredWindowAttributes(hwnd, 0, 0, LWA_ALPHA);
  layout_ = win::CalLayout(w, h);
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  // The high-contrast flag and the system window colours go to PickCalColours, which chooses the
  // screen's colours.
  const bool high = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                    (contrast.dwFlags & HCF_HIGHCONTRASTON);
  colours_ = win::PickCalColours(high, GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT));
  core_ = std::make_unique<win::CalibrationScreen>(hid_, pause_, *this, static_cast<win::CalScreenView&>(*this),
                                                   layout_);
  // The core is opened only after the layout and colours are set, because drawing uses them.
  core_->Open();
  return TRUE;
}

void CVelmira_Cal::OnCancel() {
  // Esc goes to the core rather than closing the dialog. The screen ends only through EndScreen.
  if (core_) core_->OnEscape();
}

void CVelmira_Cal::OnTimer(UINT_PTR id) {
  if (core_) core_->OnTimer(id);
}

void CVelmira_Cal::OnDestroy() {
  // The close message ends the modal loop without a cancel: the reader ends
  // and the reset goes out while the window and the core are still whole.
  if (core_) core_->Close();
  core_.reset();
}

INT_PTR CVelmira_Cal::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kTimerRequest:
      // A zero lParam means stop. This is why StartTimer never posts an interval of zero.
      if (lParam) {
        SetTimer(Hwnd(), wParam, UINT(lParam), nullptr);
      } else {
        KillTimer(Hwnd(), wParam);
      }
      return TRUE;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(Hwnd(), &r);
      HBRUSH brush = CreateSolidBrush(Colour(colours_.background));
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
      DeleteObject(brush);
      // The result 1 tells the system the background has been erased.
      SetMessageResult(1);
      return TRUE;
    }
    case WM_PAINT: {
      // An uncovered window shows the last state again.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Hwnd(), &ps);
      // Before Reveal only the erased background shows. After it, the core's last drawing is
      // painted again.
      if (revealed_ && core_) Paint(dc, core_->LastDrawing());
      EndPaint(Hwnd(), &ps);
      return TRUE;
    }
    default: return Dialog::HandleMessage(message, wParam, lParam);
  }
}

void CVelmira_Cal::StartTimer(std::uintptr_t id, std::uint32_t intervalMs) {
  if (GetCurrentThreadId() == guiThread_) {
    SetTimer(Hwnd(), id, intervalMs, nullptr);
  } else {
    // A zero interval is sent as 1 ms, since zero in lParam would be read as a stop.
    PostMessageW(Hwnd(), kTimerRequest, id, LPARAM(intervalMs ? intervalMs : 1));
  }
}

void CVelmira_Cal::StopTimer(std::uintptr_t id) {
  if (GetCurrentThreadId() == guiThread_) {
    KillTimer(Hwnd(), id);
  } else {
    PostMessageW(Hwnd(), kTimerRequest, id, 0);
  }
}

void CVelmira_Cal::Reveal() {
  // The alpha is raised and revealed_ is set before the fill, so any WM_PAINT from then on
  // repaints the last drawing.
  SetLayeredWindowAttributes(Hwnd(), 0, colours_.alpha, LWA_ALPHA);
  revealed_ = true;
  HDC dc = GetDC(Hwnd());
  RECT r;
  GetClientRect(Hwnd(), &r);
  HBRUSH brush = CreateSolidBrush(Colour(colours_.background));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  ReleaseDC(Hwnd(), dc);
}

void CVelmira_Cal::Draw(const win::CalDrawing& drawing) {
  HDC dc = GetDC(Hwnd());
  Paint(dc, drawing);
  ReleaseDC(Hwnd(), dc);
}

// Draws over the previous frame without clearing the whole window. Background-coloured discs erase
// all four target areas, then the current target gets its cross and rings, then the countdown and
// hint are written. The lock is needed because Draw and WM_PAINT may call this from different
// threads.
void CVelmira_Cal::Paint(HDC dc, const win::CalDrawing& d) {
  std::lock_guard<std::mutex> lock(paintMutex_);
  const win::CalLayout& l = layout_;
  const COLORREF bg = Colour(colours_.background);
  const COLORREF fg = Colour(colours_.foreground);

  HBRUSH bgBrush = CreateSolidBrush(bg);
  HPEN bgPen = CreatePen(PS_SOLID, 1, bg);
  HGDIOBJ oldBrush = SelectObject(dc, bgBrush);
  HGDIOBJ oldPen = SelectObject(dc, bgPen);
  // e is half the erase diameter, so each disc's bounding box is 2e wide around the target centre.
  const int e = l.EraseDiameter() / 2;
  for (int t = 1; t <= 4; ++t) {
    const auto c = l.Centre(t);
    Ellipse(dc, c.x - e, c.y - e, c.x + e, c.y + e);
  }

  // Only targets 1 to 4 are drawn. Any other value, 0 for example, leaves just the erased areas
  // and the texts.
  if (d.target >= 1 && d.target <= 4) {
    const auto c = l.Centre(d.target);
    const int a = l.CrossHalf();
    HPEN cross = CreatePen(PS_SOLID, look::kCrossPenWidth, fg);
    SelectObject(dc, cross);
    MoveToEx(dc, c.x - a, c.y - a, nullptr);
    LineTo(dc, c.x + a, c.y + a);
    MoveToEx(dc, c.x + a, c.y - a, nullptr);
    LineTo(dc, c.x - a, c.y + a);
    HPEN ring = CreatePen(PS_SOLID, look::kRingPenWidth, fg);
    SelectObject(dc, ring);
    // The null brush makes the rings plain outlines, so they do not cover the cross.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    for (int diameter : d.rings) {
      const int r = diameter / 2;
      Ellipse(dc, c.x - r, c.y - r, c.x + r, c.y + r);
    }
    // bgPen is selected back before cross and ring are deleted, since a pen still selected into
    // the DC must not be deleted.
    SelectObject(dc, bgPen);
    DeleteObject(cross);
    DeleteObject(ring);
  }

  SetTextColor(dc, fg);
  SetBkColor(dc, bg);
  // Opaque text fills its cell with the background colour, so a shorter countdown covers the
  // previous one.
  SetBkMode(dc, OPAQUE);
  Text(dc, look::kCountdownPoints, l.CountdownOrigin(), d.countdown);
  Text(dc, look::kHintPoints, l.HintOrigin(), std::wstring(look::kHint));

  // The DC's original brush and pen are selected back before the background ones are deleted.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(bgBrush);
  DeleteObject(bgPen);
}

bool CVelmira_Cal::RunResultDialog(int deviation) {
  // Runs on the reader thread, without an owner, so that nothing in it waits
  // for the screen's own thread.
  CVelmira_CalEndDlg dialog(deviation, result_);
  dialog.DoModal(nullptr);
  return dialog.Kept();
}

// closeAsked is set under the lock. If the dialog is open it gets a posted "否" click, which
// OnCommand ends as IDC_CALEND_NO. If it has not opened yet, its OnInitDialog sees the flag and
// ends at once.
void CVelmira_Cal::CloseResultDialog() {
  std::lock_guard<std::mutex> lock(result_.mutex);
  result_.closeAsked = true;
  if (result_.open) PostMessageW(result_.open, WM_COMMAND, MAKEWPARAM(IDC_CALEND_NO, BN_CLICKED), 0);
}

// ShowWindowAsync does not wait for the window's thread to handle the hide.
void CVelmira_Cal::HideScreen() { ShowWindowAsync(Hwnd(), SW_HIDE); }

// Ends the screen's modal loop; OnDestroy then closes the core.
void CVelmira_Cal::EndScreen() { EndDialog(IDCANCEL); }

// Over the main dialog; the result dialog runs from the screen's reader thread.
void RunCalibrationScreen(win::ToolContext& context, HWND owner) {
  // context.os is the object passed to the screen as its Pause.
  CVelmira_Cal screen(context.hid, context.os);
  screen.DoModal(owner);
}

}  // namespace tessaron::tool
