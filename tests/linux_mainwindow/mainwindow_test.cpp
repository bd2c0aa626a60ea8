// The whole main window over the simulated hiddev kernel and a simulated
// frame: start-up link, identity, reset, unplug and replug, the router,
// rotation, calibration on the window's screen, the window and tray rules,
// and shutdown with traffic in flight. Every test ends with no device node
// left open.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "advset_dlg.h"
#include "calibration_dlg.h"
#include "lightset_dlg.h"
#include "setting_dlg.h"
#include "useradv_dlg.h"
#include "qt_test_support.h"
#include "hid_ver.h"
#include "mainwindow.h"
#include "rotation_dlg.h"
#include "rotation_follow.h"
#include "temp_home.h"
#include "sim_hiddev_kernel.h"
#include "sim_uevent_source.h"
#include "tessaron/protocol/codec.h"
#include "tessaron/simframe/sim_frame.h"
#include "tray_presence.h"
#include "version_dlg.h"
#include "xml_class.h"

namespace {

namespace proto = tessaron::proto;
namespace sim = tessaron::sim;
namespace tlink = tessaron::link;
using Bytes = std::vector<int>;
using namespace std::chrono_literals;

constexpr int kGuardMs = 10000;  // failure guard for what takes well under a second
constexpr int kNode = 0;

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kGuardMs); }

// Bytes 1..n of a report: group, sub-command and what follows.
Bytes head(const proto::Report& r, int n) {
  Bytes b;
  for (int i = 1; i <= n; ++i) b.push_back(r[std::size_t(i)]);
  return b;
}

std::vector<Bytes> heads(const std::vector<sim::SimFrame::Received>& received, int n) {
  std::vector<Bytes> out;
  for (const auto& r : received) out.push_back(head(r.report, n));
  return out;
}

// Runs `action` on the next modal window (message box, exec'd dialog) once
// it is up; modal loops would otherwise block the test.
void onNextModal(std::function<void(QWidget*)> action) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    poll->stop();
    poll->deleteLater();
    action(modal);
  });
  poll->start(10);
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hidver = HID_VER{};
    ASSERT_TRUE(home.isValid());
  }

  void TearDown() override {
    window.reset();
    // The reader and the writer ended and the node was closed.
    EXPECT_EQ(kernel.openDescriptors(), 0);
  }

  void plugFrame(std::uint16_t release, proto::IdentityRecord identity = sim::FrameConfig{}.identity) {
    sim::FrameConfig cfg;
    cfg.release = release;
    cfg.identity = identity;
    frame = std::make_shared<sim::SimFrame>(cfg);
    kernel.attach(kNode, frame);
  }

  void startWindow(bool monitorStarts = true) {
    auto source = std::make_unique<tlink::SimUeventSource>();
    source->setReady(monitorStarts);
    events = source.get();
    window = std::make_unique<MainWindow>(kernel, std::move(source));
  }

  // The frame goes, and the kernel says so.
  void unplugFrame() {
    const sim::FrameConfig cfg = frame->config();
    kernel.unplug(kNode);
    events->post(tlink::usbDeviceUevent("remove", cfg.vendorId, cfg.productId, cfg.release, false));
  }

  void replugFrame() {
    const sim::FrameConfig cfg = frame->config();
    kernel.attach(kNode, frame);
    events->post(tlink::usbDeviceUevent("add", cfg.vendorId, cfg.productId, cfg.release, true));
  }

  template <class T>
  T* child(const char* name) {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString status() { return child<QLabel>("stalab")->text(); }
  bool buttonsEnabled() {
    return child<QPushButton>("calbtn")->isEnabled() && child<QPushButton>("setbtn")->isEnabled() &&
           child<QPushButton>("pushButton_2")->isEnabled() && child<QPushButton>("rotationButton")->isEnabled();
  }
  bool buttonsDisabled() {
    return !child<QPushButton>("calbtn")->isEnabled() && !child<QPushButton>("setbtn")->isEnabled() &&
           !child<QPushButton>("pushButton_2")->isEnabled() && !child<QPushButton>("rotationButton")->isEnabled();
  }
  bool waitCommands(std::size_t n) {
    return waitFor([&] { return frame->received().size() >= n; });
  }
  // Lets the link settle: the commands of the link are out and the identity is in.
  void settleLink() {
    const bool asks = frame->config().release > proto::release::kIdentityAbove;
    ASSERT_TRUE(waitCommands(asks ? 2 : 1));
    if (asks) {
      ASSERT_TRUE(waitFor([&] { return hidver.CHECKSUM == frame->config().identity.checksum; }));
    }
  }

  tessaron::test::TempHome home;
  tlink::SimHiddevKernel kernel;
  std::shared_ptr<sim::SimFrame> frame;
  tlink::SimUeventSource* events = nullptr;
  std::unique_ptr<MainWindow> window;
};

// ---- the form -------------------------------------------------------------------

TEST_F(MainWindowTest, FormAfterStartUpHasItsTextsPlacesAndFonts) {
  startWindow();
  EXPECT_EQ(window->windowTitle(), "Tessaron");
  EXPECT_EQ(window->minimumSize(), QSize(350, 272));
  EXPECT_EQ(window->maximumSize(), QSize(350, 272));
  EXPECT_FALSE(window->windowIcon().isNull());

  struct Row {
    const char* name;
    QString text;
    QRect geometry;
    bool hidden;
  };
  const Row rows[] = {
      {"label_2", "Tessaron", {10, 10, 331, 31}, false},
      {"stalab", "Have not linked equipment", {10, 50, 331, 31}, false},
      {"calbtn", "&Calibration", {245, 10, 75, 41}, false},
      {"label_3", "Calibrate your touch device, make it more suitable for your screen.", {50, 10, 191, 41}, false},
      {"rotationButton", "&Rotation", {245, 10, 75, 41}, false},
      {"label_9", "Rotate your touch device,\nmake it more suitable for your\nscreen", {50, 10, 191, 41}, false},
      {"setbtn", "Setting", {245, 10, 75, 41}, false},
      {"label_4", "Set your touch device, make it more suitable for your custom.", {50, 10, 191, 41}, false},
      {"conbtn", "Connect", {245, 10, 75, 41}, false},
      {"label_5", "Choose USB or UART mode, and set the TUIO options.", {50, 10, 191, 41}, false},
      {"pushButton_2", "Reset", {10, 221, 71, 26}, false},
      {"pushButton", "Tessaron v3.0.1.0", {170, 221, 170, 26}, false},
  };
  for (const Row& row : rows) {
    QWidget* w = child<QWidget>(row.name);
    ASSERT_NE(w, nullptr);
    const QString text = w->property("text").toString();
    EXPECT_EQ(text, row.text) << row.name;
    EXPECT_EQ(w->geometry(), row.geometry) << row.name;
    EXPECT_EQ(w->isHidden(), row.hidden) << row.name;
  }
  const struct {
    const char* name;
    QRect geometry;
    bool hidden;
  } groups[] = {{"groupBox", {10, 90, 331, 61}, false},
                {"groupBoxRotation", {10, 151, 331, 61}, false},
                {"groupBox_2", {10, 216, 331, 61}, true},
                {"groupBox_3", {10, 281, 331, 61}, true}};
  for (const auto& g : groups) {
    auto* box = child<QGroupBox>(g.name);
    EXPECT_EQ(box->geometry(), g.geometry) << g.name;
    EXPECT_EQ(box->isHidden(), g.hidden) << g.name;
    EXPECT_TRUE(box->title().isEmpty()) << g.name;
  }

  for (const char* name : {"label_3", "label_4", "label_5", "label_9", "calbtn", "rotationButton", "setbtn", "conbtn",
                           "pushButton_2"}) {
    const QFont f = child<QWidget>(name)->font();
    EXPECT_EQ(f.family(), "Tahoma") << name;
    EXPECT_EQ(f.pointSize(), 9) << name;
  }
  // The named face where it is installed, else the desktop's own (not
  // whatever the desktop would substitute for it).
  const QString comic = QFontDatabase::families().contains("Comic Sans MS")
                            ? QStringLiteral("Comic Sans MS")
                            : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  const QFont title = child<QLabel>("label_2")->font();
  EXPECT_EQ(title.family(), comic);
  EXPECT_EQ(title.pointSize(), 16);
  EXPECT_TRUE(title.bold());
  EXPECT_EQ(child<QLabel>("stalab")->font().family(), "Tahoma");
  EXPECT_EQ(child<QLabel>("stalab")->font().pointSize(), 14);
  auto* version = child<QPushButton>("pushButton");
  EXPECT_TRUE(version->isFlat());
  EXPECT_EQ(version->font().family(), comic);
  EXPECT_EQ(version->font().pointSize(), 10);
  EXPECT_EQ(version->styleSheet(), "color: rgb(75, 76, 161);");
  // No frame yet: the four device buttons wait for a link.
  EXPECT_TRUE(buttonsDisabled());
  EXPECT_TRUE(child<QPushButton>("conbtn")->isEnabled());
  EXPECT_TRUE(version->isEnabled());
}

TEST_F(MainWindowTest, PicturesComeFromTheResourcesTheLabelsName) {
  startWindow();
  const struct {
    const char* label;
    const char* file;
  } pictures[] = {{"label_6", "icon1.png"}, {"label_10", "iconrotation.png"}, {"label_7", "icon2.png"},
                  {"label_8", "icon3.png"}};
  for (const auto& p : pictures) {
    const QString url = QStringLiteral(":/new/ico/image/") + p.file;
    EXPECT_EQ(child<QLabel>(p.label)->styleSheet(), "image: url(" + url + ");") << p.label;
    EXPECT_FALSE(QImage(url).isNull()) << p.file;
  }
  EXPECT_FALSE(QImage(":/new/ico/image/Velmira Tool Menu.png").isNull());
}

// ---- linking at start-up ------------------------------------------------------------

TEST_F(MainWindowTest, FramePluggedAtStartGetsStoredSettingsThenIdentityQuery) {
  {
    XML_CLASS store;
    SETTING_DATA s = store.read_setting();
    s.rb_duration = 4000;  // outside the slider's range: sent as stored
    s.wheel_sen = 3;
    ASSERT_TRUE(store.write_setting(s));
  }
  plugFrame(0x3012);
  startWindow();
  // Linked during construction, before the window is ever shown.
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(status(), "Already link equipment");
  EXPECT_TRUE(buttonsEnabled());

  ASSERT_TRUE(waitCommands(2));
  const auto received = frame->received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(head(received[0].report, 11), (Bytes{0xA2, 0x00, 0x05, 0x00, 1, 1, 0xA0, 0x0F, 3, 1, 3}));
  EXPECT_EQ(head(received[1].report, 2), (Bytes{0xA3, 0x00}));
  EXPECT_GE(received[1].at - received[0].at, 50ms);
}

TEST_F(MainWindowTest, IdentityIsAskedOnlyAboveRelease2FFF) {
  const struct {
    std::uint16_t release;
    bool asked;
  } cases[] = {{0x3000, true}, {0x2FFF, false}, {0x2005, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    hidver = HID_VER{0, 0, 0, 7, 7, 7, 7, 7};  // left over from an earlier frame
    plugFrame(c.release);
    startWindow();
    ASSERT_TRUE(waitCommands(1));
    QTest::qWait(300);  // room for a second command, which must not come when not asked
    const auto received = heads(frame->received(), 2);
    if (c.asked) {
      EXPECT_EQ(received, (std::vector<Bytes>{{0xA2, 0x00}, {0xA3, 0x00}}));
    } else {
      EXPECT_EQ(received, (std::vector<Bytes>{{0xA2, 0x00}}));
      EXPECT_EQ(hidver.SVNNUM, 0u);
      EXPECT_EQ(hidver.CHECKSUM, 0u);
      EXPECT_EQ(hidver.P_FID, 0u);
      EXPECT_EQ(hidver.P_DATE, 0u);
      EXPECT_EQ(hidver.P_NUM, 0u);
    }
    EXPECT_EQ(hidver.VersionNumber, c.release);
    window.reset();
    kernel.unplug(kNode);
  }
}

// ---- identity and the version dialog --------------------------------------------------

QStringList versionLines(MainWindow& window) {
  QTest::mouseClick(window.findChild<QPushButton*>("pushButton"), Qt::LeftButton);
  auto* dlg = window.findChild<Version_Dlg*>();
  QStringList lines;
  if (!dlg || !dlg->isVisible()) return lines;
  for (const char* name : {"label_2", "label_3", "label_4", "label_5", "label_6"})
    lines << dlg->findChild<QLabel*>(name)->text();
  dlg->hide();
  return lines;
}

TEST_F(MainWindowTest, VersionDialogBeforeAnyLinkShowsZerosAndUnk) {
  startWindow();
  EXPECT_EQ(versionLines(*window), (QStringList{"Service version: 3.0.1.0", "Device version: 0.0.0.0",
                                                "Hardware: 0000 - 0000", "SID: 00000000 - 000000",
                                                "PID: UNK - 000000000"}));
}

TEST_F(MainWindowTest, IdentityReplyFillsTheRecordTheVersionDialogShows) {
  plugFrame(0x3012, proto::IdentityRecord{0x030201, 0x1234, 2, 0x1A2B, 0xC3D});
  startWindow();
  settleLink();
  EXPECT_EQ(hidver.SVNNUM, 0x030201u);
  EXPECT_EQ(hidver.P_FID, 2u);
  EXPECT_EQ(hidver.P_DATE, 0x1A2Bu);
  EXPECT_EQ(hidver.P_NUM, 0xC3Du);
  const QString hardware = QString::asprintf("Hardware: %04X - 0001", unsigned(frame->config().vendorId));
  EXPECT_EQ(versionLines(*window), (QStringList{"Service version: 3.0.1.0", "Device version: 3.0.1.2", hardware,
                                                "SID: 00001234 - 030201", "PID: KLVMNOA - 1A2B00C3D"}));
}

// ---- reset ------------------------------------------------------------------------------

TEST_F(MainWindowTest, ResetSendsBeforeResetThenResetAboveRelease2FFFAndResetTwiceOtherwise) {
  const struct {
    std::uint16_t release;
    std::vector<Bytes> sent;
  } cases[] = {{0x3000, {{0xA2, 0x03}, {0x10, 0x00}}}, {0x2FFF, {{0x10, 0x00}, {0x10, 0x00}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    plugFrame(c.release);
    startWindow();
    settleLink();
    frame->clearReceived();

    QString title, text;
    onNextModal([&](QWidget* modal) {
      title = modal->windowTitle();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text();
      EXPECT_TRUE(frame->received().empty()) << "nothing is sent before the box is closed";
      if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(child<QPushButton>("pushButton_2"), Qt::LeftButton);
    EXPECT_EQ(title, "Reset");
    EXPECT_EQ(text, "Reset the device");

    ASSERT_TRUE(waitCommands(2));
    const auto received = frame->received();
    EXPECT_EQ(heads(received, 2), c.sent);
    EXPECT_GE(received[1].at - received[0].at, 50ms);
    window.reset();
    kernel.unplug(kNode);
  }
}

// The reset cannot be taken back, so the box asks: only OK sends; Cancel,
// Escape and closing the box send nothing.
TEST_F(MainWindowTest, ResetBoxAsksAndEveryWayButOkSendsNothing) {
  plugFrame(0x3012);
  startWindow();
  window->show();
  settleLink();
  const struct {
    const char* way;
    std::function<void(QMessageBox*)> answer;
    bool sends;
  } ways[] = {
      {"Cancel",
       [](QMessageBox* b) {
         if (QAbstractButton* cancel = b->button(QMessageBox::Cancel))
           cancel->click();
         else
           b->reject();  // a box without Cancel: the check above has failed already
       },
       false},
      {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
      {"closing the box", [](QMessageBox* b) { b->close(); }, false},
      {"OK", [](QMessageBox* b) { b->button(QMessageBox::Ok)->click(); }, true},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    frame->clearReceived();
    bool asked = false;
    onNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), "Reset");
      EXPECT_EQ(box->text(), "Reset the device");
      EXPECT_NE(box->button(QMessageBox::Ok), nullptr);
      EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
      asked = true;
      w.answer(box);
    });
    QTest::mouseClick(child<QPushButton>("pushButton_2"), Qt::LeftButton);
    EXPECT_TRUE(asked);
    if (w.sends) {
      ASSERT_TRUE(waitCommands(2));
      EXPECT_EQ(heads(frame->received(), 2), (std::vector<Bytes>{{0xA2, 0x03}, {0x10, 0x00}}));
    } else {
      QTest::qWait(300);  // room for a command that must not come
      EXPECT_TRUE(frame->received().empty()) << ::testing::PrintToString(heads(frame->received(), 2));
    }
  }
}

// ---- unplug and replug ------------------------------------------------------------------

TEST_F(MainWindowTest, UnplugWhileShownUnlinksAndClosesDialogsAndReplugLinksAgain) {
  plugFrame(0x3012);
  startWindow();
  window->show();
  settleLink();
  QTest::mouseClick(child<QPushButton>("pushButton"), Qt::LeftButton);
  auto* version = window->findChild<Version_Dlg*>();
  ASSERT_TRUE(version && version->isVisible());

  unplugFrame();
  ASSERT_TRUE(waitFor([&] { return kernel.openDescriptors() == 0; }));
  EXPECT_EQ(status(), "Have not linked equipment");
  EXPECT_TRUE(buttonsDisabled());
  EXPECT_FALSE(version->isVisible());
  // The frame that went is no longer described.
  EXPECT_EQ(versionLines(*window), (QStringList{"Service version: 3.0.1.0", "Device version: 0.0.0.0",
                                                "Hardware: 0000 - 0000", "SID: 00000000 - 000000",
                                                "PID: UNK - 000000000"}));

  frame->clearReceived();
  replugFrame();
  ASSERT_TRUE(waitFor([&] { return status() == "Already link equipment"; }));
  EXPECT_TRUE(buttonsEnabled());
  settleLink();  // the identity is asked for again and its answer read
  EXPECT_EQ(heads(frame->received(), 2), (std::vector<Bytes>{{0xA2, 0x00}, {0xA3, 0x00}}));
}

// However the window comes back after an unplug while it was hidden, it
// says the frame is gone, its buttons are off, the dialog that showed the
// old frame is closed and the identity is cleared.
TEST_F(MainWindowTest, UnplugWhileHiddenThenShownAnyWayShowsNotLinked) {
  const struct {
    const char* way;
    std::function<void(MainWindow&)> show;
  } ways[] = {
      {"message -W (a second start)", [](MainWindow& w) { w.handleMessage("-W"); }},
      {"tray menu Show",
       [](MainWindow& w) {
         for (QAction* a : w.findChildren<QAction*>())
           if (a->text() == "Show") a->trigger();
       }},
      {"tray icon click", [](MainWindow& w) { w.iconActivated(QSystemTrayIcon::Trigger); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    plugFrame(0x3012);
    startWindow();
    settleLink();
    QTest::mouseClick(child<QPushButton>("pushButton"), Qt::LeftButton);
    auto* version = window->findChild<Version_Dlg*>();
    ASSERT_TRUE(version->isVisible());

    unplugFrame();
    ASSERT_TRUE(waitFor([&] { return kernel.openDescriptors() == 0; }));
    EXPECT_EQ(hidver.VersionNumber, 0u);
    EXPECT_EQ(hidver.CHECKSUM, 0u);

    way.show(*window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(status(), "Have not linked equipment");
    EXPECT_TRUE(buttonsDisabled());
    EXPECT_FALSE(version->isVisible());
    EXPECT_EQ(versionLines(*window)[1], "Device version: 0.0.0.0");
    window.reset();
  }
}

TEST_F(MainWindowTest, FramePluggedWhileHiddenIsShownLinkedAndOnlyTheTrayContextClickDoesNothing) {
  startWindow();
  window->show();
  window->hide();
  plugFrame(0x3012);
  settleLink();
  window->iconActivated(QSystemTrayIcon::Context);  // only a single click shows the window
  EXPECT_FALSE(window->isVisible());
  window->handleMessage("-W");
  EXPECT_EQ(status(), "Already link equipment");
  EXPECT_TRUE(buttonsEnabled());
}

// A shown window whose form already says the truth keeps the dialogs the
// user opened (the version dialog while nothing is linked).
TEST_F(MainWindowTest, ShowingAgainKeepsOpenDialogsWhenNothingChanged) {
  startWindow();
  window->show();
  QTest::mouseClick(child<QPushButton>("pushButton"), Qt::LeftButton);
  auto* version = window->findChild<Version_Dlg*>();
  ASSERT_TRUE(version->isVisible());
  window->hide();
  window->handleMessage("-W");
  EXPECT_TRUE(version->isVisible());
}

TEST_F(MainWindowTest, RemovalOfAnotherFrameOfTheFamilyUnlinksBrieflyAndAsksAgain) {
  plugFrame(0x3012);
  startWindow();
  window->show();
  settleLink();
  frame->clearReceived();

  const sim::FrameConfig cfg = frame->config();
  events->post(tlink::usbDeviceUevent("remove", cfg.vendorId, 0x0002, cfg.release, false));
  // Unlinked, then linked again by the 500 ms poll, which repeats the link's commands.
  ASSERT_TRUE(waitCommands(2));
  EXPECT_EQ(heads(frame->received(), 2), (std::vector<Bytes>{{0xA2, 0x00}, {0xA3, 0x00}}));
  EXPECT_EQ(status(), "Already link equipment");
  EXPECT_EQ(kernel.openDescriptors(), 1);
}

TEST_F(MainWindowTest, WithoutTheHotplugMonitorAnUnplugIsStillNoticedAndAReplugLinksAgain) {
  plugFrame(0x3012);
  startWindow(/*monitorStarts=*/false);
  window->show();
  settleLink();
  unplugFrame();  // the notice goes nowhere: the node itself says it is gone
  ASSERT_TRUE(waitFor([&] { return kernel.openDescriptors() == 0; }));
  EXPECT_EQ(status(), "Have not linked equipment");
  EXPECT_TRUE(buttonsDisabled());

  frame->clearReceived();
  hidver.CHECKSUM = 0;
  kernel.attach(kNode, frame);  // and no notice of the plug-in either: the 500 ms poll finds it
  ASSERT_TRUE(waitFor([&] { return status() == "Already link equipment"; }));
  settleLink();
  EXPECT_EQ(heads(frame->received(), 2), (std::vector<Bytes>{{0xA2, 0x00}, {0xA3, 0x00}}));
}

// The link is looked for every 500 ms while nothing is linked, and a linked
// frame is checked as often; a slower poll would leave a replugged frame
// unlinked for longer than the program promises.
TEST_F(MainWindowTest, TheLinkPollRunsEvery500ms) {
  startWindow(/*monitorStarts=*/false);
  std::vector<int> polls;
  for (QTimer* t : window->findChildren<QTimer*>())
    if (t->isActive() && !t->isSingleShot()) polls.push_back(t->interval());
  EXPECT_EQ(polls, std::vector<int>{500});

  plugFrame(0x3012);  // no notice: only the poll can find it
  settleLink();
  polls.clear();
  for (QTimer* t : window->findChildren<QTimer*>())
    if (t->isActive() && !t->isSingleShot()) polls.push_back(t->interval());
  EXPECT_EQ(polls, std::vector<int>{500});
}

// ---- the router -----------------------------------------------------------------------

void emitCommand(MainWindow& window, const proto::Report& r) {
  UCHAR buf[64];
  proto::toBytes(r, buf);
  emit window.Write03(buf);
  VLMUTIL::Buf_util::CleanBuf(buf, 64);  // the router copied it: the sender may reuse it at once
}

TEST_F(MainWindowTest, CommandsWhileUnlinkedAreDroppedAndAfterTheLinkGoOutInOrder) {
  startWindow();
  emitCommand(*window, proto::encodeRotationSet(2));  // no frame: lost

  sim::FrameConfig cfg;
  frame = std::make_shared<sim::SimFrame>(cfg);
  replugFrame();
  settleLink();
  frame->clearReceived();
  emitCommand(*window, proto::encodeRotationSet(1));
  emitCommand(*window, proto::encodeRotationQuery());
  ASSERT_TRUE(waitCommands(2));
  const auto received = frame->received();
  EXPECT_EQ(heads(received, 5), (std::vector<Bytes>{{0xA7, 0x00, 0x02, 0x00, 0x01}, {0xA7, 0x02, 0x00, 0x00, 0x00}}));
  EXPECT_GE(received[1].at - received[0].at, 50ms);
  EXPECT_EQ(frame->rotation(), 1);
}

// ---- dialogs the window opens -------------------------------------------------------------

TEST_F(MainWindowTest, Rotation90SendsSetThenQueryAndTheLabelFollowsOnlyTheAnswer) {
  plugFrame(0x3012);
  startWindow();
  window->show();
  settleLink();

  std::vector<Bytes> sent;
  QStringList labels;
  onNextModal([&](QWidget* modal) {
    auto* dlg = qobject_cast<Rotation_dlg*>(modal);
    ASSERT_NE(dlg, nullptr);
    auto* label = dlg->findChild<QLabel*>("Rotationlab");
    EXPECT_TRUE(waitFor([&] { return label->text() == "0"; }));  // the answer to the opening query
    frame->setSilent(true);
    frame->clearReceived();
    QTest::mouseClick(dlg->findChild<QPushButton*>("rotation90btn"), Qt::LeftButton);
    EXPECT_TRUE(waitCommands(2));
    sent = heads(frame->received(), 5);
    QTest::qWait(300);
    labels << label->text();  // no answer: the label keeps the last one
    frame->inject(proto::encodeRotationReply(false, 3));
    EXPECT_TRUE(waitFor([&] { return label->text() == "270"; }));
    labels << label->text();
    frame->inject(proto::encodeRotationReply(false, 7));
    EXPECT_TRUE(waitFor([&] { return label->text() == "-1"; }));
    labels << label->text();
    QTest::mouseClick(dlg->findChild<QPushButton*>("okbtn"), Qt::LeftButton);
  });
  QTest::mouseClick(child<QPushButton>("rotationButton"), Qt::LeftButton);  // runs the dialog modally
  EXPECT_EQ(sent, (std::vector<Bytes>{{0xA7, 0x00, 0x02, 0x00, 0x01}, {0xA7, 0x02, 0x00, 0x00, 0x00}}));
  EXPECT_EQ(labels, (QStringList{"0", "270", "-1"}));
  EXPECT_EQ(frame->rotation(), 1);
}

// Two presses in a row: the second waits for the second after the first
// query, while the window goes on handling the frame's answers meanwhile.
// Rotation that follows the display, chosen in the settings file: the frame
// hears the window's screen's rotation (offscreen: unturned) after the link's
// own commands, and again at every new link.
TEST_F(MainWindowTest, RotationFollowingTheDisplayIsSentAtEveryLink) {
  {
    XML_CLASS store;
    ASSERT_TRUE(store.write_follow({1, QString()}));
  }
  plugFrame(0x3012);
  startWindow();
  const std::vector<Bytes> expected = {{0xA2, 0x00}, {0xA3, 0x00}, {0xA7, 0x00}, {0xA7, 0x02}};
  ASSERT_TRUE(waitCommands(4));
  auto received = frame->received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(heads(received, 2), expected);
  EXPECT_EQ(head(received[2].report, 5), (Bytes{0xA7, 0x00, 0x02, 0x00, 0}));

  unplugFrame();
  ASSERT_TRUE(waitFor([&] { return kernel.openDescriptors() == 0; }));
  frame->clearReceived();
  replugFrame();
  ASSERT_TRUE(waitCommands(4));
  EXPECT_EQ(heads(frame->received(), 2), expected);

  // Turned off from the command line, then on again: sent at once.
  frame->clearReceived();
  ASSERT_TRUE(tessaron::config::storeRotationFollow(QStringLiteral("off"), nullptr));
  window->followStoredRotationChoice();
  ASSERT_TRUE(tessaron::config::storeRotationFollow(QStringLiteral("on"), nullptr));
  window->followStoredRotationChoice();
  ASSERT_TRUE(waitCommands(2));
  EXPECT_EQ(heads(frame->received(), 2), (std::vector<Bytes>{{0xA7, 0x00}, {0xA7, 0x02}}));
}

TEST_F(MainWindowTest, RotationPressesKeepTheirOrderAndSpacingWhileTheWindowStaysFree) {
  plugFrame(0x3012);
  startWindow();
  window->show();
  settleLink();

  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> emittedAt;
  QObject::connect(window->rotationdlg, &Rotation_dlg::Write03, window.get(), [&](UCHAR*) { emittedAt.push_back(clock.elapsed()); });
  std::size_t sentWhenAnswered = 0;
  onNextModal([&](QWidget* modal) {
    auto* dlg = qobject_cast<Rotation_dlg*>(modal);
    ASSERT_NE(dlg, nullptr);
    auto* label = dlg->findChild<QLabel*>("Rotationlab");
    EXPECT_TRUE(waitFor([&] { return label->text() == "0"; }));
    frame->clearReceived();
    emittedAt.clear();
    QTest::mouseClick(dlg->findChild<QPushButton*>("rotation90btn"), Qt::LeftButton);
    QTest::mouseClick(dlg->findChild<QPushButton*>("rotation180btn"), Qt::LeftButton);
    // The frame's answer to the first query comes through the reader while
    // the second press still waits.
    EXPECT_TRUE(waitFor([&] { return label->text() == "90"; }));
    sentWhenAnswered = frame->received().size();
    EXPECT_TRUE(waitFor([&] { return label->text() == "180"; }));
    QTest::mouseClick(dlg->findChild<QPushButton*>("okbtn"), Qt::LeftButton);
  });
  QTest::mouseClick(child<QPushButton>("rotationButton"), Qt::LeftButton);
  EXPECT_EQ(sentWhenAnswered, 2u);
  EXPECT_EQ(heads(frame->received(), 5), (std::vector<Bytes>{{0xA7, 0x00, 0x02, 0x00, 0x01},
                                                             {0xA7, 0x02, 0x00, 0x00, 0x00},
                                                             {0xA7, 0x00, 0x02, 0x00, 0x02},
                                                             {0xA7, 0x02, 0x00, 0x00, 0x00}}));
  ASSERT_EQ(emittedAt.size(), 4u);
  EXPECT_GE(emittedAt[2] - emittedAt[1], 1000);
  EXPECT_EQ(frame->rotation(), 2);
}

TEST_F(MainWindowTest, CalibrationCoversTheScreenThatHoldsTheWindow) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2) << "runs with the two-screen offscreen configuration";
  plugFrame(0x3012);
  startWindow();
  window->move(screens[1]->geometry().topLeft() + QPoint(100, 100));
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->screen() == screens[1]; }));
  settleLink();
  frame->clearReceived();

  QTest::mouseClick(child<QPushButton>("calbtn"), Qt::LeftButton);
  Calibration_Dlg* cal = window->calibrationdlg;
  ASSERT_TRUE(cal->isVisible());
  EXPECT_EQ(cal->parent(), nullptr);
  EXPECT_TRUE(waitFor([&] { return cal->screen() == screens[1]; }));
  ASSERT_TRUE(waitCommands(1));
  EXPECT_EQ(head(frame->received()[0].report, 2), (Bytes{0x01, 0x00}));

  // An unlink while the window is shown closes the screen; its reset is
  // still handed to the writer (here the frame stays: another one went).
  // The frame answers step 0 at once, so the screen's answer to the first
  // point may or may not leave before the removal is seen; after the reset
  // the window links again (another frame went, this one stays).
  const sim::FrameConfig cfg = frame->config();
  events->post(tlink::usbDeviceUevent("remove", cfg.vendorId, 0x0002, cfg.release, false));
  ASSERT_TRUE(waitFor([&] { return !cal->isVisible(); }));
  const Bytes reset{0x01, 0x06};
  auto resetAt = [&](const std::vector<Bytes>& sent) { return std::find(sent.begin(), sent.end(), reset); };
  ASSERT_TRUE(waitFor([&] {
    const auto sent = heads(frame->received(), 2);
    return resetAt(sent) != sent.end();
  }));
  const auto sent = heads(frame->received(), 2);
  const std::vector<Bytes> before(sent.begin(), resetAt(sent));
  const std::vector<Bytes> stepZero{{0x01, 0x00}};
  const std::vector<Bytes> stepZeroAndFirstAnswer{{0x01, 0x00}, {0x01, 0x01}};
  EXPECT_TRUE(before == stepZero || before == stepZeroAndFirstAnswer) << ::testing::PrintToString(sent);
  for (auto it = resetAt(sent) + 1; it != sent.end(); ++it)
    EXPECT_NE((*it)[0], 0x01) << "no calibration command after the reset: " << ::testing::PrintToString(sent);
}

// ---- entries for the dialogs beyond the window's own buttons ------------------------------

// Each entry is in the tray menu and in the window's "More" menu, waits for a
// frame, and opens its dialog through the window.
TEST_F(MainWindowTest, EveryEntryOpensItsDialogFromTheTrayMenuAndTheMoreButton) {
  plugFrame(0x3012);
  startWindow();
  window->show();
  settleLink();
  auto* more = child<QToolButton>("moreButton");
  ASSERT_NE(more->menu(), nullptr);
  EXPECT_TRUE(more->isVisible());
  EXPECT_FALSE(more->geometry().intersects(child<QPushButton>("pushButton_2")->geometry()));
  EXPECT_FALSE(more->geometry().intersects(child<QPushButton>("pushButton")->geometry()));
  EXPECT_EQ(window->size(), QSize(350, 272));

  const struct {
    const char* action;
    const char* text;
    QWidget* dialog;
  } entries[] = {{"presetsAction", "Usage presets...", window->settingdlg},
                 {"userSettingsAction", "Touch settings...", window->useradvdlg},
                 {"toolsAction", "Tools...", window->advdlg},
                 {"lightsAction", "Light diagnostics...", window->lightsetdlg}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.action);
    auto* action = child<QAction>(e.action);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), e.text);
    // In two menus: the window's and the tray's (which has Show and Exit too).
    const QObjectList menus = action->associatedObjects();
    EXPECT_TRUE(menus.contains(more->menu()));
    bool inTray = false;
    for (QObject* m : menus)
      if (auto* menu = qobject_cast<QMenu*>(m); menu && menu != more->menu()) {
        QStringList texts;
        for (QAction* a : menu->actions()) texts << a->text();
        inTray = texts.contains("Show") && texts.contains("Exit") && texts.indexOf(e.text) > texts.indexOf("Show") &&
                 texts.indexOf(e.text) < texts.indexOf("Exit");
      }
    EXPECT_TRUE(inTray);
    ASSERT_FALSE(e.dialog->isVisible());
    EXPECT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_TRUE(e.dialog->isVisible());
    e.dialog->hide();
  }

  // Without a frame the entries wait, and an unplug closes what they opened.
  window->lightsetdlg->hide();
  child<QAction>("presetsAction")->trigger();
  unplugFrame();
  ASSERT_TRUE(waitFor([&] { return kernel.openDescriptors() == 0; }));
  EXPECT_FALSE(window->settingdlg->isVisible());
  for (const auto& e : entries) EXPECT_FALSE(child<QAction>(e.action)->isEnabled()) << e.action;
}

// The tray opens the dialogs while the window stays hidden; an unlink closes
// them as it does for a shown window, and the light diagnostics stop polling
// (here another frame of the family goes, so this one stays to listen).
TEST_F(MainWindowTest, UnlinkWhileHiddenClosesTheDialogsTheTrayOpenedAndStopsTheLightPoll) {
  plugFrame(0x3012);
  startWindow();
  settleLink();
  ASSERT_TRUE(window->isHidden());
  const struct {
    const char* action;
    QWidget* dialog;
  } entries[] = {{"presetsAction", window->settingdlg},
                 {"userSettingsAction", window->useradvdlg},
                 {"toolsAction", window->advdlg},
                 {"lightsAction", window->lightsetdlg}};
  for (const auto& e : entries) {
    child<QAction>(e.action)->trigger();
    ASSERT_TRUE(e.dialog->isVisible()) << e.action;
  }
  auto levelPolls = [&] {
    int n = 0;
    for (const auto& r : frame->received()) n += r.report[1] == proto::grp::kLevels ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(waitFor([&] { return levelPolls() >= 2; })) << "the light screen polls while it is open";

  const sim::FrameConfig cfg = frame->config();
  events->post(tlink::usbDeviceUevent("remove", cfg.vendorId, 0x0002, cfg.release, false));
  ASSERT_TRUE(waitFor([&] { return !window->lightsetdlg->isVisible(); }));
  for (const auto& e : entries) EXPECT_FALSE(e.dialog->isVisible()) << e.action;
  EXPECT_TRUE(window->isHidden());

  // Linked again by the poll: no level request follows.
  frame->clearReceived();
  ASSERT_TRUE(waitFor([&] {
    const auto sent = heads(frame->received(), 2);
    return std::find(sent.begin(), sent.end(), Bytes{0xA3, 0x00}) != sent.end();
  })) << "the identity query of the new link";
  QTest::qWait(700);  // several poll periods of 180 ms
  EXPECT_EQ(levelPolls(), 0);
}

// The tray says at a glance whether a frame is linked, and offers the
// calibration while one is.
TEST_F(MainWindowTest, TrayIconShowsTheLinkAndItsCalibrateEntryWaitsForAFrame) {
  auto picture = [](const QIcon& icon) { return icon.pixmap(32, 32).toImage(); };
  const QImage linkedPicture = picture(QIcon(":/new/ico/image/Velmira Tool Menu.png"));
  const QImage unlinkedPicture = picture(QIcon(":/new/ico/image/tray-unlinked.png"));
  ASSERT_FALSE(unlinkedPicture.isNull());
  ASSERT_NE(linkedPicture, unlinkedPicture);

  startWindow();
  window->setTrayProbe([] { return true; });
  window->start(false);  // hidden in the tray, as the autostart entry starts it
  QSystemTrayIcon* tray = window->trayIcon();
  ASSERT_NE(tray, nullptr);
  auto* calibrate = child<QAction>("calibrateAction");
  ASSERT_NE(calibrate, nullptr);
  EXPECT_EQ(calibrate->text(), "Calibrate");
  QStringList menu;
  for (QAction* a : tray->contextMenu()->actions()) menu << a->text();
  EXPECT_TRUE(menu.indexOf("Calibrate") > menu.indexOf("Show") && menu.indexOf("Calibrate") < menu.indexOf("Exit"))
      << menu.join(", ").toStdString();
  EXPECT_EQ(picture(tray->icon()), unlinkedPicture);
  EXPECT_FALSE(calibrate->isEnabled());

  plugFrame(0x3012);
  settleLink();
  EXPECT_TRUE(waitFor([&] { return picture(tray->icon()) == linkedPicture; }));
  EXPECT_TRUE(calibrate->isEnabled());
  frame->clearReceived();
  calibrate->trigger();  // from the tray, the window staying hidden
  EXPECT_TRUE(window->calibrationdlg->isVisible());
  ASSERT_TRUE(waitCommands(1));
  EXPECT_EQ(head(frame->received()[0].report, 2), (Bytes{0x01, 0x00}));
  QTest::keyClick(window->calibrationdlg, Qt::Key_Escape);

  unplugFrame();
  ASSERT_TRUE(waitFor([&] { return kernel.openDescriptors() == 0; }));
  EXPECT_TRUE(waitFor([&] { return picture(tray->icon()) == unlinkedPicture; }));
  EXPECT_FALSE(calibrate->isEnabled());
}

// ---- why nothing is linked, and which frame is ------------------------------------------

TEST_F(MainWindowTest, TheReasonStandsBesideTheFixedStatusText) {
  const QString hardware = QString::asprintf("%04X:0001", unsigned(sim::FrameConfig{}.vendorId));
  const struct {
    const char* name;
    std::function<void()> setUp;
    bool events;
    const char* status;
    QString line;
    QString tipHas;
  } cases[] = {
      {"no frame", [] {}, true, "Have not linked equipment", "No touch frame of the family is plugged in",
       "No touch frame"},
      {"frame's node without permission", [this] { kernel.attachUnopenable(3, sim::FrameConfig{}.vendorId); }, true,
       "Have not linked equipment", "A frame is present, but its node cannot be opened", "60-tessaron.rules"},
      {"another vendor's node without permission", [this] { kernel.attachUnopenable(3, 0x1234); }, true,
       "Have not linked equipment", "No touch frame of the family is plugged in", "No touch frame"},
      {"no device events", [] {}, false, "Have not linked equipment", "No touch frame of the family is plugged in",
       "Device events unavailable"},
      {"linked", [this] { plugFrame(0x3012, proto::IdentityRecord{0x030201, 0x1234, 2, 0x1A2B, 0xC3D}); }, true,
       "Already link equipment", "Touch frame (simulated), firmware 3.0.1.2",
       "Model Touch frame (simulated) (" + hardware + "), firmware 3.0.1.2, revision 030201"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    startWindow(c.events);
    window->show();
    auto* reason = child<QLabel>("reasonlab");
    if (frame) settleLink();
    EXPECT_TRUE(waitFor([&] { return reason->text() == c.line; })) << reason->text().toStdString();
    EXPECT_EQ(status(), c.status);
    EXPECT_TRUE(reason->toolTip().contains(c.tipHas)) << reason->toolTip().toStdString();
    EXPECT_FALSE(reason->geometry().intersects(child<QPushButton>("pushButton")->geometry()));
    EXPECT_TRUE(window->rect().contains(reason->geometry()));
    window.reset();
    kernel.unplug(kNode);
    kernel.unplug(3);
    frame.reset();
  }
}

// ---- window, tray and the instance messages ------------------------------------------------

// Runs the application's event loop until something ends it; 42 when only
// the guard did.
int runEventLoop() {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(42); });
  guard.start(kGuardMs);
  return QApplication::exec();
}

TEST(TrayPresence, StartAndCloseFollowTheTrayAtThatMomentAndTheNoticeComesOnce) {
  using Close = tessaron::app::TrayPresence::CloseAction;
  const struct {
    const char* name;
    bool tray;
    bool askedShown;
    bool shown;
    Close close;
    bool notice;  // the start or the close fell back for want of a tray
  } cases[] = {
      {"tray, -s", true, false, false, Close::HideToTray, false},
      {"tray, plain start", true, true, true, Close::HideToTray, false},
      {"no tray, -s", false, false, true, Close::Quit, true},
      {"no tray, plain start", false, true, true, Close::Quit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tessaron::app::TrayPresence p([&] { return c.tray; });
    EXPECT_EQ(p.showAtStart(c.askedShown), c.shown);
    EXPECT_EQ(p.onClose(), c.close);
    EXPECT_EQ(!p.takeNotice().isEmpty(), c.notice);
    EXPECT_TRUE(p.takeNotice().isEmpty()) << "said once";
    EXPECT_EQ(p.onClose(), c.close);
    EXPECT_TRUE(p.takeNotice().isEmpty()) << "said once";
  }
  // A tray host that comes after a start without one: the next close hides.
  bool tray = false;
  tessaron::app::TrayPresence p([&] { return tray; });
  EXPECT_TRUE(p.showAtStart(false));
  tray = true;
  EXPECT_EQ(p.onClose(), Close::HideToTray);
}

// Qt's offscreen platform has no tray host, like a desktop without one.
TEST(TrayPresence, OffscreenPlatformHasNoTray) { EXPECT_FALSE(tessaron::app::systemTrayAvailableNow()); }

// No tray host: a hidden start still shows the window (and says why, once),
// no tray icon is made, and the close button ends the program. Once a host
// is there, the close hides the window to a tray icon made then.
TEST_F(MainWindowTest, WithoutATrayTheWindowStaysReachableAndATrayThatComesLaterIsUsed) {
  startWindow();
  window->start(false);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->findChild<QSystemTrayIcon*>(), nullptr);
  auto* notice = window->findChild<QMessageBox*>("trayNoticeBox");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  notice->close();
  QTimer::singleShot(0, window.get(), [&] { EXPECT_TRUE(window->close()); });
  EXPECT_EQ(runEventLoop(), 0) << "the close ended the program";
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->findChild<QMessageBox*>("trayNoticeBox"), nullptr) << "said once";

  bool tray = false;
  startWindow();
  window->setTrayProbe([&] { return tray; });
  window->start(false);
  EXPECT_TRUE(window->isVisible());
  tray = true;
  EXPECT_FALSE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_NE(window->findChild<QSystemTrayIcon*>(), nullptr);
}

TEST_F(MainWindowTest, TitleBarCloseOnlyHidesTheWindow) {
  startWindow();
  window->setTrayProbe([] { return true; });
  window->show();
  EXPECT_FALSE(window->close());
  EXPECT_FALSE(window->isVisible());
  window->iconActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, MessagesShowTheWindowOrIgnoreTheText) {
  const struct {
    const char* message;
    bool shown;
  } cases[] = {{"-W", true}, {"x-Wy", true}, {"hello", false}, {"-w", false}, {"", false}};
  startWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    window->hide();
    window->handleMessage(c.message);
    EXPECT_EQ(window->isVisible(), c.shown);
  }
}

TEST_F(MainWindowTest, ExitFromTheTrayMenuOrTheCloseMessageEndsTheProgram) {
  for (const bool fromMenu : {true, false}) {
    SCOPED_TRACE(fromMenu ? "tray menu" : "message -C");
    plugFrame(0x3012);
    startWindow();
    window->show();
    settleLink();
    QTimer::singleShot(0, window.get(), [&] {
      if (fromMenu) {
        for (QAction* a : window->findChildren<QAction*>())
          if (a->text() == "Exit") a->trigger();
      } else {
        window->handleMessage("-C");
      }
    });
    EXPECT_EQ(runEventLoop(), 0);
    EXPECT_FALSE(window->isVisible());
    window.reset();
    kernel.unplug(kNode);
  }
}

// ---- shutdown ------------------------------------------------------------------------

int threadsOfThisProcess() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

TEST_F(MainWindowTest, DestroyingTheWindowWithTrafficInFlightEndsEveryThread) {
  int baseline = -1;
  for (const int commands : {0, 0, 1, 3}) {
    SCOPED_TRACE(commands);
    plugFrame(0x3012);
    startWindow();
    QTest::mouseClick(child<QPushButton>("calbtn"), Qt::LeftButton);  // a top-level screen, shown
    for (int i = 0; i < commands; ++i) emitCommand(*window, proto::encodeRotationQuery());
    window.reset();  // the writer may still be sending, the reader reading
    EXPECT_EQ(kernel.openDescriptors(), 0);
    if (baseline < 0) {
      // First round: Qt's own helper threads, if any, have started by now.
      QTest::qWait(200);
      baseline = threadsOfThisProcess();
    } else {
      // A thread leaves the task list a moment after wait() returns.
      EXPECT_TRUE(waitFor([&] { return threadsOfThisProcess() == baseline; }))
          << threadsOfThisProcess() << " threads, " << baseline << " before";
    }
    kernel.unplug(kNode);
  }
}

}  // namespace

int main(int argc, char** argv) {
  tessaron::test::TempHome scratch;
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" TWO_SCREENS_CONFIG);
  return tessaron::test::runQtTests(argc, argv);
}
