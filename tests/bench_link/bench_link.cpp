// Runs the real reader and writer threads over the simulated hiddev kernel
// and prints:
//  - the latency from the frame setting a reply to the GUI thread holding
//    the copy (the usage-by-usage read puts the floor at about 64-70 ms),
//  - the spacing of back-to-back commands (floor 50 ms),
//  - the CPU time per read cycle.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "linux_hid_adapter.h"
#include "readreportthread.h"
#include "sim_hiddev_kernel.h"
#include "tessaron/protocol/codec.h"
#include "writereportthread.h"

namespace proto = tessaron::proto;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void summary(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))]; };
  double sum = 0;
  for (double x : v) sum += x;
  std::printf("%-34s n=%-4zu min %7.2f  median %7.2f  mean %7.2f  p95 %7.2f  max %7.2f  (ms)\n", what, v.size(),
              v.front(), at(0.5), sum / double(v.size()), at(0.95), v.back());
}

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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int samples = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;

  tessaron::link::SimHiddevKernel kernel;
  auto frame = std::make_shared<tessaron::sim::SimFrame>();
  kernel.attach(0, frame);
  HID_AdpterPacket::OP_HID_Adapter adapter(kernel);
  // The search prints its trace line; keep the figures readable.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int devnull = ::open("/dev/null", O_WRONLY);
  ::dup2(devnull, STDOUT_FILENO);
  const bool linked = adapter.DoFindDev("col03", true);
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(devnull);
  if (!linked) {
    std::fprintf(stderr, "bench_link: could not link the simulated frame\n");
    return 1;
  }

  UCHAR recvBuf[64] = {}, sendBuf[64] = {};
  ReadReportThread reader(recvBuf);
  writereportthread writer(sendBuf);
  reader.setHIDAdapter(&adapter, proto::kReportId);
  writer.setHIDAdapter(&adapter, proto::kReportId);

  int cycles = 0;
  std::uint8_t wanted = 0;
  Clock::time_point arrived;
  bool got = false;
  QObject gui;
  QObject::connect(&reader, &ReadReportThread::ReadOver, &gui, [&](QChar) {
    ++cycles;
    if (reader.deliver() && recvBuf[1] == 0xA3 && recvBuf[5] == wanted && !got) {
      arrived = Clock::now();
      got = true;
    }
  });
  reader.start();
  spin(300);

  // 1. Reply latency: the frame replaces its input report at a random phase
  //    of the read cycle; measured until the GUI thread holds the copy.
  std::mt19937 rng(7);
  std::vector<double> latency;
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
    if (got) latency.push_back(ms(arrived - set));
  }

  // 2. Spacing of commands handed over back to back, as the main window does.
  frame->clearReceived();
  const int sends = std::max(10, samples / 3);
  const auto handedOver = Clock::now();
  for (int i = 0; i < sends; ++i) {
    writer.wait();
    proto::toBytes(proto::encodeTouchSettings({}), sendBuf);
    writer.start();
  }
  writer.wait();
  const auto received = frame->received();
  std::vector<double> spacing;
  for (std::size_t i = 1; i < received.size(); ++i) spacing.push_back(ms(received[i].at - received[i - 1].at));
  const double firstDelay = received.empty() ? 0 : ms(received[0].at - handedOver);

  // 3. CPU per read cycle, the reader alone (notices queued while the GUI
  //    thread waited on the writer are taken first, so they do not count).
  spin(200);
  const int before = cycles;
  const double cpu0 = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  spin(3000);
  const double cpu = cpuSeconds() - cpu0;
  const int counted = cycles - before;
  reader.stop();

  std::printf("Device link over the simulated hiddev kernel\n");
  summary("reply set -> copy in GUI thread", latency);
  std::printf("%-34s %.2f ms\n", "first command after hand-over", firstDelay);
  summary("back-to-back command spacing", spacing);
  std::printf("%-34s %d cycles in %.0f ms: %.1f ms per cycle, CPU %.3f ms per cycle (%.1f%% of one core)\n",
              "read cycles", counted, double(wall.elapsed()), double(wall.elapsed()) / std::max(1, counted),
              1000.0 * cpu / std::max(1, counted), 100.0 * cpu / (double(wall.elapsed()) / 1000.0));
  adapter.CloseDevice();
  return 0;
}
