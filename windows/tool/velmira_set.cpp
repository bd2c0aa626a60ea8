/*
 * Runs the settings dialog over SettingsDialogCore. Before each action the dialog copies the
 * slider positions and the two check boxes into the core's values, and after it copies them back.
 * It also shows the enables, warnings and questions the core asks for. The core is made in
 * OnInitDialog, loads and writes on its step timer, and reports back through LoadDone and
 * ApplyDone. A separate presence timer closes the dialog with a warning once the frame is gone,
 * and closing_ stops later ticks and load results from acting after any close has begun.
 */
#include "velmira_set.h"

#include <commctrl.h>

#include <string>

#include "resource.h"
#include "restart_dlg.h"
#include "tool_entries.h"

namespace tessaron::tool {

namespace text = win::settings_text;

namespace {

// Each slider pairs its control with its range and the SettingsValues field it mirrors, so
// ToControls and FromControls both loop over this one table.
struct Slider {
  int id;
  win::SliderRange range;
  int win::SettingsValues::*field;
};
const Slider kSliders[] = {
    {IDC_SET_SPEED, win::kSpeedRange, &win::SettingsValues::speed},
    {IDC_SET_RANGE, win::kRangeRange, &win::SettingsValues::range},
    {IDC_SET_DURATION, win::kDurationRange, &win::SettingsValues::duration},
    {IDC_SET_RIGHTRANGE, win::kRightRangeRange, &win::SettingsValues::rightRange},
};

struct StepButton {
  int id;
  win::SettingsStep step;
};
const StepButton kSteps[] = {
    {IDC_SET_SLOWER, win::SettingsStep::Slower},         {IDC_SET_FASTER, win::SettingsStep::Faster},
    {IDC_SET_SMALLER, win::SettingsStep::Smaller},       {IDC_SET_LARGER, win::SettingsStep::Larger},
    {IDC_SET_SHORTER, win::SettingsStep::Shorter},       {IDC_SET_LONGER, win::SettingsStep::Longer},
    {IDC_SET_RIGHTSMALLER, win::SettingsStep::RightSmaller}, {IDC_SET_RIGHTLARGER, win::SettingsStep::RightLarger},
};

// kGeneral follows Enables().general and kRightValues follows rightValues. IDC_SET_TOUCH is in
// neither list, so it is never disabled here.
const int kGeneral[] = {IDC_SET_RIGHT, IDC_SET_SPEED, IDC_SET_RANGE, IDC_SET_SLOWER,
                        IDC_SET_FASTER, IDC_SET_SMALLER, IDC_SET_LARGER};
const int kRightValues[] = {IDC_SET_DURATION, IDC_SET_RIGHTRANGE, IDC_SET_SHORTER,
                            IDC_SET_LONGER,   IDC_SET_RIGHTSMALLER, IDC_SET_RIGHTLARGER};

}  // namespace

CVelmira_set::CVelmira_set(win::HidSystem& hid, win::Pause& pause, win::RegistryStore& store, std::uint16_t release,
                           AskFn ask, std::function<void()> logOff)
    : Dialog(IDD_VELMIRA_SET), hid_(hid), pause_(pause), store_(store), release_(release), ask_(std::move(ask)),
      logOff_(std::move(logOff)) {}

CVelmira_set::~CVelmira_set() = default;

BOOL CVelmira_set::OnInitDialog() {
  // The core is made only once the window exists, because it calls back into this dialog as host
  // and timer host.
  core_ = std::make_unique<win::SettingsDialogCore>(hid_, pause_, store_, static_cast<win::SettingsHost&>(*this),
                                                    static_cast<win::TimerHost&>(*this), release_);
  // The ranges are set before Init, so the positions that LoadDone writes later fall within them.
  for (const auto& s : kSliders) SendItem(s.id, TBM_SETRANGE, TRUE, MAKELPARAM(s.range.min, s.range.max));
  // The load runs on the step timer; LoadDone fills the controls.
  core_->Init();
  // The presence timer starts only if Init has not already led to a close.
  if (!closing_) StartTimer(win::SettingsDialogCore::kPresenceTimer, win::SettingsDialogCore::kPresenceMs);
  return TRUE;
}

void CVelmira_set::LoadDone(bool ok) {
  if (closing_) return;
  if (ok) {
    ToControls();
    return;
  }
  // A failed load sets closing_ and stops the presence timer before the warning box. Its modal
  // loop still delivers timer messages, and these must not start a second close.
  closing_ = true;
  StopTimer(win::SettingsDialogCore::kPresenceTimer);
  Warn(text::kUnexpected);
  EndDialog(IDCANCEL);
}

INT_PTR CVelmira_set::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The core learns about every show or hide of the dialog before the default handling runs.
  if (message == WM_SHOWWINDOW && core_) core_->OnShowWindow(wParam != 0);
  return Dialog::HandleMessage(message, wParam, lParam);
}

void CVelmira_set::ToControls() {
  const auto& v = core_->Values();
  for (const auto& s : kSliders) SendItem(s.id, TBM_SETPOS, TRUE, LPARAM(v.*s.field));
  CheckItem(IDC_SET_TOUCH, v.touchOn);
  CheckItem(IDC_SET_RIGHT, v.rightOn);
  ShowEnables();
}

void CVelmira_set::FromControls() {
  // Starting from the core's current values keeps any field that has no control unchanged.
  win::SettingsValues v = core_->Values();
  for (const auto& s : kSliders) v.*s.field = int(SendItem(s.id, TBM_GETPOS));
  v.touchOn = IsItemChecked(IDC_SET_TOUCH);
  v.rightOn = IsItemChecked(IDC_SET_RIGHT);
  core_->SetValues(v);
}

void CVelmira_set::ShowEnables() {
  const auto e = core_->Enables();
  for (int id : kGeneral) EnableItem(id, e.general);
  for (int id : kRightValues) EnableItem(id, e.rightValues);
}

bool CVelmira_set::OnCommand(int id, int notifyCode) {
  // Only button clicks are handled, and none before the core exists or after OnDestroy has freed
  // it.
  if (!core_ || notifyCode != BN_CLICKED) return false;
  for (const auto& s : kSteps) {
    if (s.id == id) {
      // The controls are pushed into the core first, so each step works from what is shown. They
      // are read back afterwards because the step changes the values.
      FromControls();
      core_->OnStep(s.step);
      ToControls();
      return true;
    }
  }
  switch (id) {
    case IDC_SET_TOUCH:
      FromControls();
      // A check box changes only which controls are enabled, so the slider positions are not
      // rewritten.
      core_->OnTouchBox(IsItemChecked(IDC_SET_TOUCH));
      ShowEnables();
      return true;
    case IDC_SET_RIGHT:
      FromControls();
      core_->OnRightBox(IsItemChecked(IDC_SET_RIGHT));
      ShowEnables();
      return true;
    case IDC_SET_OK: OnOK(); return true;
    case IDC_SET_CANCEL: OnCancel(); return true;
    default: return false;
  }
}

void CVelmira_set::OnOK() {
  if (!core_) return;
  FromControls();
  // Abandoned: the pulled-out box has closed the dialog meanwhile.
  // Close: the writes run on the step timer; ApplyDone closes the dialog.
  if (core_->OnOk() == win::SettingsOk::Close) closing_ = true;
}

void CVelmira_set::OnTimer(UINT_PTR id) {
  if (!core_) return;
  if (id == win::SettingsDialogCore::kStepTimer) {
    core_->OnStepTimer();
    return;
  }
  // Presence ticks are ignored once any close has begun.
  if (id != win::SettingsDialogCore::kPresenceTimer || closing_) return;
  if (!core_->FramePresent()) {
    StopTimer(id);
    closing_ = true;
    Warn(text::kPulledOut);
    EndDialog(IDCANCEL);
  }
}

void CVelmira_set::OnDestroy() {
  // The step timer is killed before the core is freed, so no tick reaches a destroyed core.
  KillTimer(Hwnd(), win::SettingsDialogCore::kStepTimer);
  core_.reset();
}

// Without an ask function every question is answered no.
bool CVelmira_set::Ask(std::wstring_view line1, std::wstring_view line2) { return ask_ && ask_(Hwnd(), line1, line2); }

void CVelmira_set::ApplyDone() {
  core_->Close();
  EndDialog(IDOK);
}

void CVelmira_set::OnCancel() {
  // While OK's writes run the dialog waits for them, and then closes as OK.
  if (core_ && !core_->Cancel()) return;
  closing_ = true;
  EndDialog(IDCANCEL);
}

void CVelmira_set::LogOff() {
  if (logOff_) logOff_();
}

void CVelmira_set::Warn(std::wstring_view message) {
  MessageBoxW(Hwnd(), std::wstring(message).c_str(), std::wstring(text::kCaption).c_str(), MB_OK | MB_ICONWARNING);
}

// Over the main dialog; its questions come in the tool's two-line yes/no prompt.
void RunSettingsDialog(win::ToolContext& context, HWND owner) {
  // Questions come from CVelmira_restart, shown modally over the settings dialog, with IDOK
  // meaning yes. The log-off lambda holds context by reference, which stays valid because the
  // dialog lives only inside this function.
  CVelmira_set dialog(
      context.hid, context.os, context.registry, context.state.release,
      [](HWND prompter, std::wstring_view line1, std::wstring_view line2) {
        CVelmira_restart prompt{std::wstring(line1), std::wstring(line2)};
        return prompt.DoModal(prompter) == IDOK;
      },
      [&context] { context.os.LogOff(); });
  dialog.DoModal(owner);
}

}  // namespace tessaron::tool
