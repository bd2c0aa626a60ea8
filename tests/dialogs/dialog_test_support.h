// Shared pieces of the dialog tests: a temporary home with its settings file
// and the message box a step opens.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include "XML_Reader.h"
#include "XML_Writer.h"
#include "command_recorder.h"
#include "report_bytes.h"
#include "settings_compare.h"
#include "temp_home.h"
#include "tessaron/protocol/report.h"
#include "xml_class.h"

namespace dlgtest {

using tessaron::proto::Report;
using tessaron::test::bytesFrom1;
using tessaron::test::CommandRecorder;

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
  void SetUp() override { ASSERT_TRUE(home.isValid()); }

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

  tessaron::test::TempHome home;
};

}  // namespace dlgtest
