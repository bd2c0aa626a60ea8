// Every decoder of a report the frame (or the host) may send: 64 bytes from
// the input, zero-padded, through each of them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tessaron/protocol/codec.h"
#include "tessaron/protocol/identity_text.h"
#include "tessaron/protocol/report.h"

namespace proto = tessaron::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The buffer starts all zero, so a short input leaves the rest as zeros; a 10-byte input fills
  // bytes 0 to 9 and bytes 10 to 63 stay 0.
  unsigned char bytes[64] = {};
  // At most 64 bytes are copied, so a longer input is cut off and never overruns the buffer.
  std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  const proto::Report r = proto::fromBytes(bytes);
  // The identity's text helpers run only when decodeIdentity yields a value, so they see only
  // fields it accepted.
  if (auto id = proto::decodeIdentity(r)) {
    (void)proto::pidText(id->fid, id->date, id->num);
    (void)proto::sidText(id->checksum, id->svn);
  }
  (void)proto::decodeModelName(r);
  (void)proto::decodeCalCheckAnswer(r);
  (void)proto::calStepOf(r);
  (void)proto::calDeviation(r);
  (void)proto::decodeTouchSettings(r);
  (void)proto::decodeRotation(r);
  (void)proto::decodeRotationSet(r);
  (void)proto::decodeAdcWrite(r);
  (void)proto::decodeAdcReply(r);
  (void)proto::decodeLightCommand(r);
  (void)proto::decodeLightState(r);
  (void)proto::decodeLightCounts(r);
  (void)proto::decodeLevelBlock(r);
  (void)proto::decodeRightButtonReply(r);
  (void)proto::decodeRightButtonParams(r);
  (void)proto::decodeTouchReply(r);
  (void)proto::modeFlagOf(r);
  (void)proto::releaseDotted(proto::getLe32(r, 2));
  // Every result is discarded; only a crash or a sanitizer fault counts.
  return 0;
}
