// Every Qt log message while an instance lives, from any thread: the text of
// each followed by a newline, the category it came under, and the debug
// messages alone as they were written (a dialog's trace). The link logs
// through its categories (tessaron.link, tessaron.hotplug), so this is also
// how a test keeps the link's chatter out of its output.
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <mutex>
#include <string>
#include <vector>

namespace tessaron::test {

class LogCapture {
 public:
  LogCapture() {
    std::lock_guard<std::mutex> lock(mutex());
    outer_ = current();
    current() = this;
    previous_ = qInstallMessageHandler(&LogCapture::handler);
  }
  ~LogCapture() {
    std::lock_guard<std::mutex> lock(mutex());
    qInstallMessageHandler(previous_);
    current() = outer_;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex());
    return text_;
  }
  std::vector<std::string> categories() const {
    std::lock_guard<std::mutex> lock(mutex());
    return categories_;
  }
  // Read where no other thread logs any more (a dialog's trace on the main thread).
  const std::vector<QString>& debugLines() const { return debugLines_; }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static LogCapture*& current() {
    static LogCapture* c = nullptr;
    return c;
  }
  static void handler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    std::lock_guard<std::mutex> lock(mutex());
    if (!current()) return;
    current()->text_ += msg.toStdString() + "\n";
    current()->categories_.push_back(context.category ? context.category : "");
    if (type == QtDebugMsg) current()->debugLines_.push_back(msg);
  }
  QtMessageHandler previous_ = nullptr;
  LogCapture* outer_ = nullptr;  // a capture around this one hears again when it ends
  std::string text_;
  std::vector<std::string> categories_;
  std::vector<QString> debugLines_;
};

}  // namespace tessaron::test
