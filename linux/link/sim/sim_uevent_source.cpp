/*
 * A hand-fed uevent source. post() queues messages and wake() sets a flag; both hold one mutex and
 * notify the condition variable that receive() blocks on. usbDeviceUevent builds NUL-separated
 * kernel-style text and numbers each message from a counter that every call shares.
 */
#include "sim_uevent_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tessaron::link {

long SimUeventSource::receive(char* buf, std::size_t capacity) {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return woken_ || !messages_.empty(); });
  // A pending wake comes before any queued message and is consumed once, so the next call returns
  // messages again.
  if (woken_) {
    woken_ = false;
    return kWoken;
  }
  const std::string m = std::move(messages_.front());
  messages_.pop_front();
  // A message longer than capacity is cut short without an error, and its remaining bytes are
  // dropped.
  const std::size_t n = std::min(capacity, m.size());
  std::memcpy(buf, m.data(), n);
  return long(n);
}

void SimUeventSource::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  woken_ = true;
  cv_.notify_all();
}

void SimUeventSource::post(std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(std::move(message));
  cv_.notify_all();
}

std::string usbDeviceUevent(const std::string& action, std::uint16_t vendor, std::uint16_t product,
                            std::uint16_t release, bool vendorProperty) {
  // The counter is shared by every call: the first message gets SEQNUM=4001, the next 4002.
  static unsigned seqnum = 4000;
  const std::string devpath = "/devices/platform/dummy_hcd.0/usb1/1-1";
  char productText[64], vendorText[32];
  std::snprintf(productText, sizeof productText, "PRODUCT=%x/%x/%x", vendor, product, release);
  // Unlike PRODUCT, this field is zero-padded: vendor 0x0483 gives 0483 here but 483 in PRODUCT.
  std::snprintf(vendorText, sizeof vendorText, "ID_VENDOR_ID=%04x", vendor);
  std::string m;
  auto add = [&m](const std::string& text) {
    m += text;
    m.push_back('\0');
  };
  add(action + "@" + devpath);
  add("ACTION=" + action);
  add("DEVPATH=" + devpath);
  add("SUBSYSTEM=usb");
  add("DEVTYPE=usb_device");
  add(productText);
  if (vendorProperty) add(vendorText);
  add("SEQNUM=" + std::to_string(++seqnum));
  return m;
}

}  // namespace tessaron::link
