// What the dialogs of Tessaron for Windows share: the program-wide state,
// owned by the main dialog and handed to every dialog it creates, and the
// services they reach the system through. No globals: a dialog gets this
// record from its owner.
#pragma once

#include <cstdint>

#include "tessaron/windows/hid_system.h"
#include "tessaron/windows/os_services.h"
#include "tessaron/windows/registry.h"

namespace tessaron::win {

class FrameSighting;
class FrameTurns;

// The program-wide state. The release number is the frame's 16-bit version
// number from the HID attributes of its command collection, one hexadecimal
// digit per version component (0x2023 is firmware 2.0.2.3); the main dialog
// sets it at every link-up and clears it at every unlink.
struct ToolState {
  std::uint16_t release = 0;
  bool linked = false;  // the main dialog's link state: a frame is linked
  // Counts the main dialog's link-ups, so that what is owed to each link (the
  // touch mode) is given once per link, whichever side links first.
  std::uint32_t linkSerial = 0;
  // The look at the HID interfaces both dialogs' ticks share; null: each tick
  // walks them itself.
  FrameSighting* sighting = nullptr;
  // Whose turn it is to talk to the frame (the main dialog's LinkSession
  // keeps it); null: nobody waits for a turn.
  FrameTurns* turns = nullptr;
};

// Firmware generations the tool tells apart by the release number.
namespace fw {
inline constexpr std::uint16_t kTooOld = 0x2001;          // and below: refused
inline constexpr std::uint16_t kNoMultiTouch = 0x2002;    // links, without the multi-touch dialog
inline constexpr std::uint16_t kFirstReporting = 0x2005;  // first that reports its settings; keep-alive from here
inline constexpr std::uint16_t kLastKeepAlive = 0x2022;   // last that needs the keep-alive
inline constexpr std::uint16_t kFirstModeCommand = 0x2023;  // gets its touch mode by command 30
inline constexpr std::uint16_t kFirstIdentity = 0x2018;   // answers the identity query
}  // namespace fw

// The services and state a dialog of the tool works with.
struct ToolContext {
  HidSystem& hid;
  RegistryStore& registry;
  OsServices& os;
  ToolState& state;
};

// Timers, private messages and menu commands of the main dialog.
namespace tool {
inline constexpr std::uintptr_t kLinkTimer = 1;           // link state machine, 600 ms (500 ms later)
inline constexpr std::uintptr_t kRestoreTimer = 2;        // single-touch restore, 5000 ms
inline constexpr std::uintptr_t kLauncherCloseTimer = 11;  // closes Brimlet's window, 5000 ms
inline constexpr std::uint32_t kLinkTickMs = 600;
inline constexpr std::uint32_t kLinkTickAfterDialogMs = 500;
inline constexpr std::uint32_t kRestoreDelayMs = 5000;
inline constexpr std::uint32_t kLauncherCloseMs = 5000;
inline constexpr std::uint32_t kTrayCallback = 1124;  // WM_USER + 100
inline constexpr std::uint32_t kTrayShow = 1125;      // tray menu "显示"
inline constexpr std::uint32_t kTrayExit = 1126;      // tray menu "退出"
inline constexpr std::uint32_t kShowRequest = 1127;   // WM_USER + 103, from a second start
inline constexpr std::uint32_t kTrayIconId = 128;
// The multi-touch dialog's own timer (its window's timer 2), every 500 ms.
inline constexpr std::uintptr_t kModeTimer = 2;
inline constexpr std::uint32_t kModeTickMs = 500;
// The steps of a sequence whose pauses are waited out in the message loop
// (the mode-flag query on the main dialog, the mode commands on the
// multi-touch dialog).
inline constexpr std::uintptr_t kQueryStepTimer = 21;
inline constexpr std::uintptr_t kModeStepTimer = 22;
inline constexpr std::uintptr_t kVersionStepTimer = 23;  // the version link's query, on the main dialog
// (24 is the tray icon keeper's retry.)
inline constexpr std::uintptr_t kSettingsStepTimer = 25;  // the settings dialog's load, on its own window
inline constexpr std::uintptr_t kResetStepTimer = 26;     // the reset to defaults, on the main dialog
inline constexpr std::uintptr_t kServiceWaitTimer = 27;   // the waits for a started tablet service, on the main dialog
}  // namespace tool

}  // namespace tessaron::win
