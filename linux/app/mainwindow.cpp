#include "mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QToolButton>

#include "advset_dlg.h"
#include "calibration_dlg.h"
#include "frame_reset.h"
#include "hid_ver.h"
#include "hiddev_kernel.h"
#include "lightset_dlg.h"
#include "link_core.h"
#include "link_status.h"
#include "named_face.h"
#include "display_rotation.h"
#include "rotation_dlg.h"
#include "setting_dlg.h"
#include "tessaron/protocol/codec.h"
#include "ui_mainwindow.h"
#include "uevent_source.h"
#include "useradv_dlg.h"
#include "version_dlg.h"
#include "wire_report.h"

// Resources of a static library are registered by hand, from outside any
// namespace.
static void initResources() { Q_INIT_RESOURCE(tessaron); }

MainWindow::MainWindow(QWidget* parent)
    : MainWindow(tessaron::link::systemHiddevKernel(), tessaron::link::makeNetlinkUeventSource(), parent) {}

MainWindow::MainWindow(tessaron::link::HiddevKernel& kernel, std::unique_ptr<tessaron::link::UeventSource> uevents,
                       QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow) {
  initResources();
  // 1. Form, and the link, which wires its own reader, writer, timer and
  // hot-plug monitor.
  ui->setupUi(this);
  link = new LinkCore(kernel, std::move(uevents), this);

  // 2. What the window shows and relays of the link.
  connect(link, &LinkCore::linking, this, &MainWindow::UiWhenCon);
  connect(link, &LinkCore::unlinking, this, &MainWindow::onUnlinking);
  connect(link, &LinkCore::USBConnect, this, &MainWindow::USBConnect);
  connect(link, &LinkCore::Recv03, this, &MainWindow::Recv03);
  connect(link, &LinkCore::stateChanged, this, &MainWindow::updateLinkInfo);

  // 3. Connections, creating the dialogs on the way; the order of the
  // connections is the order in which listeners get each report (the
  // link's own identity decoding comes first of all).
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
  connect(calibrationdlg, &Calibration_Dlg::runEnded, this, &MainWindow::onCalibrationEnded);
  versiondlg = new Version_Dlg(this);
  rotationdlg = new Rotation_dlg(this);
  connect(rotationdlg, &Rotation_dlg::Write03, this, &MainWindow::OnWrite03);
  connect(this, &MainWindow::Recv03, rotationdlg, &Rotation_dlg::DoRecv03);
  // Rotation that follows the display, when the settings file asks for it;
  // after a link the frame hears the screen's rotation again, once the
  // link's own commands (settings, identity) are on their way.
  rotationFollower = new DisplayRotationFollower(this);
  connect(rotationFollower, &DisplayRotationFollower::Write03, this, &MainWindow::OnWrite03);
  connect(rotationdlg, &Rotation_dlg::FollowChanged, rotationFollower, &DisplayRotationFollower::setChoice);
  connect(this, &MainWindow::USBConnect, rotationFollower, &DisplayRotationFollower::linked, Qt::QueuedConnection);
  new ScreenRotationWatch(this, rotationFollower);
  followStoredRotationChoice();

  // 4. Tray and fonts; then the link's timer and hot-plug monitor start, and
  // a frame that is already plugged in is linked before the window shows.
  addTray();
  setStringFont();
  link->start();
}

MainWindow::~MainWindow() {
  // No new link attempts or hot-plug notices from here on; the reader and
  // the writer end before the node closes.
  link->shutdown();

  // Nothing a dialog does while it goes may reach this half-destroyed window.
  for (QObject* child : children()) child->disconnect(this);
  calibrationdlg->disconnect(this);
  disconnect();
  delete calibrationdlg;  // top-level: not deleted with this window
  calibrationdlg = nullptr;

  delete iTrayIcon;
  delete iTraymenu;
  delete link;
  link = nullptr;
  delete ui;
}

void MainWindow::sendReport(const tessaron::proto::Report& report) {
  emit Write03(WireReport(report).data());
}

// The link's work is done by `link`, which drives itself; these slots only
// hand a call on to it (the dialogs' commands come through OnWrite03).
bool MainWindow::CheckUSBDevCon() { return link->CheckUSBDevCon(); }

void MainWindow::CheckUSBDevRem(bool force) { link->CheckUSBDevRem(force); }

void MainWindow::onUnlinking() {
  calibrationNotice_ = {};  // the missing frame is the news now
  // A hidden window's form is brought up to date when it is shown; the
  // dialogs opened from the tray go now, as they would from a shown window,
  // so none stays open on a frame that went and the light poll stops.
  if (!isHidden())
    UiWhenUncon();
  else
    closeDeviceDialogs();
}

void MainWindow::ontimer() { link->ontimer(); }

void MainWindow::OnDeviceAdded() { link->OnDeviceAdded(); }

void MainWindow::OnDeviceRemoved() { link->OnDeviceRemoved(); }

void MainWindow::OnRecv03(QChar hidStatus) { link->OnRecv03(hidStatus); }

void MainWindow::OnWrite03(UCHAR* writeBuf) { link->OnWrite03(writeBuf); }

void MainWindow::DoRecv03(UCHAR* RecvBuf) { link->DoRecv03(RecvBuf); }

void MainWindow::GetHIDver() { link->GetHIDver(); }

void MainWindow::UiWhenCon() {
  ui->calbtn->setEnabled(true);
  ui->setbtn->setEnabled(true);
  ui->pushButton_2->setEnabled(true);
  ui->rotationButton->setEnabled(true);
  ui->stalab->setText(tr("Already link equipment"));
  formShowsLink_ = true;
}

void MainWindow::UiWhenUncon() {
  ui->calbtn->setEnabled(false);
  ui->setbtn->setEnabled(false);
  ui->pushButton_2->setEnabled(false);
  ui->rotationButton->setEnabled(false);
  ui->stalab->setText(tr("Have not linked equipment"));
  formShowsLink_ = false;
  closeDeviceDialogs();
}

void MainWindow::closeDeviceDialogs() {
  // The rotation dialog stays: it is modal and ends by itself.
  advdlg->close();
  settingdlg->close();
  useradvdlg->close();
  versiondlg->close();
  // Closing the calibration screen sends its reset while the link still stands.
  calibrationdlg->close();
  lightsetdlg->close();
}

void MainWindow::onCalibrationEnded(tessaron::calib::RunEnd how) {
  // A run that ended by itself would otherwise vanish without a word.
  calibrationNotice_ = tessaron::calib::runEndNotice(how);
  updateLinkInfo();
  if (!calibrationNotice_.line.isEmpty() && isHidden() && iTrayIcon && iTrayIcon->isVisible() &&
      QSystemTrayIcon::isSystemTrayAvailable())
    iTrayIcon->showMessage(tr("Tessaron"), calibrationNotice_.details);
}

void MainWindow::on_calbtn_clicked() {
  calibrationNotice_ = {};
  updateLinkInfo();
  // The calibration screen covers the screen that holds this window.
  calibrationdlg->setPrimaryScr(qMax(0, int(QGuiApplication::screens().indexOf(screen()))));
  calibrationdlg->setWindowFlags(Qt::SubWindow);
  calibrationdlg->show();
}

void MainWindow::followStoredRotationChoice() { rotationFollower->setChoice(XML_CLASS().read_follow()); }

void MainWindow::on_rotationButton_clicked() { rotationdlg->exec(); }

void MainWindow::on_pushButton_clicked() { versiondlg->show(); }

void MainWindow::on_setbtn_clicked() { settingdlg->show(); }

// A reset cannot be undone: only OK goes on; Cancel, Escape and closing the
// box leave the frame as it is.
bool MainWindow::askReset() {
  QMessageBox box(QMessageBox::Question, tr("Reset"), tr("Reset the device"), QMessageBox::Ok | QMessageBox::Cancel,
                  this);
  box.setObjectName(QStringLiteral("resetBox"));
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  return box.clickedButton() == box.button(QMessageBox::Ok);
}

void MainWindow::on_pushButton_2_clicked() {
  if (!askReset()) return;
  const auto reports = tessaron::link::resetReports(hidver.VersionNumber);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    if (i > 0) QThread::usleep(tessaron::link::kResetPauseUs);
    sendReport(reports[i]);
  }
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::Trigger) return;
  show();
  if (link->linked())
    UiWhenCon();
  else
    UiWhenUncon();
}

void MainWindow::refreshForm() {
  if (formShowsLink_ == link->linked()) return;
  if (link->linked())
    UiWhenCon();
  else
    UiWhenUncon();
}

void MainWindow::showEvent(QShowEvent* event) {
  refreshForm();
  QMainWindow::showEvent(event);
}

void MainWindow::updateLinkInfo() {
  LinkStatusText status =
      linkStatusText(link->linked(), link->noLinkReason(), link->deviceEventsAvailable(), hidver, link->modelName());
  // How the last calibration ended goes before the frame's name while it is linked.
  if (link->linked() && !calibrationNotice_.line.isEmpty()) {
    status.line = calibrationNotice_.line;
    status.details = calibrationNotice_.details + QLatin1Char('\n') + status.details;
  }
  auto* reason = findChild<QLabel*>(QStringLiteral("reasonlab"));
  if (reason && reason->text() != status.line) reason->setText(status.line);
  if (reason && reason->toolTip() != status.details) reason->setToolTip(status.details);
  ui->stalab->setToolTip(status.details);
  const QString tip = trayToolTip(status);
  if (iTrayIcon && iTrayIcon->toolTip() != tip) iTrayIcon->setToolTip(tip);
  for (QAction* a : {CalibrateAction, PresetsAction, UserSettingsAction, ToolsAction, LightsAction})
    if (a) a->setEnabled(link->linked());
  // The tray's picture says at a glance whether a frame is linked.
  if (iTrayIcon && trayShowsLinked_ != link->linked()) {
    trayShowsLinked_ = link->linked();
    iTrayIcon->setIcon(QIcon(trayIconPath(trayShowsLinked_)));
  }
}

void MainWindow::present(QWidget* dialog) {
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void MainWindow::openPresets() { present(settingdlg); }

void MainWindow::openUserSettings() { present(useradvdlg); }

void MainWindow::openTools() { present(advdlg); }

void MainWindow::openLightDiagnostics() { present(lightsetdlg); }

void MainWindow::closeEvent(QCloseEvent* event) {
  if (isHidden() || !closeHidesToTray()) {
    // Exit (the window was hidden first), or a close with no tray to go to:
    // this close ends the program. Qt 6 does not quit by itself when a
    // hidden window closes, so say it.
    if (iTrayIcon) iTrayIcon->hide();
    event->accept();
    QCoreApplication::quit();
  } else {
    // The title bar's close button only sends the window to the tray.
    hide();
    event->ignore();
  }
}

void MainWindow::start(bool shown) {
  ensureTrayIcon();
  if (tray_.showAtStart(shown)) show();
  tellTrayNotice(true);
}

void MainWindow::setTrayProbe(std::function<bool()> probe) { tray_ = tessaron::app::TrayPresence(std::move(probe)); }

bool MainWindow::closeHidesToTray() {
  const bool hides = tray_.onClose() == tessaron::app::TrayPresence::CloseAction::HideToTray;
  if (hides) ensureTrayIcon();  // a tray host that came after the start
  tellTrayNotice(false);
  return hides;
}

void MainWindow::tellTrayNotice(bool inBox) {
  const QString notice = tray_.takeNotice();
  if (notice.isEmpty()) return;
  qInfo("tessaron: %s", qPrintable(notice));
  if (!inBox || isHidden()) return;
  auto* box = new QMessageBox(QMessageBox::Information, tr("Tessaron"), notice, QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("trayNoticeBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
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
  iTraymenu = new QMenu();
  ShowAction = new QAction(tr("Show"), this);
  ExitAction = new QAction(tr("Exit"), this);
  PresetsAction = new QAction(tr("Usage presets..."), this);
  PresetsAction->setObjectName(QStringLiteral("presetsAction"));
  UserSettingsAction = new QAction(tr("Touch settings..."), this);
  UserSettingsAction->setObjectName(QStringLiteral("userSettingsAction"));
  ToolsAction = new QAction(tr("Tools..."), this);
  ToolsAction->setObjectName(QStringLiteral("toolsAction"));
  LightsAction = new QAction(tr("Light diagnostics..."), this);
  LightsAction->setObjectName(QStringLiteral("lightsAction"));
  CalibrateAction = new QAction(tr("Calibrate"), this);
  CalibrateAction->setObjectName(QStringLiteral("calibrateAction"));
  connect(CalibrateAction, &QAction::triggered, this, &MainWindow::on_calbtn_clicked);
  connect(PresetsAction, &QAction::triggered, this, &MainWindow::openPresets);
  connect(UserSettingsAction, &QAction::triggered, this, &MainWindow::openUserSettings);
  connect(ToolsAction, &QAction::triggered, this, &MainWindow::openTools);
  connect(LightsAction, &QAction::triggered, this, &MainWindow::openLightDiagnostics);
  const QList<QAction*> entries{PresetsAction, UserSettingsAction, ToolsAction, LightsAction};
  iTraymenu->addAction(ShowAction);
  iTraymenu->addSeparator();
  iTraymenu->addAction(CalibrateAction);
  iTraymenu->addActions(entries);
  iTraymenu->addSeparator();
  iTraymenu->addAction(ExitAction);
  connect(ShowAction, &QAction::triggered, this, &MainWindow::show);
  connect(ExitAction, &QAction::triggered, this, &MainWindow::OnExit);
}

void MainWindow::ensureTrayIcon() {
  if (iTrayIcon || !tray_.trayAvailable()) return;
  iTrayIcon = new QSystemTrayIcon(this);
  trayShowsLinked_ = false;
  iTrayIcon->setIcon(QIcon(trayIconPath(false)));
  iTrayIcon->setContextMenu(iTraymenu);
  connect(iTrayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
  updateLinkInfo();  // the tooltip and, while linked, the linked picture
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
  ui->label_2->setFont(namedFace(ui->label_2->font()));
  ui->pushButton->setFont(namedFace(ui->pushButton->font()));
  // The settings and connection rows are not offered in this build.
  ui->groupBox_2->hide();
  ui->groupBox_3->hide();
  ui->pushButton_2->move(10, 221);
  ui->pushButton->setGeometry(170, 221, 170, 26);
  setFixedSize(350, 272);

  // The same entries as the tray menu, between Reset and the version button.
  moreMenu = new QMenu(this);
  moreMenu->addActions({PresetsAction, UserSettingsAction, ToolsAction, LightsAction});
  auto* more = new QToolButton(centralWidget());
  more->setObjectName(QStringLiteral("moreButton"));
  more->setText(tr("More"));
  more->setFont(tahoma);
  more->setMenu(moreMenu);
  more->setPopupMode(QToolButton::InstantPopup);
  more->setGeometry(88, 221, 76, 26);
  // Why nothing is linked, or which frame is, in the free strip at the bottom.
  auto* reason = new QLabel(centralWidget());
  reason->setObjectName(QStringLiteral("reasonlab"));
  reason->setFont(QFont(QStringLiteral("Tahoma"), 8));
  reason->setAlignment(Qt::AlignCenter);
  reason->setGeometry(10, 250, 331, 20);
  updateLinkInfo();
}
