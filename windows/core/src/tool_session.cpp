/*
 * Keeps a touch frame's tool in step with Windows and with the frame itself. SessionRules turns
 * the smo_en value off during lock, console disconnect, sleep, screen saver and calibration, and
 * puts it back afterwards. TabletServiceKeeper starts a stopped tablet input service when
 * windows7_ is set, and waits for it on a timer. LinkSession watches for the frame on each tick,
 * links it, gates old firmware, and queues the mode-flag query on TimedSteps. The free functions
 * wrap the buttons' dialogs by holding the frame and pausing the link timer, and ResetSequence
 * queues the reset commands.
 */
#include "tessaron/windows/tool_session.h"

#include <algorithm>
#include <memory>

#include "tessaron/protocol/codec.h"
#include "tessaron/protocol/identity_text.h"
#include "tessaron/windows/frame_sighting.h"

namespace tessaron::win {

namespace p = tessaron::proto;

namespace {
// def is passed through as the registry reader's default, so each caller decides what a missing
// value counts as.
std::uint32_t ReadSmoEn(ToolContext& ctx, std::uint32_t def) {
  return ctx.registry.ReadRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, def);
}
void WriteSmoEn(ToolContext& ctx, std::uint32_t v) { ctx.registry.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, v); }
}  // namespace

// ---- session, screen-saver and power rules ---------------------------------------

SessionRules::SessionRules(ToolContext& context, TimerHost& timers) : ctx_(context), timers_(timers) {}

// The rules act only while a frame is linked and its release is below fw::kFirstModeCommand; a
// linked frame at or above that release is left alone.
bool SessionRules::Active() const { return ctx_.state.linked && ctx_.state.release < fw::kFirstModeCommand; }

// Records smo_en in wasOn_ and turns it off only if it was on. The returned 1 or 0 becomes
// suspended_, so a value that was already off never marks the session suspended.
std::uint32_t SessionRules::SuspendSingleTouch() {
  wasOn_ = ReadSmoEn(ctx_, 1);
  if (wasOn_ == 0) return 0;
  WriteSmoEn(ctx_, 0);
  return 1;
}

// During calibration smo_en stays off; resumeAfterCalibration_ keeps the wish to turn it back on,
// and CalibrationEnds or RestoreForExit acts on it.
void SessionRules::ResumeSingleTouch() {
  if (calibrating_) {
    resumeAfterCalibration_ = true;
  } else {
    WriteSmoEn(ctx_, 1);
  }
}

// OnRestoreTimer clears restorePending_; until then ResetAfterLink leaves any suspension in place.
void SessionRules::StartRestoreTimer() {
  timers_.StartTimer(tool::kRestoreTimer, tool::kRestoreDelayMs);
  restorePending_ = true;
}

void SessionRules::OnSessionChange(std::uint32_t code) {
  switch (code) {
    case wts::kConsoleConnect:
      // Only a reconnect after a recorded disconnect restores, and only if smo_en was on at that
      // disconnect.
      if (consoleAway_) {
        consoleAway_ = false;
        if (saved_ != 0) ResumeSingleTouch();
      }
      break;
    case wts::kConsoleDisconnect:
      // A second disconnect must not take the 0 written by the first for the user's choice.
      if (!Active() || consoleAway_) break;
      consoleAway_ = true;
      // Example: smo_en reads 1, so saved_ becomes 1 and 0 is written; the reconnect then writes 1
      // back, or defers it while a calibration runs.
      saved_ = ReadSmoEn(ctx_, 1);
      if (saved_ != 0) WriteSmoEn(ctx_, 0);
      break;
    case wts::kSessionLock:
      // The lock is the session's state, kept whatever the frame does.
      locked_ = 1;
      // Lock, sleep and screen saver share suspended_. Only the first of them records wasOn_;
      // later ones see suspended_ set and keep that record.
      if (Active() && !suspended_) suspended_ = SuspendSingleTouch();
      break;
    case wts::kSessionUnlock:
      locked_ = 0;
      // Unlock restores at once, unlike sleep and the screen saver, which go through the restore
      // timer.
      if (suspended_) {
        if (wasOn_) ResumeSingleTouch();
        suspended_ = 0;
      }
      break;
    default: break;
  }
}

void SessionRules::OnPowerEvent(std::uint32_t event) {
  if (event == pbt::kSuspend) {
    if (Active() && !suspended_) suspended_ = SuspendSingleTouch();
  } else if (event == pbt::kResumeSuspend) {
    // Resume does not restore directly. The restore timer does so after tool::kRestoreDelayMs, and
    // only if no lock has come in by then.
    if (suspended_) StartRestoreTimer();
  }
}

void SessionRules::ScreenSaverTick() {
  // Without a frame to act on, only the end of a screen saver already seen matters.
  if (!Active() && !screenSaverSeen_) return;
  // screenSaverSeen_ marks a running screen saver, so its end, seen on a later tick, starts the
  // restore timer once and then clears the mark.
  screenSaverRunning_ = ctx_.os.ScreenSaverRunning() ? 1 : 0;
  if (screenSaverRunning_) {
    if (Active() && !suspended_) suspended_ = SuspendSingleTouch();
    screenSaverSeen_ = 1;
  } else if (screenSaverSeen_) {
    StartRestoreTimer();
    screenSaverSeen_ = 0;
  }
}

void SessionRules::OnRestoreTimer() {
  // A lock that arrived in the meantime keeps the suspension, and the unlock restores it instead.
  if (suspended_ && !locked_) {
    if (wasOn_) ResumeSingleTouch();
    suspended_ = 0;
  }
  restorePending_ = false;
  timers_.StopTimer(tool::kRestoreTimer);
}

void SessionRules::ResetAfterLink() {
  // After a link (through TakeModeFlag), a leftover suspension is lifted only when no lock, seen
  // screen saver or pending restore still holds it.
  const bool held = locked_ || screenSaverSeen_ || restorePending_;
  if (suspended_ && !held) {
    if (wasOn_) ResumeSingleTouch();
    suspended_ = 0;
  }
}

// On exit, smo_en is written as 1 if any record shows it was on before being held off: a
// calibration, a deferred resume, a suspension or a console disconnect. All these records are then
// cleared.
void SessionRules::RestoreForExit() {
  calibrating_ = false;
  bool on = resumeAfterCalibration_ || calibrationSaved_ != 0;
  on = on || (suspended_ && wasOn_) || (consoleAway_ && saved_ != 0);
  if (on) WriteSmoEn(ctx_, 1);
  resumeAfterCalibration_ = false;
  calibrationSaved_ = 0;
  suspended_ = wasOn_ = 0;
  consoleAway_ = false;
  screenSaverSeen_ = 0;
}

void SessionRules::CalibrationStarts() {
  calibrating_ = true;
  resumeAfterCalibration_ = false;
  // calibrationSaved_ keeps the value from before the dialog; smo_en is turned off for the dialog
  // only if it was on.
  calibrationSaved_ = ReadSmoEn(ctx_, 1);
  if (calibrationSaved_ != 0) WriteSmoEn(ctx_, 0);
}

void SessionRules::CalibrationEnds() {
  if (!calibrating_) return;
  calibrating_ = false;
  const bool on = calibrationSaved_ != 0 || resumeAfterCalibration_;
  calibrationSaved_ = 0;
  resumeAfterCalibration_ = false;
  // There is nothing to restore when smo_en was off before the calibration and no resume was
  // deferred into it.
  if (!on) return;
  if (locked_ || suspended_) {
    // Still locked (or asleep, or a screen saver): the unlock or timer 2 brings it back.
    suspended_ = 1;
    // Example: a lock during calibration reads smo_en as the 0 that calibration wrote, so
    // SuspendSingleTouch leaves suspended_ at 0. Forcing both flags to 1 here makes the unlock
    // write 1 anyway.
    wasOn_ = 1;
  } else {
    WriteSmoEn(ctx_, 1);
  }
}

// ---- tablet input service keeper ----------------------------------------------------

TabletServiceKeeper::TabletServiceKeeper(ServiceControl& services, TimerHost& timers, bool windows7)
    : services_(services), timers_(timers), windows7_(windows7) {}

void TabletServiceKeeper::Tick() {
  // Stops for good once the service manager refuses to open, and does nothing while a start is
  // being waited on.
  if (!windows7_ || managerRefused_ || waiting_) return;
  // After a missing service, the next kMissingServiceTicks - 1 ticks are skipped, so the service
  // is looked up once every kMissingServiceTicks ticks.
  if (missingWait_ > 0) {
    --missingWait_;
    return;
  }
  switch (services_.Open(kTabletInputService)) {
    case ServiceControl::Opened::NoManager: managerRefused_ = true; return;
    case ServiceControl::Opened::NoService: missingWait_ = kMissingServiceTicks - 1; return;
    case ServiceControl::Opened::Yes: break;
  }
  ServiceStatus status;
  // Only a stopped service is started; a running or pending one, or a failed query or start, just
  // closes the handle.
  if (services_.QueryStatus(status) && status.state == svc::kStopped && services_.Start()) {
    // The status of the moment of the start holds the first wait hint.
    services_.QueryStatus(status);
    waiting_ = true;
    waited_ = 0;
    WaitNext(status);
    return;
  }
  services_.Close();
}

void TabletServiceKeeper::WaitNext(const ServiceStatus& status) {
  // Each wait is the service's hint clamped to kMinWaitMs..kMaxWaitMs, then cut so the sum never
  // passes kMaxTotalWaitMs; for example, a hint of 0 waits kMinWaitMs.
  thisWait_ = std::min(std::clamp(status.waitHintMs, kMinWaitMs, kMaxWaitMs), kMaxTotalWaitMs - waited_);
  timers_.StartTimer(tool::kServiceWaitTimer, thisWait_);
}

void TabletServiceKeeper::OnWaitTimer() {
  // Stopping first makes each wait one-shot. Each firing adds the finished wait to waited_, then
  // ends on running, stopped, a failed query or a spent budget; otherwise it waits again using the
  // new hint.
  timers_.StopTimer(tool::kServiceWaitTimer);
  if (!waiting_) return;
  waited_ += thisWait_;
  ServiceStatus status;
  if (!services_.QueryStatus(status)) return EndWait(false);
  if (status.state == svc::kRunning) return EndWait(true);
  if (status.state == svc::kStopped || waited_ >= kMaxTotalWaitMs) return EndWait(false);
  WaitNext(status);
}

void TabletServiceKeeper::EndWait(bool running) {
  waiting_ = false;
  // sawRunning_ only turns true here; a failed wait leaves it as it was.
  if (running) sawRunning_ = true;
  services_.Close();
}

// ---- link state machine ----------------------------------------------------------------

LinkSession::LinkSession(ToolContext& context, MainView& view, SessionRules& rules, TimerHost& timers,
                         bool windows7or8)
    : ctx_(context),
      view_(view),
      rules_(rules),
      windows7or8_(windows7or8),
      link_(context.hid, context.os),
      queryLink_(context.hid, context.os),
      query_(timers, tool::kQueryStepTimer) {
  // Publishes the turn keeper in the shared state, where VersionQuery takes its turns at the
  // frame. The destructor clears it only if it still points here.
  ctx_.state.turns = &turns_;
  // The query yields to the buttons' dialogs and runs again whole after them;
  // the short streams wait until it has ended.
  turns_.yielderBusy = [this] { return query_.Busy(); };
  turns_.cutYielder = [this] {
    if (!query_.Busy()) return;
    // Cancelling drops the query's remaining steps; queryOwed_ records that onFree must queue it
    // again from its first step.
    query_.Cancel();
    queryLink_.CloseDevice();
    queryOwed_ = true;
  };
  turns_.onFree = [this] {
    const bool owed = queryOwed_;
    queryOwed_ = false;
    // The owed query runs only while the frame is still linked; Unlink also clears the debt.
    if (owed && ctx_.state.linked) QueryModeFlagAfterLink();
  };
}

LinkSession::~LinkSession() {
  if (ctx_.state.turns == &turns_) ctx_.state.turns = nullptr;
}

void LinkSession::EnableLinkedButtons() {
  view_.EnableButton(MainButton::Calibrate, true);
  view_.EnableButton(MainButton::Settings, true);
  view_.EnableButton(MainButton::Reset, true);
  // Multi-touch is offered only on Windows 7 or 8.
  view_.EnableButton(MainButton::MultiTouch, windows7or8_);
}

void LinkSession::DisableAll() {
  for (auto b : {MainButton::Calibrate, MainButton::Settings, MainButton::MultiTouch, MainButton::Reset}) {
    view_.EnableButton(b, false);
  }
}

void LinkSession::FirmwareGate() {
  // A release at or below fw::kTooOld is refused. refused_ later changes ShowDetails and keeps
  // Settings from being re-enabled by the mode flag.
  refused_ = ctx_.state.release <= fw::kTooOld;
  if (refused_) {
    view_.SetStatus(status::kFirmwareTooOld);
    DisableAll();
    view_.Warn(kFirmwareWarning);
  }
  // This runs after EnableLinkedButtons, so for this release it overrides the multi-touch button,
  // sets kAllEn2002 to 1 and swaps the text.
  if (ctx_.state.release == fw::kNoMultiTouch) {
    view_.EnableButton(MainButton::MultiTouch, false);
    ctx_.registry.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kAllEn2002, 1);
    view_.SetMultiTouchText(kMultiTouchText2002);
  }
}

// The tip has three cases: linked, with the dotted release plus a note when refused; counting
// toward a link (tickCount_ nonzero, no reason); or unlinked with no frame. The reason is appended
// only when it is not empty.
void LinkSession::ShowDetails() {
  std::wstring status, reason;
  if (ctx_.state.linked) {
    const std::string dotted = p::releaseDotted(ctx_.state.release);
    reason = std::wstring(link_reason::kFirmware) + L" " + std::wstring(dotted.begin(), dotted.end());
    if (refused_) {
      status = status::kFirmwareTooOld;
      reason += L"，" + std::wstring(link_reason::kNeedsNewer);
    } else {
      status = status::kLinked;
    }
  } else if (tickCount_ != 0) {
    status = status::kLinking;
  } else {
    status = status::kUnlinked;
    reason = link_reason::kNoFrame;
  }
  std::wstring tip = std::wstring(kTrayTitle) + L"\n" + status;
  if (!reason.empty()) tip += L"：" + reason;
  view_.ShowLinkDetails(reason, tip);
}

void LinkSession::Start() {
  // A frame found at startup is linked at once, without the kLinkTicks count. Touch is enabled
  // with a 100 ms pause before closing, and no mode-flag query is queued here.
  if (link_.FindDevice(kCommandCollection)) {
    link_.OpenDevice(kCommandCollection);
    ctx_.state.release = link_.QueryAttributes().versionNumber;
    view_.SetStatus(status::kLinked);
    EnableLinkedButtons();
    FirmwareGate();
    tickCount_ = 0;
    ctx_.state.linked = true;
    // linkSerial is raised on each link, both here and in LinkUp.
    ++ctx_.state.linkSerial;
    link_.WriteReport(p::encodeTouchEnable(true));
    ctx_.os.SleepMs(100);
    link_.CloseDevice();
  } else {
    view_.SetStatus(status::kUnlinked);
    DisableAll();
    tickCount_ = 0;
    ctx_.state.linked = false;
  }
  ShowDetails();
}

void LinkSession::Tick() {
  bool present;
  // A frame sighting, when one is set, decides presence; otherwise the presence collection is
  // looked up on each tick.
  if (auto* sighting = ctx_.state.sighting) {
    sighting->NewTick();
    present = sighting->Look().presence;
  } else {
    present = link_.FindDevice(kPresenceCollection);
  }
  // The frame must be present while tickCount_ counts from 0 up to kLinkTicks, and the next
  // present tick links. ShowDetails runs only on the first counting tick. Any absent tick while
  // counting or linked unlinks and resets the count.
  if (present && tickCount_ != kLinkTicks && !ctx_.state.linked) {
    view_.SetStatus(status::kLinking);
    if (tickCount_++ == 0) ShowDetails();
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
  ++ctx_.state.linkSerial;
  ShowDetails();
  view_.HideVersionDialog();
  // The mode-flag query starts after a 50 ms lead pause and runs on the query step timer, not
  // inline.
  QueryModeFlagAfterLink(50);
}

void LinkSession::Unlink() {
  // The query is cancelled and its handle closed first. The release is zeroed and refused_
  // cleared, so the next frame is judged afresh.
  query_.Cancel();
  queryOwed_ = false;
  queryLink_.CloseDevice();
  ctx_.state.release = 0;
  view_.SetStatus(status::kUnlinked);
  DisableAll();
  view_.SetMultiTouchText(kMultiTouchText);
  view_.HideVersionDialog();
  tickCount_ = 0;
  ctx_.state.linked = false;
  refused_ = false;
  ShowDetails();
}

namespace {

// One exchange of command 08 with its retry, as steps: open "col03", write,
// 50 ms, read and await up to 1000 ms; when that fails and "col04" is still
// there, 50 ms, write again, 50 ms, read and await; close. The awaits look for
// the reply every 50 ms instead of blocking. Byte 5 of the reply, else 0.
struct ModeFlagExchange {
  static constexpr std::uint32_t kLookMs = 50;
  CHidLink& link;
  p::Report reply{};
  bool ok = false;
  // Set by Write; it turns StartRead and Await into no-ops for this try.
  bool writeFailed = false;
  bool retry = false;
  // Milliseconds spent polling in this try; StartRead resets it, so the retry gets its own
  // kReplyWaitMs.
  std::uint32_t waited = 0;
  std::uint32_t result = 0;

  TimedSteps::Next Write() {
    writeFailed = !link.WriteReport(p::encodeModeFlagQuery());
    // A refused write ends the try at once, as the exchange does.
    return {writeFailed ? 0u : 50u};
  }
  TimedSteps::Next StartRead() {
    waited = 0;
    if (writeFailed) return {};
    const auto code = link.ReadReport(reply);
    ok = code == err::kSuccess;
    return {};
  }
  TimedSteps::Next Await() {
    // ok already set means the read finished at once, so there is nothing to poll.
    if (ok || writeFailed) return {};
    switch (link.PollRead()) {
      case CHidLink::Poll::Delivered: ok = true; return {};
      case CHidLink::Poll::Failed: return {};
      case CHidLink::Poll::Pending: break;
    }
    if (waited >= kReplyWaitMs) {
      ok = link.AwaitRead(0);  // a reply that came at the last moment still counts
      return {};
    }
    waited += kLookMs;
    // again keeps this step at the front of the queue, so it runs once more after kLookMs.
    return {kLookMs, true};
  }
};

void AppendExchange(std::deque<TimedSteps::Step>& steps, const std::shared_ptr<ModeFlagExchange>& x) {
  steps.push_back([x] {
    x->link.OpenDevice(kCommandCollection);
    return x->Write();
  });
  steps.push_back([x] { return x->StartRead(); });
  steps.push_back([x] { return x->Await(); });
  // The retry, only while the frame is still there.
  steps.push_back([x] {
    // When retry is false, the next three steps return no pause and fall straight through to the
    // close.
    x->retry = !x->ok && x->link.FindDevice(kPresenceCollection);
    return TimedSteps::Next{x->retry ? 50u : 0u};
  });
  steps.push_back([x] { return x->retry ? x->Write() : TimedSteps::Next{}; });
  steps.push_back([x] { return x->retry ? x->StartRead() : TimedSteps::Next{}; });
  steps.push_back([x] { return x->retry ? x->Await() : TimedSteps::Next{}; });
  steps.push_back([x] {
    x->link.CloseDevice();
    x->result = x->ok ? p::modeFlagOf(x->reply) : 0;
    return TimedSteps::Next{};
  });
}

}  // namespace

void LinkSession::HoldFrame() { turns_.Hold(); }

void LinkSession::ReleaseFrame() { turns_.Release(); }

void LinkSession::QueryModeFlagAfterLink(std::uint32_t leadPauseMs) {
  // When unlinked, nothing happens. When a dialog holds the frame, the query is only marked owed,
  // and onFree queues it later.
  if (!ctx_.state.linked) return;
  if (!turns_.Free()) {
    queryOwed_ = true;
    return;
  }
  // Cancelling first drops any query still queued, so a new query replaces an old one instead of
  // running beside it.
  query_.Cancel();
  queryLink_.CloseDevice();
  // For releases 0x5000 through 0x5FFF the exchange runs ten times with 50 ms between runs, and
  // only the last run's result is taken.
  const bool tenTimes = ctx_.state.release >= 0x5000 && ctx_.state.release <= 0x5FFF;
  std::deque<TimedSteps::Step> steps;
  if (leadPauseMs > 0) steps.push_back([leadPauseMs] { return TimedSteps::Next{leadPauseMs}; });
  // This placeholder is always replaced, since the loop runs at least once.
  auto last = std::make_shared<ModeFlagExchange>(ModeFlagExchange{queryLink_});
  for (int i = 0; i < (tenTimes ? 10 : 1); ++i) {
    auto x = std::make_shared<ModeFlagExchange>(ModeFlagExchange{queryLink_});
    AppendExchange(steps, x);
    if (tenTimes) steps.push_back([] { return TimedSteps::Next{50}; });
    last = x;
  }
  steps.push_back([this, last] {
    TakeModeFlag(last->result);
    return TimedSteps::Next{};
  });
  query_.Queue(std::move(steps));
}

void LinkSession::TakeModeFlag(std::uint32_t result) {
  modeFlag_ = result;
  // A refused frame keeps every button disabled until it is unplugged.
  if (modeFlag_ == 1 && windows7or8_ && !refused_) {
    view_.EnableButton(MainButton::Settings, view_.SingleTouchValue() != 0);
  }
  // Each completed query lets the session rules lift a suspension left over from before the link.
  rules_.ResetAfterLink();
}

void LinkSession::ModeApplied(std::uint32_t singleTouch) {
  // Same rule as TakeModeFlag, applied with the value the mode dialog has just set.
  if (modeFlag_ == 1 && windows7or8_ && !refused_) view_.EnableButton(MainButton::Settings, singleTouch != 0);
}

void LinkSession::TouchEnabledChanged(std::uint32_t allEn) {
  // An all_en of 0 disables Calibrate and, on Windows 7 or 8, MultiTouch; Settings is not touched.
  view_.EnableButton(MainButton::Calibrate, allEn != 0);
  if (windows7or8_) view_.EnableButton(MainButton::MultiTouch, allEn != 0);
}

// ---- the buttons around their dialogs ---------------------------------------------------

void BeforeCalibration(ToolContext&, SessionRules& rules, TimerHost& timers, LinkSession* link) {
  // The frame is held so the mode query yields to the dialog. The link timer stops here and
  // restarts after the dialog with kLinkTickAfterDialogMs.
  if (link) link->HoldFrame();
  timers.StopTimer(tool::kLinkTimer);
  rules.CalibrationStarts();
}

void AfterCalibration(ToolContext&, SessionRules& rules, TimerHost& timers, LinkSession* link) {
  timers.StartTimer(tool::kLinkTimer, tool::kLinkTickAfterDialogMs);
  rules.CalibrationEnds();
  if (link) link->ReleaseFrame();
}

std::optional<ProcessLaunch> PenSettingsLaunch(ToolContext& ctx, bool windows7or8) {
  // No launch on other Windows versions, or when smo_en reads 1; a missing value counts as 0 here.
  if (!windows7or8 || ReadSmoEn(ctx, 0) == 1) return std::nullopt;
  return PenAndInputSettingsLaunch(ctx.os.WindowsDirectory());
}

void BeforeSettings(TimerHost& timers, LinkSession* link) {
  if (link) link->HoldFrame();
  timers.StopTimer(tool::kLinkTimer);
}

void AfterSettings(ToolContext& ctx, TimerHost& timers, LinkSession& link, MainView& view) {
  timers.StartTimer(tool::kLinkTimer, tool::kLinkTickAfterDialogMs);
  // A run-once marker equal to kRestartMarkerText shows the restart status.
  if (ctx.registry.ReadRegString(RegRoot::CurrentUser, reg::kRunOnceKey, reg::kRestartMarker, L"") == reg::kRestartMarkerText) {
    view.SetStatus(status::kRestart);
  }
  // all_en has a field of its own: it never overwrites the value of smo_en
  // saved for a calibration or a console disconnect.
  link.TouchEnabledChanged(ctx.registry.ReadRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kAllEn, 1));
  link.ReleaseFrame();
}

// ---- reset to defaults -------------------------------------------------------------------

ResetSequence::ResetSequence(ToolContext& context, TimerHost& timers)
    : ctx_(context), steps_(timers, tool::kResetStepTimer) {}

bool ResetSequence::Start(LinkSession& session, MainView& view, std::function<void()> done) {
  // Refuses while a reset is still running or when the user declines. Otherwise it writes the
  // mouse defaults at once and queues the frame commands.
  if (steps_.Busy()) return false;
  if (!view.AskYesNo(L"重置后，您的设置将被删除。", L"要重置触摸设备的默认参数吗？")) return false;
  auto& ctx = ctx_;
  const auto height = LeadingDecimal(ctx.registry.ReadRegString(RegRoot::CurrentUser, reg::kMouseKey, reg::kDoubleClickHeight, L"40"));
  const auto speed = LeadingDecimal(ctx.registry.ReadRegString(RegRoot::CurrentUser, reg::kMouseKey, reg::kDoubleClickSpeed, L"480"));
  bool logOff = false;
  // Example: a stored speed read as 500 differs from 480, so the user is asked. Yes logs off in
  // the last step; no only shows the restart status.
  if (height != 40 || speed != 480) {
    if (view.AskYesNo(L"有些参数需要重新启动计算机才能生效。", L"您想现在重新启动计算机吗？")) {
      logOff = true;
    } else {
      view.SetStatus(status::kRestart);
    }
  }
  ctx.registry.WriteRegString(RegRoot::CurrentUser, reg::kMouseKey, reg::kDoubleClickHeight, L"40");
  ctx.registry.WriteRegString(RegRoot::CurrentUser, reg::kMouseKey, reg::kDoubleClickWidth, L"40");
  ctx.registry.WriteRegString(RegRoot::CurrentUser, reg::kMouseKey, reg::kDoubleClickSpeed, L"480");

  // Each command is followed by its 50 ms pause, waited out on the step timer.
  CHidLink& link = session.Link();
  // The frame stays held for the whole sequence and is released by the last step, after done.
  session.HoldFrame();
  std::deque<TimedSteps::Step> steps;
  const auto send = [&steps, &link](const p::Report& command) {
    steps.push_back([&link, command] {
      link.WriteReport(command);
      return TimedSteps::Next{50};
    });
  };
  steps.push_back([&link] {
    link.OpenDevice(kCommandCollection);
    return TimedSteps::Next{};
  });
  // Releases below fw::kFirstReporting get the separate defaults commands, kAllEn2002 set to 1 and
  // an extra 50 ms pause; all others get the single reset command.
  if (ctx.state.release < fw::kFirstReporting) {
    send(p::encodeDefaultsResetStart());
    send(p::encodeRightButtonParams(2000, 3));
    send(p::encodeRightButtonEnable(true));
    steps.push_back([&ctx, &link] {
      ctx.registry.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kAllEn2002, 1);
      link.WriteReport(p::encodeTouchEnable(true));
      return TimedSteps::Next{50};
    });
    steps.push_back([] { return TimedSteps::Next{50}; });
  } else {
    send(p::encodeReset());
  }
  steps.push_back([&link] {
    link.CloseDevice();
    return TimedSteps::Next{50};
  });
  steps.push_back([&ctx, &session, logOff, done = std::move(done)] {
    // Log-off is requested before done runs and before the frame is released.
    if (logOff) ctx.os.LogOff();
    if (done) done();
    session.ReleaseFrame();
    return TimedSteps::Next{};
  });
  steps_.Queue(std::move(steps));
  return true;
}

}  // namespace tessaron::win
