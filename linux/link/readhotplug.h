// The hot-plug monitor: listens to the device event stream and tells the
// link core when a frame of the family comes or goes, so that a link is
// made at once and a removal is noticed at all.
#pragma once

#include <QThread>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "uevent_source.h"

namespace tessaron::link {

enum class HotplugEvent { None, Add, Remove };

inline constexpr std::size_t kUeventMinLength = 32;
inline constexpr std::size_t kUeventBufferSize = 4096;

// Walks one received message of `len` bytes: every text that starts the
// buffer or follows a NUL, and is itself ended by a NUL within `len`, is
// compared by its first characters with "ACTION=add", "ACTION=remove" and the
// family's vendor: "ID_VENDOR_ID=<vid, 4 lower-case hex digits>" or the
// kernel's own "PRODUCT=<vid, lower-case hex without leading zeros>/" (the
// device manager's removal re-broadcast carries no ID_VENDOR_ID). Messages
// shorter than 32 or longer than 4096 bytes name nothing. Never reads at or
// past buf[len].
HotplugEvent parseUevent(const char* buf, std::size_t len, std::uint16_t vendorId);

}  // namespace tessaron::link

class ReadHotplugThread : public QThread {
  Q_OBJECT

 public:
  // Listens to the kernel's uevent netlink socket.
  explicit ReadHotplugThread(QObject* parent = nullptr);
  // Listens to the given source (tests, the demo).
  explicit ReadHotplugThread(std::unique_ptr<tessaron::link::UeventSource> source, QObject* parent = nullptr);
  ~ReadHotplugThread() override;

  // Ends the receive loop and waits for the thread.
  void stop();
  // Whether device events can be heard at all (the source was set up).
  bool listening() const { return source && source->ready(); }

 signals:
  void DeviceAdd();
  void DeviceRemove();

 protected:
  void run() override;

 private:
  std::unique_ptr<tessaron::link::UeventSource> source;
  long len = 0;
  bool vendor = false;
  int action = 0;  // 0 none, 1 add, 2 remove
  char buf[tessaron::link::kUeventBufferSize];
};
