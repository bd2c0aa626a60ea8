#include "mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QMutexLocker>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "advset_dlg.h"
#include "calibration_dlg.h"
#include "hid_ver.h"
#include "lightset_dlg.h"
#include "linux_hid_adapter.h"
#include "readhotplug.h"
#include "readreportthread.h"
#include "rotation_dlg.h"
#include "setting_dlg.h"
#include "tessaron/protocol/codec.h"
#include "ui_mainwindow.h"
#include "uevent_source.h"
#include "useradv_dlg.h"
#include "version_dlg.h"
#include "writereportthread.h"

namespace {

constexpr UCHAR kReportId03 = tessaron::proto::kReportId;  // 252
constexpr int kLinkPollMs = 500;
constexpr int kLinked = 1;
constexpr int kUnlinked = 2;
const char* const kCollection = "col03";
const char* const kWindowIcon = ":/new/ico/image/Velmira Tool Menu.png";

}  // namespace

// Resources of a static library are registered by hand, from outside any
// namespace.
static void initResources() { Q_INIT_RESOURCE(tessaron); }

MainWindow::MainWindow(QWidget* parent)
    : MainWindow(tessaron::link::systemHiddevKernel(), tessaron::link::makeNetlinkUeventSource(), parent) {}

MainWindow::MainWindow(tessaron::link::HiddevKernel& kernel, std::unique_ptr<tessaron::link::UeventSource> uevents,
                       QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow) {
  initResources();
  // 1. Form, adapter and the two report threads.
  ui->setupUi(this);
  HID_Util03 = new HID_AdpterPacket::OP_HID_Adapter(kernel);
  readThread03 = new ReadReportThread(RecvBuf03);
  writeThread03 = new writereportthread(SendBuf03);
  HID_Util03->DeviceNotification(this);

  // 2. Link state and hot-plug monitor.
  connect_sta = kUnlinked;
  hotplugThread = new ReadHotplugThread(std::move(uevents));

  // 3. Connections, creating the dialogs on the way; the order of the
  // connections is the order in which listeners get each report.
  connect(readThread03, &ReadReportThread::ReadOver, this, &MainWindow::OnRecv03);
  connect(this, &MainWindow::Recv03, this, &MainWindow::DoRecv03);
  connect(this, &MainWindow::Write03, this, &MainWindow::OnWrite03);
  settingdlg = new Setting_dlg(this);
  connect(settingdlg, &Setting_dlg::Write03, this, &MainWindow::OnWrite03);
  connect(this, &MainWindow::Recv03, settingdlg, &Setting_dlg::DoRecv03);
  connect(this, &MainWindow::USBConnect, settingdlg, &Setting_dlg::OnUSBConnect);
  useradvdlg = new useradv_dlg(this);
  connect(useradvdlg, &useradv_dlg::Write03, this, &MainWindow::OnWrite03);
  connect(this, &MainWindow::Recv03, useradvdlg, &useradv_dlg::DoRecv03);
  connect(this, &MainWindow::USBConnect, useradvdlg, &useradv_dlg::OnUSBConnect);
  advdlg = new advset_dlg(this);
  connect(advdlg, &advset_dlg::Write03, this, &MainWindow::OnWrite03);
  connect(this, &MainWindow::Recv03, advdlg, &advset_dlg::DoRecv03);
  lightsetdlg = new LightSet_dlg(this);
  connect(lightsetdlg, &LightSet_dlg::Write03, this, &MainWindow::OnWrite03);
  connect(this, &MainWindow::Recv03, lightsetdlg, &LightSet_dlg::DoRecv03);
  calibrationdlg = new Calibration_Dlg(nullptr);
  connect(calibrationdlg, &Calibration_Dlg::Write03, this, &MainWindow::OnWrite03);
  connect(this, &MainWindow::Recv03, calibrationdlg, &Calibration_Dlg::DoRecv03);
  versiondlg = new Version_Dlg(this);
  rotationdlg = new Rotation_dlg(this);
  connect(rotationdlg, &Rotation_dlg::Write03, this, &MainWindow::OnWrite03);
  connect(this, &MainWindow::Recv03, rotationdlg, &Rotation_dlg::DoRecv03);
  connect(hotplugThread, &ReadHotplugThread::DeviceAdd, this, &MainWindow::OnDeviceAdded);
  connect(hotplugThread, &ReadHotplugThread::DeviceRemove, this, &MainWindow::OnDeviceRemoved);

  // 4. Timer, tray, fonts, hot-plug monitor thread.
  timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &MainWindow::ontimer);
  timer->start(kLinkPollMs);
  addTray();
  setStringFont();
  hotplugThread->start();

  // 5. A frame that is already plugged in is linked before the window shows.
  CheckUSBDevCon();
}

MainWindow::~MainWindow() {
  // No new link attempts or hot-plug notices from here on.
  timer->stop();
  hotplugThread->stop();
  // The reader and the writer use the open node: end them, then close it.
  readThread03->stop();
  writeThread03->wait();
  HID_Util03->CloseDevice();
  connect_sta = kUnlinked;

  // Nothing a dialog does while it goes may reach this half-destroyed window.
  for (QObject* child : children()) child->disconnect(this);
  calibrationdlg->disconnect(this);
  disconnect();
  delete calibrationdlg;  // top-level: not deleted with this window
  calibrationdlg = nullptr;

  delete iTrayIcon;
  delete iTraymenu;
  delete hotplugThread;
  delete readThread03;
  delete writeThread03;
  delete HID_Util03;
  delete ui;
}

void MainWindow::sendReport(const tessaron::proto::Report& report) {
  UCHAR buf[64];
  tessaron::proto::toBytes(report, buf);
  emit Write03(buf);
}

bool MainWindow::CheckUSBDevCon() {
  // A linked frame is never looked for again: removal comes from the hot-plug monitor.
  if (connect_sta == kLinked) return false;
  if (!HID_Util03->DoFindDev(QString::fromLatin1(kCollection), true)) return false;
  if (!HID_Util03->IsDevOpened()) return false;
  UiWhenCon();
  readThread03->setHIDAdapter(HID_Util03, kReportId03);
  readThread03->start();
  writeThread03->setHIDAdapter(HID_Util03, kReportId03);
  connect_sta = kLinked;
  emit USBConnect();
  GetHIDver();
  return true;
}

void MainWindow::CheckUSBDevRem(bool force) {
  if (connect_sta != kLinked) return;
  // Presence only: the open node stays open.
  if (HID_Util03->DoFindDev(QString::fromLatin1(kCollection), false) && !force) return;
  // A hidden window is left as it is until the tray icon is clicked.
  if (!isHidden()) UiWhenUncon();
  readThread03->stop();
  writeThread03->wait();
  HID_Util03->CloseDevice();
  connect_sta = kUnlinked;
}

void MainWindow::ontimer() { CheckUSBDevCon(); }

void MainWindow::OnDeviceAdded() { CheckUSBDevCon(); }

void MainWindow::OnDeviceRemoved() { CheckUSBDevRem(true); }

void MainWindow::OnRecv03(QChar hidStatus) {
  // Each notice stands for one finished report: take it even if it is not passed on.
  if (!readThread03->deliver()) return;
  if (hidStatus.unicode() == 1 && RecvBuf03[0] == tessaron::proto::kReportId) emit Recv03(RecvBuf03);
}

void MainWindow::OnWrite03(UCHAR* writeBuf) {
  QMutexLocker lock(&mutexWrite03);
  if (connect_sta != kLinked) return;  // no frame: the command is dropped
  // The writer sends what is in SendBuf03 when it starts: refill it only after the last send.
  writeThread03->wait();
  VLMUTIL::Buf_util::CopyBuf(writeBuf, SendBuf03, 64);
  writeThread03->start();
}

void MainWindow::DoRecv03(UCHAR* RecvBuf) {
  if (connect_sta != kLinked) return;
  UCHAR report[64];
  VLMUTIL::Buf_util::CopyBuf(RecvBuf, report, 64);
  const auto identity = tessaron::proto::decodeIdentity(tessaron::proto::fromBytes(report));
  if (!identity) return;
  hidver.SVNNUM = identity->svn;
  hidver.CHECKSUM = identity->checksum;
  hidver.P_FID = identity->fid;
  hidver.P_DATE = identity->date;
  hidver.P_NUM = identity->num;
}

void MainWindow::GetHIDver() {
  HID_Util03->GetVersion();
  if (hidver.VersionNumber > tessaron::proto::release::kIdentityAbove) {
    sendReport(tessaron::proto::encodeIdentityQuery());
  } else {
    // Older frames are not asked: they have no identity record.
    hidver.SVNNUM = 0;
    hidver.CHECKSUM = 0;
    hidver.P_FID = 0;
    hidver.P_DATE = 0;
    hidver.P_NUM = 0;
  }
}

void MainWindow::UiWhenCon() {
  ui->calbtn->setEnabled(true);
  ui->setbtn->setEnabled(true);
  ui->pushButton_2->setEnabled(true);
  ui->rotationButton->setEnabled(true);
  ui->stalab->setText(tr("Already link equipment"));
}

void MainWindow::UiWhenUncon() {
  ui->calbtn->setEnabled(false);
  ui->setbtn->setEnabled(false);
  ui->pushButton_2->setEnabled(false);
  ui->rotationButton->setEnabled(false);
  ui->stalab->setText(tr("Have not linked equipment"));
  // The rotation dialog stays: it is modal and ends by itself.
  advdlg->close();
  settingdlg->close();
  useradvdlg->close();
  versiondlg->close();
  // Closing the calibration screen sends its reset while the link still stands.
  calibrationdlg->close();
  lightsetdlg->close();
}

void MainWindow::on_calbtn_clicked() {
  // The calibration screen covers the screen that holds this window.
  calibrationdlg->setPrimaryScr(qMax(0, int(QGuiApplication::screens().indexOf(screen()))));
  calibrationdlg->setWindowFlags(Qt::SubWindow);
  calibrationdlg->show();
}

void MainWindow::on_rotationButton_clicked() { rotationdlg->exec(); }

void MainWindow::on_pushButton_clicked() { versiondlg->show(); }

void MainWindow::on_setbtn_clicked() { settingdlg->show(); }

void MainWindow::on_pushButton_2_clicked() {
  QMessageBox::about(nullptr, tr("Reset"), tr("Reset the device"));
  if (hidver.VersionNumber > tessaron::proto::release::kIdentityAbove)
    sendReport(tessaron::proto::encodeBeforeReset());
  else
    sendReport(tessaron::proto::encodeReset());
  QThread::usleep(500);
  sendReport(tessaron::proto::encodeReset());
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::Trigger) return;
  show();
  if (connect_sta == kUnlinked)
    UiWhenUncon();
  else if (connect_sta == kLinked)
    UiWhenCon();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (isHidden()) {
    // Exit: the window was hidden first, so this close ends the program.
    // Qt 6 does not quit by itself when a hidden window closes, so say it.
    iTrayIcon->hide();
    event->accept();
    QCoreApplication::quit();
  } else {
    // The title bar's close button only sends the window to the tray.
    hide();
    event->ignore();
  }
}

void MainWindow::OnExit() {
  hide();
  close();
}

void MainWindow::handleMessage(const QString& message) {
  if (message.contains(QLatin1String("-C"))) OnExit();
  if (message.contains(QLatin1String("-W"))) show();
}

void MainWindow::addTray() {
  iTrayIcon = new QSystemTrayIcon();
  iTrayIcon->setIcon(QIcon(QString::fromLatin1(kWindowIcon)));
  iTrayIcon->setToolTip(tr("Tessaron"));
  iTraymenu = new QMenu();
  ShowAction = new QAction(tr("Show"), this);
  ExitAction = new QAction(tr("Exit"), this);
  iTraymenu->addAction(ShowAction);
  iTraymenu->addSeparator();
  iTraymenu->addAction(ExitAction);
  iTrayIcon->setContextMenu(iTraymenu);
  connect(iTrayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
  connect(ShowAction, &QAction::triggered, this, &MainWindow::show);
  connect(ExitAction, &QAction::triggered, this, &MainWindow::OnExit);
  iTrayIcon->show();
}

void MainWindow::setStringFont() {
  const QFont tahoma(QStringLiteral("Tahoma"), 9);
  for (QWidget* w : {static_cast<QWidget*>(ui->label_3), static_cast<QWidget*>(ui->label_4),
                     static_cast<QWidget*>(ui->label_5), static_cast<QWidget*>(ui->label_9),
                     static_cast<QWidget*>(ui->calbtn), static_cast<QWidget*>(ui->rotationButton),
                     static_cast<QWidget*>(ui->setbtn), static_cast<QWidget*>(ui->conbtn),
                     static_cast<QWidget*>(ui->pushButton_2)})
    w->setFont(tahoma);
  // The settings and connection rows are not offered in this build.
  ui->groupBox_2->hide();
  ui->groupBox_3->hide();
  ui->pushButton_2->move(10, 221);
  ui->pushButton->setGeometry(170, 221, 170, 26);
  setFixedSize(350, 272);
}
