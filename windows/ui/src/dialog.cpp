/*
 * Implements the Dialog layer on the Win32 dialog manager. DoModal and Create pass `this` as the
 * creation parameter, and Proc stores it in DWLP_USER at WM_INITDIALOG so each later message
 * reaches the object's virtual HandleMessage. The default HandleMessage fans messages out to the
 * On... hooks. Modeless dialogs join a per-thread list watched by a message-filter hook, so their
 * keys work inside another dialog's modal loop. Proc takes them off the list at WM_NCDESTROY, when
 * the object is also detached from its window.
 */
#include "tessaron/ui/dialog.h"

#include <algorithm>
#include <vector>

namespace tessaron::ui {

namespace {

// Keyboard for modeless dialogs. Their messages pass through the loop of
// whatever modal dialog runs on the thread (the main dialog's), which calls
// IsDialogMessage only for its own dialog; a message filter of the thread
// hands each of them to its modeless dialog for Tab, Enter and Esc.
thread_local std::vector<HWND> tModeless;
// Installed with the first modeless dialog and removed with the last, so a thread holds at most
// one hook.
thread_local HHOOK tModelessHook = nullptr;
thread_local bool tInFilter = false;

LRESULT CALLBACK ModelessFilter(int code, WPARAM wParam, LPARAM lParam) {
  const MSG* msg = reinterpret_cast<const MSG*>(lParam);
  // IsDialogMessage calls this filter again for the same message.
  if (code >= 0 && msg && !tInFilter && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
    for (HWND dialog : tModeless) {
      // Only the dialog owning the key's target window, itself or a descendant, gets the key, and
      // the first match ends the search whether or not it handled the key.
      if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) continue;
      tInFilter = true;
      const BOOL handled = IsDialogMessageW(dialog, const_cast<MSG*>(msg));
      tInFilter = false;
      if (handled) return TRUE;
      break;
    }
  }
  return CallNextHookEx(tModelessHook, code, wParam, lParam);
}

void AddModeless(HWND dialog) {
  tModeless.push_back(dialog);
  // A WH_MSGFILTER hook limited to this thread sees the messages of the thread's modal loops,
  // which is where modeless dialogs' keys arrive.
  if (!tModelessHook) tModelessHook = SetWindowsHookExW(WH_MSGFILTER, ModelessFilter, nullptr, GetCurrentThreadId());
}

void RemoveModeless(HWND dialog) {
  tModeless.erase(std::remove(tModeless.begin(), tModeless.end(), dialog), tModeless.end());
  if (tModeless.empty() && tModelessHook) {
    UnhookWindowsHookEx(tModelessHook);
    tModelessHook = nullptr;
  }
}

}  // namespace

Dialog::Dialog(int templateId, HINSTANCE instance)
    : templateId_(templateId), instance_(instance ? instance : GetModuleHandleW(nullptr)) {}

Dialog::~Dialog() {
  if (hwnd_ && !modal_) ::DestroyWindow(hwnd_);
}

INT_PTR Dialog::DoModal(HWND owner) {
  // Set before the window exists because Proc reads it at WM_NCDESTROY to decide whether to
  // unregister.
  modal_ = true;
  return DialogBoxParamW(instance_, MAKEINTRESOURCEW(templateId_), owner, &Dialog::Proc,
                         reinterpret_cast<LPARAM>(this));
}

bool Dialog::Create(HWND owner) {
  modal_ = false;
  HWND dialog = CreateDialogParamW(instance_, MAKEINTRESOURCEW(templateId_), owner, &Dialog::Proc,
                                   reinterpret_cast<LPARAM>(this));
  // Proc removes this entry again at WM_NCDESTROY.
  if (dialog) AddModeless(dialog);
  return dialog != nullptr;
}

void Dialog::DestroyWindow() {
  if (hwnd_) ::DestroyWindow(hwnd_);
}

HWND Dialog::Item(int id) const { return GetDlgItem(hwnd_, id); }

void Dialog::SetItemText(int id, const std::wstring& text) { SetDlgItemTextW(hwnd_, id, text.c_str()); }

std::wstring Dialog::ItemText(int id) const {
  HWND item = Item(id);
  if (!item) return {};
  // One extra character for the terminator. GetWindowText returns the count copied, which trims
  // the string: "abc" gives a 4-character buffer resized to 3.
  std::wstring text(std::size_t(GetWindowTextLengthW(item)) + 1, L'\0');
  text.resize(std::size_t(GetWindowTextW(item, text.data(), int(text.size()))));
  return text;
}

void Dialog::EnableItem(int id, bool enable) { EnableWindow(Item(id), enable ? TRUE : FALSE); }

void Dialog::CheckItem(int id, bool checked) { CheckDlgButton(hwnd_, id, checked ? BST_CHECKED : BST_UNCHECKED); }

bool Dialog::IsItemChecked(int id) const { return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }

LRESULT Dialog::SendItem(int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendDlgItemMessageW(hwnd_, id, message, wParam, lParam);
}

void Dialog::Show(int command) { ShowWindow(hwnd_, command); }

void Dialog::EndDialog(INT_PTR result) {
  // For a modeless dialog the dialog manager only hides the window.
  if (hwnd_) ::EndDialog(hwnd_, result);
}

void Dialog::StartTimer(std::uintptr_t id, std::uint32_t intervalMs) { SetTimer(hwnd_, id, intervalMs, nullptr); }

void Dialog::StopTimer(std::uintptr_t id) { KillTimer(hwnd_, id); }

void Dialog::SetMessageResult(LONG_PTR result) { SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result); }

INT_PTR Dialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The returned BOOL tells the dialog manager whether to set the default focus.
    case WM_INITDIALOG: return OnInitDialog();
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // OnCommand sees IDOK and IDCANCEL first, so an override returning true for them keeps OnOK
      // and OnCancel from running.
      if (OnCommand(id, code)) return TRUE;
      if (id == IDOK) {
        OnOK();
        return TRUE;
      }
      if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
      }
      return FALSE;
    }
    case WM_TIMER: OnTimer(wParam); return TRUE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      return header && OnNotify(int(header->idFrom), header) ? TRUE : FALSE;
    }
    // FALSE leaves WM_DESTROY to the dialog manager's default processing.
    case WM_DESTROY: OnDestroy(); return FALSE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK Dialog::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* self = nullptr;
  // Messages that arrive before WM_INITDIALOG find DWLP_USER still zero and get FALSE below.
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  if (!self) return FALSE;
  const INT_PTR handled = self->HandleMessage(message, wParam, lParam);
  // Runs after the handler. Clearing the slot keeps later messages from reaching the object, and
  // resetting hwnd_ turns the destructor and DestroyWindow into no-ops.
  if (message == WM_NCDESTROY) {
    if (!self->modal_) RemoveModeless(hwnd);
    SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    self->hwnd_ = nullptr;
  }
  return handled;
}

}  // namespace tessaron::ui
