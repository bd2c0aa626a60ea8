/*
 * Frames single-instance messages as a 4-byte big-endian length followed by UTF-8 text, and
 * decodes them from the bytes that have arrived so far without ever reading past them.
 */
#include "instance_message.h"

#include <QtEndian>

namespace tessaron::app {

QByteArray encodeMessageFrame(const QString& message, int maxBytes) {
  const QByteArray payload = message.toUtf8();
  if (payload.size() > maxBytes) return {};
  QByteArray frame(kMessageHeaderBytes, '\0');
  qToBigEndian(quint32(payload.size()), frame.data());
  return frame + payload;
}

MessageFrame decodeMessageFrame(const QByteArray& arrived, int maxBytes, QString* message, qsizetype* consumed) {
  if (arrived.size() < kMessageHeaderBytes) return MessageFrame::Incomplete;
  const quint32 size = qFromBigEndian<quint32>(arrived.constData());
  // The limit is checked before waiting for the payload, so a header claiming 10000 bytes against
  // a 4096 limit is refused at once.
  if (size > quint32(maxBytes)) return MessageFrame::TooLarge;
  if (arrived.size() < kMessageHeaderBytes + qsizetype(size)) return MessageFrame::Incomplete;
  *message = QString::fromUtf8(arrived.constData() + kMessageHeaderBytes, qsizetype(size));
  *consumed = kMessageHeaderBytes + qsizetype(size);
  return MessageFrame::Complete;
}

}  // namespace tessaron::app
