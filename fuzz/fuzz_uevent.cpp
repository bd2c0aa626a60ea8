// One message from the kernel's uevent socket, as the hot-plug monitor reads it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "readhotplug.h"
#include "tessaron/protocol/vendor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A buffer of exactly the message's length, so that any read past it shows.
  const std::vector<char> buf(data, data + size);
  (void)tessaron::link::parseUevent(buf.data(), buf.size(), tessaron::proto::kFamilyVendorId);
  return 0;
}
