// The unplug matrix: the frame vanishes while idle, during a send, during
// the identity query, during a calibration, during the light diagnostics
// poll and with the rotation dialog open; each once with the kernel's
// removal event and once without one (the node itself answers ENODEV/EIO).
// Every row must end in a clean unlink (node closed, reader and writer
// stopped, the dialogs in their unlinked state, nothing sent afterwards),
// and a replug must link again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "calibration_dlg.h"
#include "qt_test_support.h"
#include "hid_ver.h"
#include "lightset_dlg.h"
#include "link_core.h"
#include "mainwindow.h"
#include "readreportthread.h"
#include "rotation_dlg.h"
#include "temp_home.h"
#include "sim_hiddev_kernel.h"
#include "sim_uevent_source.h"
#include "tessaron/protocol/codec.h"
#include "tessaron/simframe/sim_frame.h"
#include "version_dlg.h"
#include "writereportthread.h"

namespace {

namespace proto = tessaron::proto;
namespace sim = tessaron::sim;
namespace tlink = tessaron::link;
using namespace std::chrono_literals;

constexpr int kGuardMs = 10000;  // failure guard for what takes well under a second
constexpr int kNode = 0;

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kGuardMs); }

enum class Moment { Idle, Send, IdentityQuery, Calibration, LightPoll, RotationOpen };

struct Row {
  Moment moment;
  bool removeEvent;  // the kernel says so, or only the node answers ENODEV
};

std::string nameOf(const Row& row) {
  static const char* names[] = {"Idle", "Send", "IdentityQuery", "Calibration", "LightPoll", "RotationOpen"};
  return std::string(names[int(row.moment)]) + (row.removeEvent ? "_RemoveEvent" : "_NoEvent");
}
std::string rowName(const ::testing::TestParamInfo<Row>& info) { return nameOf(info.param); }
void PrintTo(const Row& row, std::ostream* os) { *os << nameOf(row); }

class UnplugMatrix : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { hidver = HID_VER{}; }

  void TearDown() override {
    window.reset();
    EXPECT_EQ(kernel.openDescriptors(), 0);
  }

  void plugAndStart() {
    sim::FrameConfig cfg;
    cfg.release = 0x3012;  // asks for the identity
    frame = std::make_shared<sim::SimFrame>(cfg);
    kernel.attach(kNode, frame);
    auto source = std::make_unique<tlink::SimUeventSource>();
    events = source.get();
    window = std::make_unique<MainWindow>(kernel, std::move(source));
    link = window->findChild<LinkCore*>();
    ASSERT_NE(link, nullptr);
    QObject::connect(link, &LinkCore::commandTaken, [this](const UCHAR*) { ++taken; });
    window->show();
  }

  // Touch settings and identity query out, identity answered.
  void settle() {
    ASSERT_TRUE(waitFor([&] { return frame->received().size() >= 2; }));
    ASSERT_TRUE(waitFor([&] { return hidver.CHECKSUM == frame->config().identity.checksum; }));
  }

  void unplug(bool removeEvent) {
    const sim::FrameConfig cfg = frame->config();
    kernel.unplug(kNode);
    if (removeEvent) events->post(tlink::usbDeviceUevent("remove", cfg.vendorId, cfg.productId, cfg.release, false));
  }

  QPushButton* button(const char* name) { return window->findChild<QPushButton*>(QString::fromLatin1(name)); }

  // The unlinked state, as a shown window shows it.
  void expectCleanUnlink() {
    ASSERT_TRUE(waitFor([&] { return kernel.openDescriptors() == 0 && !link->linked(); }));
    EXPECT_FALSE(link->readerRunning());
    EXPECT_TRUE(waitFor([&] { return !link->writerRunning(); }));
    EXPECT_EQ(window->findChild<QLabel*>("stalab")->text(), "Have not linked equipment");
    for (const char* name : {"calbtn", "setbtn", "pushButton_2", "rotationButton"})
      EXPECT_FALSE(button(name)->isEnabled()) << name;
    EXPECT_FALSE(window->calibrationdlg->isVisible());
    EXPECT_FALSE(window->lightsetdlg->isVisible());
    EXPECT_FALSE(window->findChild<Version_Dlg*>()->isVisible());
  }

  // Nothing is taken for sending, and nothing reaches the kernel, while
  // unlinked: longer than the light poll (180 ms) and a link tick (500 ms).
  void expectNothingSentAfterwards() {
    const int takenBefore = taken;
    const int sendsBefore = kernel.ioctlCount(HIDIOCSREPORT);
    QTest::qWait(700);
    EXPECT_EQ(taken, takenBefore);
    EXPECT_EQ(kernel.ioctlCount(HIDIOCSREPORT), sendsBefore);
  }

  void expectReplugLinksAgain() {
    frame->setReplyDelay(0ms);
    frame->clearReceived();
    hidver.CHECKSUM = 0;
    const sim::FrameConfig cfg = frame->config();
    kernel.attach(kNode, frame);
    events->post(tlink::usbDeviceUevent("add", cfg.vendorId, cfg.productId, cfg.release, true));
    ASSERT_TRUE(waitFor([&] { return link->linked(); }));
    EXPECT_EQ(window->findChild<QLabel*>("stalab")->text(), "Already link equipment");
    settle();
    EXPECT_EQ(kernel.openDescriptors(), 1);
  }

  tlink::SimHiddevKernel kernel;
  std::shared_ptr<sim::SimFrame> frame;
  tlink::SimUeventSource* events = nullptr;
  std::unique_ptr<MainWindow> window;
  LinkCore* link = nullptr;
  int taken = 0;
};

TEST_P(UnplugMatrix, EndsInACleanUnlinkAndAReplugLinksAgain) {
  const Row row = GetParam();
  plugAndStart();
  switch (row.moment) {
    case Moment::Idle:
      settle();
      unplug(row.removeEvent);
      break;
    case Moment::Send: {
      settle();
      // The writer waits 50 ms before each send: the frame goes meanwhile.
      UCHAR buf[64];
      proto::toBytes(proto::encodeRotationQuery(), buf);
      emit window->Write03(buf);
      unplug(row.removeEvent);
      break;
    }
    case Moment::IdentityQuery:
      frame->setReplyDelay(60s);  // the answer never comes before the unplug
      ASSERT_TRUE(waitFor([&] { return frame->received().size() >= 2; }));
      unplug(row.removeEvent);
      break;
    case Moment::Calibration:
      settle();
      frame->clearReceived();
      QTest::mouseClick(button("calbtn"), Qt::LeftButton);
      ASSERT_TRUE(window->calibrationdlg->isVisible());
      ASSERT_TRUE(waitFor([&] { return !frame->received().empty(); }));  // step 0 is out
      unplug(row.removeEvent);
      break;
    case Moment::LightPoll:
      settle();
      frame->clearReceived();
      window->lightsetdlg->show();
      ASSERT_TRUE(waitFor([&] { return frame->received().size() >= 3; }));  // polling
      unplug(row.removeEvent);
      break;
    case Moment::RotationOpen: {
      settle();
      bool stayedOpen = false;
      int takenWhileOpen = -1;
      auto* poll = new QTimer(qApp);
      QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        auto* dlg = qobject_cast<Rotation_dlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        poll->stop();
        poll->deleteLater();
        unplug(row.removeEvent);
        EXPECT_TRUE(waitFor([&] { return kernel.openDescriptors() == 0; }));
        stayedOpen = dlg->isVisible();  // the rotation dialog ends by itself
        const int before = taken;
        QTest::mouseClick(dlg->findChild<QPushButton*>("rotation90btn"), Qt::LeftButton);
        takenWhileOpen = taken - before;
        QTest::mouseClick(dlg->findChild<QPushButton*>("okbtn"), Qt::LeftButton);
      });
      poll->start(10);
      QTest::mouseClick(button("rotationButton"), Qt::LeftButton);  // runs the dialog modally
      EXPECT_TRUE(stayedOpen);
      EXPECT_EQ(takenWhileOpen, 0) << "commands while unlinked are dropped";
      break;
    }
  }
  expectCleanUnlink();
  expectNothingSentAfterwards();
  expectReplugLinksAgain();
}

std::vector<Row> rows() {
  std::vector<Row> out;
  for (Moment m : {Moment::Idle, Moment::Send, Moment::IdentityQuery, Moment::Calibration, Moment::LightPoll,
                   Moment::RotationOpen})
    for (bool event : {true, false}) out.push_back({m, event});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Moments, UnplugMatrix, ::testing::ValuesIn(rows()), rowName);

}  // namespace

int main(int argc, char** argv) {
  tessaron::test::TempHome scratch;
  return tessaron::test::runQtTests(argc, argv);
}
