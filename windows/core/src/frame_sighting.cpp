/*
 * Caches whether the command and presence collections are among the HID interfaces, walking them
 * only at every kBackstopLooks-th call or after a failed walk; in between, Look returns the last
 * result.
 */
#include "tessaron/windows/frame_sighting.h"

#include "tessaron/windows/device_table.h"

namespace tessaron::win {

FrameSighting::Seen FrameSighting::Look() {
  if (!stale_ && ++looks_ < kBackstopLooks) return seen_;
  stale_ = false;
  looks_ = 0;
  ++walks_;
  Seen seen;
  const auto walk = hid_.WalkInterfaces([&](const std::wstring& path) {
    if (!seen.command && MatchDevicePath(path, kCommandCollection) >= 0) seen.command = true;
    if (!seen.presence && MatchDevicePath(path, kPresenceCollection) >= 0) seen.presence = true;
    // Returning true ends the walk once both have been seen.
    return seen.command && seen.presence;
  });
  // A walk that failed says nothing: look again next time.
  if (walk == HidWalk::Failed) stale_ = true;
  seen_ = seen;
  return seen_;
}

}  // namespace tessaron::win
