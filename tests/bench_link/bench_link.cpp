// Runs the device link's readers over the simulated hiddev kernel, side by
// side on the same simulated frame, and prints for each:
//  - the latency from the frame setting a reply to the GUI thread holding
//    the copy (min, median, p95, p99),
//  - the CPU time per second while linked and idle, and the copies per second,
// then the spacing of back-to-back commands through the link core.
//
// "walk" is the read as the link did it before: usage by usage (64 ioctls,
// 1 ms apart) and 3 ms between reads. "reader" is ReadReportThread: the
// whole report at once, then asleep on the node until a report arrives.
//
//   bench_link [samples]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "link_core.h"
#include "linux_hid_adapter.h"
#include "readreportthread.h"
#include "sim_hiddev_kernel.h"
#include "tessaron/protocol/codec.h"
#include "sim_uevent_source.h"

namespace proto = tessaron::proto;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  std::vector<double> latency;
  double cpuPerSecondMs = 0;
  double copiesPerSecond = 0;
};

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void spin(int msec) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < msec) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    QThread::msleep(1);
  }
}

// The event loop while idle: asleep until something is posted.
void idle(int msec) {
  QEventLoop loop;
  QTimer::singleShot(msec, &loop, &QEventLoop::quit);
  loop.exec();
}

// The read as it was: the adapter's usage-by-usage ReadReport in a loop.
class WalkThread : public QThread {
  Q_OBJECT
 public:
  WalkThread(HID_AdpterPacket::HID_Adapter& adapter, UCHAR* readBuf) : adapter_(adapter), readBuf_(readBuf) {}
  ~WalkThread() override { stop(); }
  bool deliver() {
    QMutexLocker lock(&mutex_);
    if (finished_.empty()) return false;
    std::copy(finished_.front().begin(), finished_.front().end(), readBuf_);
    finished_.pop_front();
    return true;
  }
  void stop() {
    requestInterruption();
    wait();
  }
 signals:
  void ReadOver(QChar hidStatus);

 protected:
  void run() override {
    std::array<UCHAR, 64> local{};
    while (!isInterruptionRequested()) {
      adapter_.ReadReport(proto::kReportId, local.data());
      {
        QMutexLocker lock(&mutex_);
        if (finished_.size() >= 64) finished_.pop_front();
        finished_.push_back(local);
      }
      emit ReadOver(QChar(1));
      QThread::msleep(3);
    }
  }

 private:
  HID_AdpterPacket::HID_Adapter& adapter_;
  UCHAR* readBuf_;
  QMutex mutex_;
  std::deque<std::array<UCHAR, 64>> finished_;
};

bool linkQuietly(HID_AdpterPacket::OP_HID_Adapter& adapter) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int devnull = ::open("/dev/null", O_WRONLY);
  ::dup2(devnull, STDOUT_FILENO);
  const bool linked = adapter.DoFindDev("col03", true);
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(devnull);
  return linked;
}

// One reader on a freshly linked frame: latency samples, then idle figures.
template <class Reader>
Figures measure(int samples) {
  tessaron::link::SimHiddevKernel kernel;
  auto frame = std::make_shared<tessaron::sim::SimFrame>();
  kernel.attach(0, frame);
  HID_AdpterPacket::OP_HID_Adapter adapter(kernel);
  Figures f;
  if (!linkQuietly(adapter)) return f;

  UCHAR recvBuf[64] = {};
  std::unique_ptr<Reader> reader;
  if constexpr (std::is_same_v<Reader, WalkThread>) {
    reader = std::make_unique<WalkThread>(adapter, recvBuf);
  } else {
    reader = std::make_unique<ReadReportThread>(recvBuf);
    reader->setHIDAdapter(&adapter, proto::kReportId);
  }
  long copies = 0;
  std::uint8_t wanted = 0;
  Clock::time_point arrived;
  bool got = false;
  QObject gui;
  QObject::connect(reader.get(), &Reader::ReadOver, &gui, [&](QChar) {
    if (!reader->deliver()) return;
    ++copies;
    if (recvBuf[1] == 0xA3 && recvBuf[5] == wanted && !got) {
      arrived = Clock::now();
      got = true;
    }
  });
  reader->start();
  spin(300);

  // The frame replaces its input report at a random phase of the read.
  std::mt19937 rng(7);
  for (int i = 0; i < samples; ++i) {
    spin(int(rng() % 70));
    wanted = std::uint8_t(i + 1);
    got = false;
    proto::IdentityRecord id;
    id.svn = wanted;
    const auto set = Clock::now();
    frame->inject(proto::encodeIdentityReply(id));
    QElapsedTimer guard;
    guard.start();
    while (!got && guard.elapsed() < 2000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      QThread::usleep(200);
    }
    if (got) f.latency.push_back(ms(arrived - set));
  }

  // Linked and idle: the reader and an event loop that waits for it.
  idle(200);
  const long before = copies;
  const double cpu0 = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  idle(3000);
  const double seconds = double(wall.elapsed()) / 1000.0;
  f.cpuPerSecondMs = 1000.0 * (cpuSeconds() - cpu0) / seconds;
  f.copiesPerSecond = double(copies - before) / seconds;
  reader->stop();
  adapter.CloseDevice();
  return f;
}

double at(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

void row(const char* what, const Figures& f) {
  std::printf("%-8s n=%-4zu min %7.2f  median %7.2f  p95 %7.2f  p99 %7.2f  | CPU %6.3f ms/s (%5.2f%% of a core)  "
              "copies %5.1f /s\n",
              what, f.latency.size(), at(f.latency, 0), at(f.latency, 0.5), at(f.latency, 0.95), at(f.latency, 0.99),
              f.cpuPerSecondMs, f.cpuPerSecondMs / 10.0, f.copiesPerSecond);
}

// Commands handed to the link core back to back, as the dialogs do.
std::vector<double> spacing(int sends, double& firstDelay) {
  tessaron::link::SimHiddevKernel kernel;
  auto frame = std::make_shared<tessaron::sim::SimFrame>();
  kernel.attach(0, frame);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int devnull = ::open("/dev/null", O_WRONLY);
  ::dup2(devnull, STDOUT_FILENO);
  LinkCore core(kernel, std::make_unique<tessaron::link::SimUeventSource>());
  core.start();
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(devnull);
  spin(300);  // the identity query is out
  frame->clearReceived();
  const auto handedOver = Clock::now();
  for (int i = 0; i < sends; ++i) {
    UCHAR buf[64];
    proto::toBytes(proto::encodeTouchSettings({}), buf);
    core.OnWrite03(buf);
  }
  QElapsedTimer guard;
  guard.start();
  while (frame->received().size() < std::size_t(sends) && guard.elapsed() < 30000) spin(10);
  const auto received = frame->received();
  std::vector<double> gaps;
  for (std::size_t i = 1; i < received.size(); ++i) gaps.push_back(ms(received[i].at - received[i - 1].at));
  firstDelay = received.empty() ? 0 : ms(received[0].at - handedOver);
  return gaps;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int samples = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;

  const Figures walk = measure<WalkThread>(samples);
  const Figures reader = measure<ReadReportThread>(samples);
  std::printf("Device link over the simulated hiddev kernel, same frame, %d replies each\n", samples);
  std::printf("reply set -> copy in GUI thread (ms); linked and idle\n");
  row("walk", walk);
  row("reader", reader);

  double firstDelay = 0;
  const auto gaps = spacing(std::max(10, samples / 3), firstDelay);
  std::printf("back-to-back commands through the link core: first %.2f ms after hand-over; spacing n=%zu min %.2f "
              "median %.2f max %.2f ms\n",
              firstDelay, gaps.size(), at(gaps, 0), at(gaps, 0.5), at(gaps, 1.0));
  return walk.latency.empty() || reader.latency.empty() ? 1 : 0;
}

#include "bench_link.moc"
