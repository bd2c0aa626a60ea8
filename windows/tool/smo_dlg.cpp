/*
 * Shows and edits a single-touch mode and a level that are kept by the dialog's ModeKeeper. The
 * checkbox is checked when the single-touch value is 0, and the level controls are enabled only
 * while it is unchecked. Apply hands the checkbox state and trackbar position to the keeper and
 * passes its result on to the owner. OK and Cancel only hide the dialog, and every showing reloads
 * the stored state. The dialog's timers drive the keeper.
 */
#include "smo_dlg.h"

#include <commctrl.h>

#include <algorithm>

#include "main_dlg.h"
#include "resource.h"
#include "tessaron/windows/windows_name.h"

namespace tessaron::tool {

CVelmira_smo::CVelmira_smo(win::ToolContext& context, CVelmiraToolMenuDlg& owner)
    : ui::Dialog(IDD_SMO), context_(context), owner_(owner), keeper_(context, *this) {}

BOOL CVelmira_smo::OnInitDialog() {
  // The trackbar range uses the same keeper limits that StepLevel clamps to.
  SendItem(IDC_SMO_LEVEL, TBM_SETRANGE, TRUE, MAKELPARAM(win::ModeKeeper::kMinLevel, win::ModeKeeper::kMaxLevel));
  const auto name = win::GetWindowsName(context_.os).name;
  SetItemText(IDC_SMO_TEXT, std::wstring(win::IsWindows7or8(name) ? win::kModeText7or8 : win::kModeTextOther));
  keeper_.Start();
  ShowChoice({keeper_.SingleTouch(), keeper_.Level()});
  return TRUE;
}

void CVelmira_smo::ShowChoice(const win::ModeChoice& choice) {
  SendItem(IDC_SMO_LEVEL, TBM_SETPOS, TRUE, LPARAM(choice.level));
  CheckItem(IDC_SMO_ENABLE, choice.singleTouch == 0);
  EnableLevel(choice.singleTouch != 0);
}

void CVelmira_smo::EnableLevel(bool enable) {
  for (int id : {IDC_SMO_LEVEL, IDC_SMO_LOW, IDC_SMO_HIGH}) EnableItem(id, enable);
}

void CVelmira_smo::StepLevel(int delta) {
  const int pos = int(SendItem(IDC_SMO_LEVEL, TBM_GETPOS)) + delta;
  // A step past either end stays at the limit: kMaxLevel + 1 clamps back to kMaxLevel.
  const int level = std::clamp(pos, int(win::ModeKeeper::kMinLevel), int(win::ModeKeeper::kMaxLevel));
  SendItem(IDC_SMO_LEVEL, TBM_SETPOS, TRUE, LPARAM(level));
}

void CVelmira_smo::ApplyMode() {
  const auto level = std::uint32_t(SendItem(IDC_SMO_LEVEL, TBM_GETPOS));
  // Whatever single-touch value the keeper reports after applying is what the owner receives, not
  // the raw checkbox state.
  owner_.ModeApplied(keeper_.Apply(IsItemChecked(IDC_SMO_ENABLE), level));
}

INT_PTR CVelmira_smo::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SHOWWINDOW) {
    // Always the stored state, also after Cancel.
    ShowChoice(keeper_.Refresh());
    // FALSE lets the default handling of WM_SHOWWINDOW continue.
    return FALSE;
  }
  return ui::Dialog::HandleMessage(message, wParam, lParam);
}

void CVelmira_smo::OnOK() {
  ApplyMode();
  Show(SW_HIDE);
}

void CVelmira_smo::OnCancel() { Show(SW_HIDE); }

bool CVelmira_smo::OnCommand(int id, int) {
  switch (id) {
    case IDC_SMO_OK: OnOK(); return true;
    case IDC_SMO_CANCEL: OnCancel(); return true;
    case IDC_SMO_APPLY: ApplyMode(); return true;
    // This keeps the level controls in step with the checkbox, enabled only while it is unchecked.
    case IDC_SMO_ENABLE: EnableLevel(!IsItemChecked(IDC_SMO_ENABLE)); return true;
    case IDC_SMO_LOW: StepLevel(-1); return true;
    case IDC_SMO_HIGH: StepLevel(+1); return true;
    default: return false;
  }
}

void CVelmira_smo::OnTimer(UINT_PTR id) {
  if (id == win::tool::kModeStepTimer) keeper_.OnStepTimer();
  // A Tick that returns true hides the dialog.
  if (id == win::tool::kModeTimer && keeper_.Tick()) Show(SW_HIDE);
}

// The keeper is stopped when the window goes away.
void CVelmira_smo::OnDestroy() { keeper_.Stop(); }

}  // namespace tessaron::tool
