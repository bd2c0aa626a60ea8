// Bytes a peer sends to the running instance's socket: the framing must never
// read beyond what arrived nor take more than the limit.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "instance_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kMax = 4096;
  const QByteArray arrived(reinterpret_cast<const char*>(data), qsizetype(size));
  QString message;
  qsizetype consumed = 0;
  using tessaron::app::MessageFrame;
  if (tessaron::app::decodeMessageFrame(arrived, kMax, &message, &consumed) == MessageFrame::Complete) {
    if (consumed > arrived.size() || consumed > tessaron::app::kMessageHeaderBytes + kMax) __builtin_trap();
    // What a sender frames, the receiver reads back unchanged.
    const QByteArray again = tessaron::app::encodeMessageFrame(message, 4 * kMax);
    QString back;
    qsizetype used = 0;
    if (tessaron::app::decodeMessageFrame(again, 4 * kMax, &back, &used) != MessageFrame::Complete || back != message)
      __builtin_trap();
  }
  return 0;
}
