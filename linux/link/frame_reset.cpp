/*
 * Builds a reset's two commands: above kIdentityAbove a warning then the reset, otherwise the
 * reset twice.
 */
#include "frame_reset.h"

#include "tessaron/protocol/codec.h"

namespace tessaron::link {

std::vector<proto::Report> resetReports(std::uint32_t release) {
  if (release > proto::release::kIdentityAbove) return {proto::encodeBeforeReset(), proto::encodeReset()};
  return {proto::encodeReset(), proto::encodeReset()};
}

}  // namespace tessaron::link
