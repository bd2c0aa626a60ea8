// The main window of Tessaron for Linux: the small panel, the tray icon and
// every dialog. It owns the link core (which links, unlinks, serialises the
// commands and routes the reports), shows its state, hands every command the
// dialogs emit to it and every report it routes to the dialogs.
#pragma once

#include <QMainWindow>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

#include "calibration_rules.h"
#include "tessaron/protocol/report.h"
#include "tray_presence.h"
#include "vlmutil.h"

namespace tessaron::link {
class HiddevKernel;
class UeventSource;
}  // namespace tessaron::link
namespace Ui {
class MainWindow;
}

class advset_dlg;
class Setting_dlg;
class Version_Dlg;
class Calibration_Dlg;
class useradv_dlg;
class LightSet_dlg;
class Rotation_dlg;
class DisplayRotationFollower;
class LinkCore;
class QAction;
class QCloseEvent;
class QMenu;
class QShowEvent;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Over the real system: the hiddev nodes and the kernel's uevent socket.
  explicit MainWindow(QWidget* parent = nullptr);
  // Over injected link services (tests, the demo). `kernel` must outlive the
  // window; the link's hot-plug monitor takes `uevents`.
  MainWindow(tessaron::link::HiddevKernel& kernel, std::unique_ptr<tessaron::link::UeventSource> uevents,
             QWidget* parent = nullptr);
  // Ends the link's reader, writer and hot-plug monitor before anything
  // they use goes away.
  ~MainWindow() override;

  // The dialogs, created once; a dialog reaches a sibling through its owner.
  advset_dlg* advdlg = nullptr;
  Setting_dlg* settingdlg = nullptr;
  Version_Dlg* versiondlg = nullptr;
  Calibration_Dlg* calibrationdlg = nullptr;  // top-level, no parent
  useradv_dlg* useradvdlg = nullptr;
  LightSet_dlg* lightsetdlg = nullptr;
  Rotation_dlg* rotationdlg = nullptr;
  DisplayRotationFollower* rotationFollower = nullptr;
  // The link's work (find, link, identity, unlink, send, deliver); it drives
  // itself, the slots below hand calls on to it, and it tells why nothing is linked.
  LinkCore* link = nullptr;
  // The tray icon (for its picture and menu).
  QSystemTrayIcon* trayIcon() const { return iTrayIcon; }

  // Shows the window at start unless asked not to; without a tray host it is
  // shown anyway (see TrayPresence).
  void start(bool shown);
  // Replaces the question "is a tray host there now?" (tests).
  void setTrayProbe(std::function<bool()> probe);

 signals:
  // Every command to the frame: a 64-byte buffer, copied before the call returns.
  void Write03(UCHAR* writeBuf);
  // Every report from the frame; listeners copy what they need during the call.
  void Recv03(UCHAR* recvBuf);
  // A frame has just been linked.
  void USBConnect();

 public slots:
  bool CheckUSBDevCon();
  void CheckUSBDevRem(bool force);
  void ontimer();
  void OnDeviceAdded();
  void OnDeviceRemoved();
  void OnRecv03(QChar hidStatus);
  void OnWrite03(UCHAR* writeBuf);
  void DoRecv03(UCHAR* RecvBuf);
  void GetHIDver();
  void UiWhenCon();
  void UiWhenUncon();
  void iconActivated(QSystemTrayIcon::ActivationReason reason);
  void OnExit();
  // The entries of the tray menu and of the window's "More" button: the
  // dialogs the window owns beyond its own buttons.
  void openPresets();
  void openUserSettings();
  void openTools();
  void openLightDiagnostics();
  void handleMessage(const QString& message);
  // The settings file's choice of rotation that follows the display changed
  // (`tessaron rotate --follow` stored it): follow what it says now.
  void followStoredRotationChoice();
  // A calibration run is over; one that ended by itself is told in the reason line.
  void onCalibrationEnded(tessaron::calib::RunEnd how);

 private slots:
  void on_calbtn_clicked();
  void on_rotationButton_clicked();
  void on_pushButton_clicked();
  void on_setbtn_clicked();
  void on_pushButton_2_clicked();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // However the window is shown (tray, "Show", a second start), the form
  // says what the link is now, not what it was when the window was hidden.
  void showEvent(QShowEvent* event) override;

 private:
  void addTray();
  // The reset question; true only when the user chose OK.
  bool askReset();
  // The tray icon is made only once a tray host is there: without one, Qt
  // would settle for a tray that never comes for the rest of the run.
  void ensureTrayIcon();
  // What the close button does to a shown window: true when it hides it.
  bool closeHidesToTray();
  // Says once, on stderr (and in a box while the window is up), that there is no tray.
  void tellTrayNotice(bool inBox);
  void setStringFont();
  // Emits Write03 with the report's 64 bytes.
  void sendReport(const tessaron::proto::Report& report);
  // The link goes: a shown window shows it; a hidden one is left as it is.
  void onUnlinking();
  // Closes every dialog that needs a frame (not the modal rotation dialog).
  void closeDeviceDialogs();
  // Brings the buttons, the status text and the open dialogs up to the
  // link's state if the form shows another one.
  void refreshForm();
  // The reason or the frame's model beside the status text and in the tray
  // tooltip, and the entries that need a frame; follows the link at once.
  void updateLinkInfo();
  // Shows a dialog the window owns and brings it to the front.
  static void present(QWidget* dialog);

  Ui::MainWindow* ui = nullptr;
  QSystemTrayIcon* iTrayIcon = nullptr;
  QMenu* iTraymenu = nullptr;
  QAction* ShowAction = nullptr;
  QAction* ExitAction = nullptr;
  QAction* PresetsAction = nullptr;
  QAction* UserSettingsAction = nullptr;
  QAction* ToolsAction = nullptr;
  QAction* LightsAction = nullptr;
  QAction* CalibrateAction = nullptr;
  QMenu* moreMenu = nullptr;
  tessaron::calib::RunEndNotice calibrationNotice_;  // how the last run ended, while it needs saying
  bool formShowsLink_ = false;    // what the buttons and the status text last said
  bool trayShowsLinked_ = false;  // which picture the tray icon shows
  tessaron::app::TrayPresence tray_{&tessaron::app::systemTrayAvailableNow};
};
