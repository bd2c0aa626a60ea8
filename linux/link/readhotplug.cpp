/*
 * Turns kernel uevents into plug and unplug signals for frames of the family. parseUevent splits
 * one buffer into its NUL-terminated texts and answers Add or Remove only when an action text and
 * a vendor text are both present. ReadHotplugThread's run loop takes buffers from a UeventSource,
 * parses them against the family's vendor ID and emits DeviceAdd or DeviceRemove. stop() requests
 * interruption and wakes the source before waiting, so the loop gets back to its interruption
 * check.
 */
#include "readhotplug.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tessaron/protocol/vendor.h"
#include "thread_edges.h"

namespace tessaron::link {
namespace {

bool startsWith(const char* text, std::size_t textLen, const std::string& prefix) {
  return textLen >= prefix.size() && std::memcmp(text, prefix.data(), prefix.size()) == 0;
}

}  // namespace

HotplugEvent parseUevent(const char* buf, std::size_t len, std::uint16_t vendorId) {
  if (buf == nullptr || len < kUeventMinLength || len > kUeventBufferSize) return HotplugEvent::None;

  char text[32];
  // Either property marks the vendor. "%04x" pads and "%x" does not: vendor 0x0abc gives
  // "ID_VENDOR_ID=0abc" and "PRODUCT=abc/".
  std::snprintf(text, sizeof text, "ID_VENDOR_ID=%04x", vendorId);
  const std::string vendorProperty = text;
  std::snprintf(text, sizeof text, "PRODUCT=%x/", vendorId);
  const std::string productProperty = text;
  static const std::string kAdd = "ACTION=add";
  static const std::string kRemove = "ACTION=remove";

  int action = 0;
  bool vendor = false;
  std::size_t start = 0;
  while (start < len) {
    const void* nul = std::memchr(buf + start, '\0', len - start);
    if (nul == nullptr) break;  // an unterminated tail is not a text
    const std::size_t end = std::size_t(static_cast<const char*>(nul) - buf);
    const char* t = buf + start;
    const std::size_t tlen = end - start;
    // Texts are matched by prefix, and a later action text overrides an earlier one.
    if (startsWith(t, tlen, kAdd))
      action = 1;
    else if (startsWith(t, tlen, kRemove))
      action = 2;
    else if (startsWith(t, tlen, vendorProperty) || startsWith(t, tlen, productProperty))
      vendor = true;
    start = end + 1;
  }
  if (!vendor) return HotplugEvent::None;
  if (action == 1) return HotplugEvent::Add;
  if (action == 2) return HotplugEvent::Remove;
  return HotplugEvent::None;
}

}  // namespace tessaron::link

ReadHotplugThread::ReadHotplugThread(QObject* parent)
    : ReadHotplugThread(tessaron::link::makeNetlinkUeventSource(), parent) {}

ReadHotplugThread::ReadHotplugThread(std::unique_ptr<tessaron::link::UeventSource> source_, QObject* parent)
    : QThread(parent), source(std::move(source_)) {
  std::memset(buf, 0, sizeof buf);
}

ReadHotplugThread::~ReadHotplugThread() { stop(); }

void ReadHotplugThread::stop() {
  requestInterruption();
  if (source) source->wake();
  wait();
  tessaron::link::edges::ended(this);
}

void ReadHotplugThread::run() {
  const tessaron::link::edges::RunEnd end(this);
  using tessaron::link::HotplugEvent;
  if (!source || !source->ready()) return;  // no events: new frames are still found by the timer
  while (!isInterruptionRequested()) {
    // These are cleared on each pass, so they describe only the last event that matched.
    action = 0;
    vendor = false;
    len = source->receive(buf, sizeof buf);
    // A wake from stop() loops back to the interruption check without parsing.
    if (len == tessaron::link::UeventSource::kWoken) continue;
    if (len < 0) {
      QThread::msleep(10);  // a failing socket must not spin
      continue;
    }
    switch (tessaron::link::parseUevent(buf, std::size_t(len), tessaron::proto::kFamilyVendorId)) {
      case HotplugEvent::Add:
        action = 1;
        vendor = true;
        emit DeviceAdd();
        break;
      case HotplugEvent::Remove:
        action = 2;
        vendor = true;
        emit DeviceRemove();
        break;
      case HotplugEvent::None: break;
    }
  }
}
