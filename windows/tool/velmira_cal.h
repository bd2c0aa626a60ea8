// CVelmira_Cal: the full-screen calibration screen, and CVelmira_CalEndDlg,
// the result dialog it runs when the frame ends a run. What they decide lives
// in CalibrationScreen and CalResultPrompt (windows/core); here they only draw
// and pass on their messages.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "tessaron/ui/dialog.h"
#include "tessaron/windows/calibration.h"

namespace tessaron::tool {

// Where the screen's thread finds the result dialog running on the reader
// thread, to answer it "否" from outside.
struct CalResultSlot {
  std::mutex mutex;
  HWND open = nullptr;
  bool closeAsked = false;
};

class CVelmira_CalEndDlg : public tessaron::ui::Dialog {
 public:
  CVelmira_CalEndDlg(int deviation, CalResultSlot& slot);
  // True when "是" was pressed.
  bool Kept() const { return kept_; }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int notifyCode) override;
  void OnOK() override {}      // Enter is swallowed
  void OnCancel() override {}  // so is Esc
  void OnTimer(UINT_PTR id) override;
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  tessaron::win::CalResultPrompt prompt_;
  CalResultSlot& slot_;
  bool kept_ = false;
};

class CVelmira_Cal : public tessaron::ui::Dialog, private tessaron::win::CalScreenView {
 public:
  CVelmira_Cal(tessaron::win::HidSystem& hid, tessaron::win::Pause& pause);
  ~CVelmira_Cal() override;

  // Timers of the window; a change asked for by the reader thread goes
  // through the window's own thread.
  void StartTimer(std::uintptr_t id, std::uint32_t intervalMs) override;
  void StopTimer(std::uintptr_t id) override;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}  // Enter is swallowed
  void OnCancel() override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // CalScreenView
  void Reveal() override;
  void Draw(const tessaron::win::CalDrawing& drawing) override;
  bool RunResultDialog(int deviation) override;
  void HideScreen() override;
  void EndScreen() override;
  void CloseResultDialog() override;

  void Paint(HDC dc, const tessaron::win::CalDrawing& drawing);

  tessaron::win::HidSystem& hid_;
  tessaron::win::Pause& pause_;
  std::unique_ptr<tessaron::win::CalibrationScreen> core_;
  // The reader thread draws by this copy, never through core_.
  tessaron::win::CalLayout layout_{0, 0};
  tessaron::win::CalColours colours_;
  CalResultSlot result_;
  std::mutex paintMutex_;
  std::atomic<bool> revealed_{false};
  DWORD guiThread_ = 0;
};

}  // namespace tessaron::tool
