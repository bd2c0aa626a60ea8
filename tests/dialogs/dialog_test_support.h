// Shared pieces of the dialog tests: a temporary home with its settings
// file, whole-report capture of Write03 and literal reports.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QTemporaryDir>
#include <initializer_list>
#include <vector>

#include "XML_Reader.h"
#include "XML_Writer.h"
#include "settings_compare.h"
#include "tessaron/protocol/report.h"
#include "vlmutil.h"
#include "xml_class.h"

namespace dlgtest {

using tessaron::proto::Report;

// A report from its bytes 1, 2, ...; byte 0 and the rest stay 0.
inline Report bytesFrom1(std::initializer_list<int> bytes) {
  Report r{};
  std::size_t i = 1;
  for (int b : bytes) r[i++] = std::uint8_t(b);
  return r;
}

// Copies every report a dialog emits: the buffer lives on the sender's stack.
class Sent {
 public:
  template <class Dialog>
  explicit Sent(Dialog* dlg) {
    QObject::connect(dlg, &Dialog::Write03, dlg, [this](UCHAR* buf) { reports.push_back(tessaron::proto::fromBytes(buf)); });
  }
  std::vector<Report> reports;
};

// The next message box that comes up: its title and text are noted and it is
// closed, so the step that opened it goes on.
struct NextBox {
  NextBox() {
    QObject::connect(&poll, &QTimer::timeout, &poll, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      poll.stop();
      ++seen;
      title = box->windowTitle();
      text = box->text();
      box->accept();
    });
    poll.start(10);
  }
  QTimer poll;
  int seen = 0;
  QString title, text;
};

class SettingsHome : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral(".config")));
  }

  QString path() const { return home.path() + QStringLiteral("/.config/ForTessaron"); }

  void putSettings(const XML_DATA& d) const {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(xml_writer().write(&f, d));
  }
  QByteArray fileBytes() const {
    QFile f(path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  XML_DATA fileData() const {
    QBuffer b;
    b.setData(fileBytes());
    b.open(QIODevice::ReadOnly);
    return xml_reader().read(&b);
  }

  // The settings file can no longer be replaced: a directory stands in its
  // place (root may write anywhere, so permissions would not do).
  void blockSettingsFile() const {
    QFile::remove(path());
    ASSERT_TRUE(QDir().mkpath(path()));
  }
  void unblockSettingsFile() const { ASSERT_TRUE(QDir(path()).removeRecursively()); }

  QTemporaryDir home;
};

}  // namespace dlgtest
