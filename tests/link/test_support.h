// Shared pieces of the device-link tests.
#pragma once

#include <sys/ioctl.h>
#include <linux/hiddev.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <QLoggingCategory>

#include <cerrno>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "hiddev_kernel.h"
#include "report_bytes.h"
#include "tessaron/protocol/report.h"

namespace linktest {

// Every Qt log message while an instance lives, from any thread: the text
// of each followed by a newline, and the categories they came under.
class LogCapture {
 public:
  LogCapture() {
    std::lock_guard<std::mutex> lock(mutex());
    current() = this;
    previous_ = qInstallMessageHandler(&LogCapture::handler);
  }
  ~LogCapture() {
    std::lock_guard<std::mutex> lock(mutex());
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex());
    return text_;
  }
  std::vector<std::string> categories() const {
    std::lock_guard<std::mutex> lock(mutex());
    return categories_;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static LogCapture*& current() {
    static LogCapture* c = nullptr;
    return c;
  }
  static void handler(QtMsgType, const QMessageLogContext& context, const QString& msg) {
    std::lock_guard<std::mutex> lock(mutex());
    if (!current()) return;
    current()->text_ += msg.toStdString() + "\n";
    current()->categories_.push_back(context.category ? context.category : "");
  }
  QtMessageHandler previous_ = nullptr;
  std::string text_;
  std::vector<std::string> categories_;
};

using tessaron::proto::Report;
using tessaron::test::bytes;

// Passes every call to an inner kernel, except the ioctls a predicate picks,
// which fail with the given errno (as a misbehaving driver would).
class FaultyKernel : public tessaron::link::HiddevKernel {
 public:
  using Pick = std::function<bool(unsigned long request, void* arg)>;
  FaultyKernel(tessaron::link::HiddevKernel& inner, Pick pick, int err = EIO)
      : inner_(inner), pick_(std::move(pick)), err_(err) {}
  bool isDirectory(const char* path) override { return inner_.isDirectory(path); }
  int open(const char* path, int flags) override { return inner_.open(path, flags); }
  int close(int fd) override { return inner_.close(fd); }
  int poll(struct pollfd* fds, unsigned long nfds, int timeoutMs) override { return inner_.poll(fds, nfds, timeoutMs); }
  long read(int fd, void* buf, unsigned long count) override { return inner_.read(fd, buf, count); }
  long write(int fd, const void* buf, unsigned long count) override { return inner_.write(fd, buf, count); }
  int eventfd() override { return inner_.eventfd(); }
  int usbVendor(const char* nodePath) override { return inner_.usbVendor(nodePath); }
  int ioctl(int fd, unsigned long request, void* arg) override {
    if (pick_ && pick_(request, arg)) {
      errno = err_;
      return -1;
    }
    return inner_.ioctl(fd, request, arg);
  }

 private:
  tessaron::link::HiddevKernel& inner_;
  Pick pick_;
  int err_;
};

// Runs the event loop until `done` holds; false after `ms` milliseconds
// (a guard against a hang, not a timing claim).
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace linktest
