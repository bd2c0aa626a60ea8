// One message on the single-instance channel: a 4-byte big-endian length,
// then that many bytes of UTF-8 text. The receiver's side is a pure function
// of the bytes arrived so far, so that any byte stream a peer may send can be
// tried against it.
#pragma once

#include <QByteArray>
#include <QString>

namespace tessaron::app {

constexpr int kMessageHeaderBytes = 4;

// The frame for a message of at most maxBytes of UTF-8; empty when longer.
QByteArray encodeMessageFrame(const QString& message, int maxBytes);

enum class MessageFrame {
  Incomplete,  // wait for more bytes
  TooLarge,    // the length says more than maxBytes: drop the peer
  Complete,    // message holds the text, consumed the bytes it took
};
MessageFrame decodeMessageFrame(const QByteArray& arrived, int maxBytes, QString* message, qsizetype* consumed);

}  // namespace tessaron::app
