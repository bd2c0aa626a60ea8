/*
 * Backs a touch settings dialog. It loads double-click values from the registry and right-button
 * and touch settings from the device, keeps them in values_ while the user steps them within set
 * ranges, and writes them back on OK. Device work runs as TimedSteps queued on one step timer, and
 * later steps read the results of StepExchange objects appended before them. The link is opened
 * for a load or an apply and closed afterwards. While applying_ is set, Cancel and a second OK are
 * refused and FramePresent reports the frame present.
 */
#include "tessaron/windows/settings_dialog.h"

#include <string>

#include "tessaron/protocol/codec.h"
#include "tessaron/windows/step_exchange.h"

namespace tessaron::win {

namespace p = tessaron::proto;

namespace {
// Reply to 03: duration (32-bit, low byte first), range, on.
constexpr std::size_t kDurationAt = 2;
constexpr std::size_t kRangeAt = 6;
constexpr std::size_t kOnAt = 8;
}  // namespace

SettingsDialogCore::SettingsDialogCore(HidSystem& hid, Pause& pause, RegistryStore& store, SettingsHost& host,
                                       TimerHost& timers, std::uint16_t release)
    : link_(hid, pause), store_(store), host_(host), steps_(timers, kStepTimer), release_(release) {}

void SettingsDialogCore::Init() {
  // Runs once, and never after Close.
  if (initialised_ || closed_) return;
  initialised_ = true;
  QueueLoad(true);
}

void SettingsDialogCore::OnShowWindow(bool shown) {
  // Each later showing reloads, unless the frame has been pulled out.
  if (!shown || !initialised_ || closed_ || pulledOut_) return;
  QueueLoad(false);
}

void SettingsDialogCore::Close() {
  closed_ = true;
  steps_.Cancel();
  link_.CloseDevice();
}

// One queue: registry values first, then the right-button query, then the touch query, or the
// registry's stored flag before kTouchQueryRelease. Any failure calls LoadEnded(false), which
// closes the dialog.
void SettingsDialogCore::QueueLoad(bool first) {
  std::deque<TimedSteps::Step> steps;
  auto rightButton = std::make_shared<StepExchange>(link_, p::encodeRightButtonQuery(), 50);
  auto touch = std::make_shared<StepExchange>(link_, p::encodeTouchQuery(), 100);
  steps.push_back([this, first] {
    const auto root = RegRoot::CurrentUser;
    values_.range =
        kRangeRange.Clip(LeadingDecimal(store_.ReadRegString(root, reg::kMouseKey, reg::kDoubleClickHeight, L"40")));
    // Speed is stored inverted: the registry holds kDoubleClickSum minus it, and Apply writes the
    // same difference back.
    values_.speed = kSpeedRange.Clip(kDoubleClickSum - (long long)LeadingDecimal(store_.ReadRegString(
                                                           root, reg::kMouseKey, reg::kDoubleClickSpeed, L"480")));
    // A failed open ends the load at once as a failure.
    if (!link_.OpenDevice(kCommandCollection)) LoadEnded(false, first);
    return TimedSteps::Next{};
  });
  StepExchange::Append(steps, rightButton);
  steps.push_back([this, first, rightButton] {
    if (!rightButton->ok) {
      LoadEnded(false, first);
      return TimedSteps::Next{};
    }
    const auto& reply = rightButton->reply;
    values_.duration = kDurationRange.Clip(p::getLe32(reply, kDurationAt));
    values_.rightRange = kRightRangeRange.Clip(reply[kRangeAt]);
    values_.rightOn = reply[kOnAt] != 0;
    return TimedSteps::Next{};
  });
  // Older releases have no touch query, so the touch flag comes from the registry and the enables
  // are reset to their defaults.
  if (release_ >= kTouchQueryRelease) {
    StepExchange::Append(steps, touch);
    steps.push_back([this, first, touch] {
      if (!touch->ok) {
        LoadEnded(false, first);
        return TimedSteps::Next{};
      }
      values_.touchOn = touch->reply[p::at::kParams] != 0;
      EnableByValues();
      link_.CloseDevice();
      LoadEnded(true, first);
      return TimedSteps::Next{};
    });
  } else {
    steps.push_back([this, first] {
      values_.touchOn = store_.ReadRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kAllEn2002, 1) != 0;
      enables_ = {};
      link_.CloseDevice();
      LoadEnded(true, first);
      return TimedSteps::Next{};
    });
  }
  steps_.Queue(std::move(steps));
}

void SettingsDialogCore::LoadEnded(bool ok, bool first) {
  // Only the first load records the speed and range that OnOk compares against, so a reload does
  // not move that baseline.
  if (first) {
    loadedSpeed_ = values_.speed;
    loadedRange_ = values_.range;
  }
  if (!ok) {
    // The error path closes the dialog: a reload queued behind is dropped.
    Close();
  }
  host_.LoadDone(ok);
}

void SettingsDialogCore::EnableByValues() {
  enables_.general = values_.touchOn;
  // Right-button values are enabled only while touch is also on.
  enables_.rightValues = values_.touchOn && values_.rightOn;
}

void SettingsDialogCore::OnTouchBox(bool ticked) {
  values_.touchOn = ticked;
  EnableByValues();
}

void SettingsDialogCore::OnRightBox(bool ticked) {
  values_.rightOn = ticked;
  // With touch off, the box changes the value but not the enable.
  if (values_.touchOn) enables_.rightValues = ticked;
}

// Clip holds speed, range and duration at their limits, while the right range is simply left alone
// at either end.
void SettingsDialogCore::OnStep(SettingsStep step) {
  auto& v = values_;
  switch (step) {
    case SettingsStep::Slower: v.speed = kSpeedRange.Clip(v.speed - 50); break;
    case SettingsStep::Faster: v.speed = kSpeedRange.Clip(v.speed + 50); break;
    case SettingsStep::Smaller: v.range = kRangeRange.Clip(v.range - 5); break;
    case SettingsStep::Larger: v.range = kRangeRange.Clip(v.range + 5); break;
    case SettingsStep::Shorter: v.duration = kDurationRange.Clip(v.duration - 200); break;
    case SettingsStep::Longer: v.duration = kDurationRange.Clip(v.duration + 200); break;
    case SettingsStep::RightSmaller:
      if (v.rightRange - 1 >= kRightRangeRange.min) --v.rightRange;
      break;
    case SettingsStep::RightLarger:
      if (v.rightRange + 1 <= kRightRangeRange.max) ++v.rightRange;
      break;
  }
}

// On the first miss it marks the frame pulled out and closes, so later calls return false without
// looking again.
bool SettingsDialogCore::FramePresent() {
  // OK's writes go on, as they would to a frame that is gone: not noticed.
  if (applying_) return true;
  if (!pulledOut_ && !link_.FindDevice(kPresenceCollection)) {
    pulledOut_ = true;
    Close();
  }
  return !pulledOut_;
}

bool SettingsDialogCore::Cancel() {
  if (applying_) return false;
  Close();
  return true;
}

// OK compares speed and range with the first load. If they are unchanged, it applies at once,
// after a confirmation when touch is being turned off. A change needs a restart: yes applies and
// then logs off, and no applies and writes kRestartMarker under RunOnce.
SettingsOk SettingsDialogCore::OnOk() {
  namespace t = settings_text;
  // Each question runs its own message loop, in which the presence timer may
  // find the frame gone and close the dialog: after every answer look again.
  const auto ask = [&](std::wstring_view l1, std::wstring_view l2) { return host_.Ask(l1, l2); };
  if (pulledOut_) return SettingsOk::Abandoned;
  // A load or apply still under way keeps the dialog open.
  if (Loading() || applying_) return SettingsOk::StayOpen;
  const auto done = [this] { host_.ApplyDone(); };
  const bool unchanged = values_.speed == loadedSpeed_ && values_.range == loadedRange_;
  if (unchanged) {
    if (!values_.touchOn) {
      const bool yes = ask(t::kDisableTouch, t::kLoseControl);
      if (pulledOut_) return SettingsOk::Abandoned;
      if (!yes) return SettingsOk::StayOpen;
    }
    Apply(done);
    return SettingsOk::Close;
  }
  const bool restartNow = ask(t::kRestartNeeded, t::kRestartNow);
  if (pulledOut_) return SettingsOk::Abandoned;
  if (restartNow) {
    Apply([this, done] {
      host_.LogOff();
      done();
    });
    return SettingsOk::Close;
  }
  if (!values_.touchOn) {
    const bool yes = ask(t::kDisableTouch, t::kLoseControl);
    if (pulledOut_) return SettingsOk::Abandoned;
    if (!yes) return SettingsOk::StayOpen;
  }
  Apply([this, done] {
    store_.WriteRegVolatileString(RegRoot::CurrentUser, reg::kRunOnceKey, reg::kRestartMarker, reg::kRestartMarkerText);
    done();
  });
  return SettingsOk::Close;
}

// Registry values are written at once. Device writes are queued 50 ms apart on the step timer, and
// the last step closes the link and clears applying_ before after runs. Width gets the same value
// as height.
void SettingsDialogCore::Apply(std::function<void()> after) {
  if (pulledOut_ || applying_) return;
  const auto root = RegRoot::CurrentUser;
  const std::wstring range = std::to_wstring(values_.range);
  store_.WriteRegString(root, reg::kMouseKey, reg::kDoubleClickHeight, range);
  store_.WriteRegString(root, reg::kMouseKey, reg::kDoubleClickWidth, range);
  store_.WriteRegString(root, reg::kMouseKey, reg::kDoubleClickSpeed, std::to_wstring(kDoubleClickSum - values_.speed));
  store_.WriteRegDword(root, reg::kServiceKey, reg::kAllEn, values_.touchOn ? 1 : 0);

  // A load still under way ends here: the writes take the link.
  steps_.Cancel();
  link_.CloseDevice();
  applying_ = true;
  // The queued steps work on this copy, so they write the values as they stood at OK even if
  // values_ changes meanwhile.
  const SettingsValues v = values_;
  std::deque<TimedSteps::Step> steps;
  steps.push_back([this, v] {
    link_.OpenDevice(kCommandCollection);
    link_.WriteReport(p::encodeRightButtonParams(std::uint32_t(v.duration), std::uint8_t(v.rightRange)));
    return TimedSteps::Next{50};
  });
  steps.push_back([this, v] {
    link_.WriteReport(p::encodeRightButtonEnable(v.rightOn));
    return TimedSteps::Next{50};
  });
  steps.push_back([this, v] {
    // kAllEn was written at once, but kAllEn2002 is written only here, together with the device's
    // touch write.
    store_.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kAllEn2002, v.touchOn ? 1 : 0);
    link_.WriteReport(p::encodeTouchEnable(v.touchOn));
    return TimedSteps::Next{50};
  });
  steps.push_back([this, after = std::move(after)] {
    link_.CloseDevice();
    applying_ = false;
    if (after) after();
    return TimedSteps::Next{};
  });
  steps_.Queue(std::move(steps));
}

}  // namespace tessaron::win

namespace tessaron::win {

ProcessLaunch PenAndInputSettingsLaunch(std::wstring_view windowsDirectory) {
  std::wstring dir(windowsDirectory);
  while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  ProcessLaunch launch;
  launch.application = dir + L"\\system32\\control.exe";
  launch.commandLine = L"\"" + launch.application + L"\" /name Microsoft.PenAndInputDevices";
  return launch;
}

}  // namespace tessaron::win
