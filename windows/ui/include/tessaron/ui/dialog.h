// A thin dialog layer over the Win32 dialog manager, in the manner the tool's
// dialogs expect of their framework: one class per dialog resource, a virtual
// message handler, modal (DoModal) and modeless (Create) use, controls
// addressed by their resource ids, and timers bound to the dialog's window.
//
// The dialog procedure keeps the object in DWLP_USER; no global state.
#pragma once

#include <windows.h>

#include <string>

#include "tessaron/windows/os_services.h"

namespace tessaron::ui {

class Dialog : public win::TimerHost {
 public:
  explicit Dialog(int templateId, HINSTANCE instance = nullptr);
  ~Dialog() override;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog with its own message loop; returns what EndDialog got,
  // or -1 when the dialog could not be created.
  INT_PTR DoModal(HWND owner = nullptr);
  // Creates the dialog modeless (hidden unless its template says visible).
  bool Create(HWND owner = nullptr);
  // Destroys a modeless dialog's window.
  void DestroyWindow();

  HWND Hwnd() const { return hwnd_; }

  // Controls by resource id.
  HWND Item(int id) const;
  void SetItemText(int id, const std::wstring& text);
  std::wstring ItemText(int id) const;
  void EnableItem(int id, bool enable);
  void CheckItem(int id, bool checked);
  bool IsItemChecked(int id) const;
  LRESULT SendItem(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  void Show(int command = SW_SHOW);
  // Ends a modal dialog with `result`; hides a modeless one.
  void EndDialog(INT_PTR result);

  // win::TimerHost: timers of this dialog's window (WM_TIMER to OnTimer).
  void StartTimer(std::uintptr_t id, std::uint32_t intervalMs) override;
  void StopTimer(std::uintptr_t id) override;

 protected:
  // The message handler. Returns TRUE when the message was handled (use
  // SetMessageResult for messages whose result matters), FALSE to leave it to
  // the dialog manager. The default dispatches to the On... functions below.
  virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // Return FALSE when the focus was set by hand.
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // WM_COMMAND other than IDOK/IDCANCEL; true when handled.
  virtual bool OnCommand(int /*id*/, int /*notifyCode*/) { return false; }
  virtual void OnTimer(UINT_PTR /*id*/) {}
  // WM_NOTIFY; true when handled (the result goes through SetMessageResult).
  virtual bool OnNotify(int /*id*/, NMHDR* /*header*/) { return false; }
  virtual void OnDestroy() {}

  void SetMessageResult(LONG_PTR result);

 private:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  int templateId_;
  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  bool modal_ = false;
};

// The application object: InitInstance runs the program (typically a modal
// dialog) and returns the process's exit code.
class App {
 public:
  virtual ~App() = default;
  virtual int InitInstance() = 0;
  int Run() { return InitInstance(); }
};

}  // namespace tessaron::ui
