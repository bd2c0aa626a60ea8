#include "tessaron/windows/tool_session.h"

#include <algorithm>

#include "tessaron/protocol/codec.h"

namespace tessaron::win {

namespace p = tessaron::proto;

namespace {
constexpr RegRoot kUser = RegRoot::CurrentUser;

std::uint32_t ReadSmoEn(ToolContext& ctx, std::uint32_t def) {
  return ctx.registry.ReadRegDword(kUser, reg::kServiceKey, reg::kSmoEn, def);
}
void WriteSmoEn(ToolContext& ctx, std::uint32_t v) { ctx.registry.WriteRegDword(kUser, reg::kServiceKey, reg::kSmoEn, v); }
}  // namespace

// ---- session, screen-saver and power rules ---------------------------------------

SessionRules::SessionRules(ToolContext& context, TimerHost& timers) : ctx_(context), timers_(timers) {}

bool SessionRules::Active() const { return ctx_.state.linked && ctx_.state.release < fw::kFirstModeCommand; }

std::uint32_t SessionRules::SuspendSingleTouch() {
  wasOn_ = ReadSmoEn(ctx_, 1);
  if (wasOn_ == 0) return 0;
  WriteSmoEn(ctx_, 0);
  return 1;
}

void SessionRules::ResumeSingleTouch() { WriteSmoEn(ctx_, 1); }

void SessionRules::OnSessionChange(std::uint32_t code) {
  if (!Active()) return;
  switch (code) {
    case wts::kConsoleConnect:
      if (saved_ != 0) WriteSmoEn(ctx_, 1);
      break;
    case wts::kConsoleDisconnect:
      saved_ = ReadSmoEn(ctx_, 1);
      if (saved_ != 0) WriteSmoEn(ctx_, 0);
      break;
    case wts::kSessionLock:
      locked_ = 1;
      if (!suspended_) suspended_ = SuspendSingleTouch();
      break;
    case wts::kSessionUnlock:
      locked_ = 0;
      if (suspended_) {
        if (wasOn_) ResumeSingleTouch();
        suspended_ = 0;
      }
      break;
    default: break;
  }
}

void SessionRules::OnPowerEvent(std::uint32_t event) {
  if (!Active()) return;
  if (event == pbt::kSuspend) {
    if (!suspended_) suspended_ = SuspendSingleTouch();
  } else if (event == pbt::kResumeSuspend) {
    timers_.StartTimer(tool::kRestoreTimer, tool::kRestoreDelayMs);
  }
}

void SessionRules::ScreenSaverTick() {
  if (!Active()) return;
  screenSaverRunning_ = ctx_.os.ScreenSaverRunning() ? 1 : 0;
  if (screenSaverRunning_) {
    if (!suspended_) suspended_ = SuspendSingleTouch();
    screenSaverSeen_ = 1;
  } else if (screenSaverSeen_) {
    timers_.StartTimer(tool::kRestoreTimer, tool::kRestoreDelayMs);
    screenSaverSeen_ = 0;
  }
}

void SessionRules::OnRestoreTimer() {
  if (Active() && suspended_ && !locked_) {
    if (wasOn_) ResumeSingleTouch();
    suspended_ = 0;
  }
  timers_.StopTimer(tool::kRestoreTimer);
}

void SessionRules::ResetAfterLink() { screenSaverSeen_ = wasOn_ = suspended_ = locked_ = 0; }

// ---- tablet input service keeper ----------------------------------------------------

TabletServiceKeeper::TabletServiceKeeper(ServiceControl& services, Pause& pause, bool windows7)
    : services_(services), pause_(pause), windows7_(windows7) {}

bool TabletServiceKeeper::Tick() {
  if (!windows7_ || managerRefused_) return false;
  switch (services_.Open(kTabletInputService)) {
    case ServiceControl::Opened::NoManager: managerRefused_ = true; return false;
    case ServiceControl::Opened::NoService: return false;
    case ServiceControl::Opened::Yes: break;
  }
  bool running = false;
  ServiceStatus status;
  if (services_.QueryStatus(status) && status.state == svc::kStopped && services_.Start()) {
    std::uint32_t waited = 0;
    // The status of the moment of the start holds the first wait hint.
    services_.QueryStatus(status);
    while (waited < kMaxTotalWaitMs) {
      const std::uint32_t wait =
          std::min(std::clamp(status.waitHintMs, kMinWaitMs, kMaxWaitMs), kMaxTotalWaitMs - waited);
      pause_.SleepMs(wait);
      waited += wait;
      if (!services_.QueryStatus(status)) break;
      if (status.state == svc::kRunning) {
        running = true;
        break;
      }
      if (status.state == svc::kStopped) break;
    }
  }
  services_.Close();
  return running;
}

// ---- link state machine ----------------------------------------------------------------

LinkSession::LinkSession(ToolContext& context, MainView& view, SessionRules& rules, bool windows7or8)
    : ctx_(context), view_(view), rules_(rules), windows7or8_(windows7or8), link_(context.hid, context.os) {}

void LinkSession::EnableLinkedButtons() {
  view_.EnableButton(MainButton::Calibrate, true);
  view_.EnableButton(MainButton::Settings, true);
  view_.EnableButton(MainButton::Reset, true);
  view_.EnableButton(MainButton::MultiTouch, windows7or8_);
}

void LinkSession::DisableAll() {
  for (auto b : {MainButton::Calibrate, MainButton::Settings, MainButton::MultiTouch, MainButton::Reset}) {
    view_.EnableButton(b, false);
  }
}

void LinkSession::FirmwareGate() {
  refused_ = ctx_.state.release <= fw::kTooOld;
  if (refused_) {
    view_.SetStatus(status::kFirmwareTooOld);
    DisableAll();
    view_.Warn(kFirmwareWarning);
  }
  if (ctx_.state.release == fw::kNoMultiTouch) {
    view_.EnableButton(MainButton::MultiTouch, false);
    ctx_.registry.WriteRegDword(kUser, reg::kServiceKey, reg::kAllEn2002, 1);
    view_.SetMultiTouchText(kMultiTouchText2002);
  }
}

void LinkSession::Start() {
  if (link_.FindDevice(kCommandCollection)) {
    link_.OpenDevice(kCommandCollection);
    ctx_.state.release = link_.QueryAttributes().versionNumber;
    view_.SetStatus(status::kLinked);
    EnableLinkedButtons();
    FirmwareGate();
    tickCount_ = 0;
    ctx_.state.linked = true;
    link_.WriteReport(p::encodeTouchEnable(true));
    ctx_.os.SleepMs(100);
    link_.CloseDevice();
  } else {
    view_.SetStatus(status::kUnlinked);
    DisableAll();
    tickCount_ = 0;
    ctx_.state.linked = false;
  }
}

void LinkSession::Tick() {
  const bool present = link_.FindDevice(kPresenceCollection);
  if (present && tickCount_ != kLinkTicks && !ctx_.state.linked) {
    view_.SetStatus(status::kLinking);
    ++tickCount_;
  } else if (present && tickCount_ == kLinkTicks && !ctx_.state.linked) {
    LinkUp();
  } else if (!present && (ctx_.state.linked || tickCount_ != 0)) {
    Unlink();
  }
}

void LinkSession::LinkUp() {
  tickCount_ = 0;
  ctx_.state.linked = true;
  link_.OpenDevice(kCommandCollection);
  ctx_.os.SleepMs(10);
  view_.SetStatus(status::kLinked);
  EnableLinkedButtons();
  ctx_.state.release = link_.QueryAttributes().versionNumber;
  FirmwareGate();
  link_.CloseDevice();
  view_.HideVersionDialog();
  ctx_.os.SleepMs(50);
  QueryModeFlagAfterLink();
}

void LinkSession::Unlink() {
  ctx_.state.release = 0;
  view_.SetStatus(status::kUnlinked);
  DisableAll();
  view_.SetMultiTouchText(kMultiTouchText);
  view_.HideVersionDialog();
  tickCount_ = 0;
  ctx_.state.linked = false;
  refused_ = false;
}

std::uint32_t LinkSession::QueryModeFlag() {
  link_.OpenDevice(kCommandCollection);
  p::Report reply{};
  bool ok = link_.Exchange(p::encodeModeFlagQuery(), reply);
  if (!ok && link_.FindDevice(kPresenceCollection)) {
    ctx_.os.SleepMs(50);
    ok = link_.Exchange(p::encodeModeFlagQuery(), reply);
  }
  link_.CloseDevice();
  return ok ? p::modeFlagOf(reply) : 0;
}

void LinkSession::QueryModeFlagAfterLink() {
  if (!ctx_.state.linked) return;
  std::uint32_t result = 0;
  if (ctx_.state.release >= 0x5000 && ctx_.state.release <= 0x5FFF) {
    for (int i = 0; i < 10; ++i) {
      result = QueryModeFlag();
      ctx_.os.SleepMs(50);
    }
  } else {
    result = QueryModeFlag();
  }
  modeFlag_ = result;
  // A refused frame keeps every button disabled until it is unplugged.
  if (modeFlag_ == 1 && windows7or8_ && !refused_) {
    view_.EnableButton(MainButton::Settings, view_.SingleTouchValue() != 0);
  }
  rules_.ResetAfterLink();
}

void LinkSession::ModeApplied(std::uint32_t singleTouch) {
  if (modeFlag_ == 1 && windows7or8_ && !refused_) view_.EnableButton(MainButton::Settings, singleTouch != 0);
}

void LinkSession::TouchEnabledChanged(std::uint32_t allEn) {
  view_.EnableButton(MainButton::Calibrate, allEn != 0);
  if (windows7or8_) view_.EnableButton(MainButton::MultiTouch, allEn != 0);
}

// ---- the buttons around their dialogs ---------------------------------------------------

void BeforeCalibration(ToolContext& ctx, SessionRules& rules, TimerHost& timers) {
  timers.StopTimer(tool::kLinkTimer);
  rules.SetSavedValue(ReadSmoEn(ctx, 1));
  if (rules.SavedValue() != 0) WriteSmoEn(ctx, 0);
}

void AfterCalibration(ToolContext& ctx, SessionRules& rules, TimerHost& timers) {
  timers.StartTimer(tool::kLinkTimer, tool::kLinkTickAfterDialogMs);
  if (rules.SavedValue() != 0) WriteSmoEn(ctx, 1);
}

std::wstring PenSettingsCommand(ToolContext& ctx, bool windows7or8) {
  if (!windows7or8 || ReadSmoEn(ctx, 0) == 1) return {};
  return ctx.os.WindowsDirectory() + L"\\system32\\control.exe /name Microsoft.PenAndInputDevices";
}

void BeforeSettings(TimerHost& timers) { timers.StopTimer(tool::kLinkTimer); }

void AfterSettings(ToolContext& ctx, TimerHost& timers, LinkSession& link, MainView& view) {
  timers.StartTimer(tool::kLinkTimer, tool::kLinkTickAfterDialogMs);
  if (ctx.registry.ReadRegString(kUser, reg::kRunOnceKey, reg::kRestartMarker, L"") == reg::kRestartMarkerText) {
    view.SetStatus(status::kRestart);
  }
  // all_en has a field of its own: it never overwrites the value of smo_en
  // saved for a calibration or a console disconnect.
  link.TouchEnabledChanged(ctx.registry.ReadRegDword(kUser, reg::kServiceKey, reg::kAllEn, 1));
}

// ---- reset to defaults -------------------------------------------------------------------

void ResetToDefaults(ToolContext& ctx, CHidLink& link, MainView& view) {
  if (!view.AskYesNo(L"重置后，您的设置将被删除。", L"要重置触摸设备的默认参数吗？")) return;
  const auto height = LeadingDecimal(ctx.registry.ReadRegString(kUser, reg::kMouseKey, reg::kDoubleClickHeight, L"40"));
  const auto speed = LeadingDecimal(ctx.registry.ReadRegString(kUser, reg::kMouseKey, reg::kDoubleClickSpeed, L"480"));
  bool logOff = false;
  if (height != 40 || speed != 480) {
    if (view.AskYesNo(L"有些参数需要重新启动计算机才能生效。", L"您想现在重新启动计算机吗？")) {
      logOff = true;
    } else {
      view.SetStatus(status::kRestart);
    }
  }
  ctx.registry.WriteRegString(kUser, reg::kMouseKey, reg::kDoubleClickHeight, L"40");
  ctx.registry.WriteRegString(kUser, reg::kMouseKey, reg::kDoubleClickWidth, L"40");
  ctx.registry.WriteRegString(kUser, reg::kMouseKey, reg::kDoubleClickSpeed, L"480");

  link.OpenDevice(kCommandCollection);
  if (ctx.state.release < fw::kFirstReporting) {
    for (const auto& command : {p::encodeDefaultsResetStart(), p::encodeRightButtonParams(2000, 3),
                                p::encodeRightButtonEnable(true)}) {
      link.WriteReport(command);
      ctx.os.SleepMs(50);
    }
    ctx.registry.WriteRegDword(kUser, reg::kServiceKey, reg::kAllEn2002, 1);
    link.WriteReport(p::encodeTouchEnable(true));
    ctx.os.SleepMs(50);
  } else {
    link.WriteReport(p::encodeReset());
  }
  ctx.os.SleepMs(50);
  link.CloseDevice();
  ctx.os.SleepMs(50);
  if (logOff) ctx.os.LogOff();
}

}  // namespace tessaron::win
