// The connection manager and report router of Tessaron for Linux, without a
// window: finds and links the frame, asks for its identity, unlinks when it
// goes, sends every command one at a time at least 50 ms apart, and hands
// every report the reader takes to its listeners. It wires its own reader,
// timer and hot-plug monitor; the main window, the command line and the
// kernel rig's guest only listen to it and hand it commands.
#pragma once

#include <QObject>
#include <QMutex>

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "vlmutil.h"

namespace HID_AdpterPacket {
class HID_Adapter;
class OP_HID_Adapter;
}  // namespace HID_AdpterPacket
namespace tessaron::link {
class HiddevKernel;
class UeventSource;
}  // namespace tessaron::link
class ReadReportThread;
class ReadHotplugThread;
class writereportthread;
class QTimer;

class LinkCore : public QObject {
  Q_OBJECT

 public:
  // Why no frame is linked (for the user's eyes; the link itself does not care).
  enum class NoLink {
    None,        // linked, or not looked for yet
    NoFrame,     // no node of the family's vendor among those this user may open
    NodeDenied,  // a node of the family's vendor is there but cannot be opened (permission)
  };
  static constexpr int kLinkPollMs = 500;
  static constexpr int kLinked = 1;
  static constexpr int kUnlinked = 2;

  // `kernel` must outlive the core; the hot-plug monitor takes `uevents`.
  LinkCore(tessaron::link::HiddevKernel& kernel, std::unique_ptr<tessaron::link::UeventSource> uevents,
           QObject* parent = nullptr);
  // Ends the threads before anything they use goes away (shutdown()).
  ~LinkCore() override;

  // Starts the 500 ms timer and the hot-plug monitor, then links a frame
  // that is already plugged in.
  void start();
  // No more link attempts or notices; ends the reader, drops the commands
  // not yet begun, waits for the one being sent and closes the node.
  void shutdown();

  bool linked() const { return connect_sta == kLinked; }
  NoLink noLinkReason() const { return noLink_; }
  // The linked frame's USB product string ("" while unlinked).
  QString modelName() const;
  // The linked frame's hiddev node ("" while unlinked).
  QString nodePath() const;
  // False when the kernel's device events cannot be heard (the timer still
  // finds a new frame, and the reader still notices a vanished one).
  bool deviceEventsAvailable() const;
  // Commands taken but not yet handed to the writer.
  std::size_t queuedCommands() const;
  // Whether the reader, or the writer, is running now (a link that went
  // leaves neither behind).
  bool readerRunning() const;
  bool writerRunning() const;

 signals:
  // Every report from the frame with 0xFC in byte 0.
  void Recv03(UCHAR* recvBuf);
  // A frame has just been linked: listeners may send at once.
  void USBConnect();
  // A frame was found and opened; the reader starts right after.
  void linking();
  // The link is being torn down; commands are still taken during the call.
  void unlinking();
  // Linked, unlinked, the reason for no link changed, or the linked frame
  // named itself (its identity reply).
  void stateChanged();
  // The hot-plug monitor heard a frame of the family come, or go; sent after
  // the core has acted on it.
  void deviceAdded();
  void deviceRemoved();
  // A command was taken for sending (a copy is kept; valid during the call).
  void commandTaken(const UCHAR* command);
  // From the sender's thread: its queue ran empty (queued to onSendsDone).
  void sendsDone(QPrivateSignal);

 public slots:
  // Links when unlinked and a frame is found; true when a link was made now.
  bool CheckUSBDevCon();
  // Unlinks when linked and (force, or the frame is no longer found).
  void CheckUSBDevRem(bool force);
  // Every 500 ms: unlinks a link whose node is gone, links when unlinked.
  void ontimer();
  void OnDeviceAdded();
  void OnDeviceRemoved();
  // The reader's notice: takes its copy and passes it on if byte 0 is 0xFC.
  void OnRecv03(QChar hidStatus);
  // Takes a 64-byte command (copied before the call returns); sent after
  // the ones before it, each 50 ms after the writer took it, which is when
  // the one before has left. Dropped while unlinked. Never waits for the writer.
  void OnWrite03(UCHAR* writeBuf);
  // Decodes the identity reply A3 80 into hidver.
  void DoRecv03(UCHAR* RecvBuf);
  // Reads the USB identity and asks a frame above release 2FFF for the rest.
  void GetHIDver();
  // The reader found the node gone: unlink as a removal notice would.
  void OnDeviceLost();

 private:
  // The sender's loop: hands each command to the writer once its last run
  // has ended, so neither the caller nor the GUI thread waits for the frame.
  void sendLoop();
  void onSendsDone();
  void closeNode();
  void setNoLink(NoLink why);

  // The link's parts, under the names they have always had.
  HID_AdpterPacket::HID_Adapter* HID_Util03 = nullptr;
  ReadReportThread* readThread03 = nullptr;
  ReadHotplugThread* hotplugThread = nullptr;
  UCHAR RecvBuf03[64] = {};  // the last report taken, handed to the listeners
  writereportthread* writeThread03 = nullptr;
  UCHAR SendBuf03[64] = {};  // the command being sent
  int connect_sta = kUnlinked;
  QTimer* timer = nullptr;
  QMutex mutexWrite03;

  std::unique_ptr<HID_AdpterPacket::OP_HID_Adapter> adapter_;
  mutable std::mutex sendMutex_;
  std::condition_variable sendCv_;
  std::deque<std::array<UCHAR, 64>> pending_;  // commands not yet begun, in order
  bool sending_ = false;  // the writer is sending one
  bool quit_ = false;
  std::thread sender_;
  bool closing_ = false;  // unlinked, but the node stays open until the writer is done
  NoLink noLink_ = NoLink::None;
};
