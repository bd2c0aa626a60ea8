// Nothing clipped or covered, in every window the program shows: each
// label's, button's and field's text against the room its widget gives it
// (QFontMetrics), every window title against the room a title bar leaves, no
// two sibling widgets on top of each other, and no widget reaching out of its
// parent. Runs at 100 % and 200 % scale (see CMakeLists.txt), on a desktop
// where the forms' Comic Sans MS falls back to a face that is no button face.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

#include "advset_dlg.h"
#include "calend_dlg.h"
#include "calibration_rules.h"
#include "qt_test_support.h"
#include "lightset_dlg.h"
#include "mainwindow.h"
#include "rotation_dlg.h"
#include "save_failure.h"
#include "temp_home.h"
#include "setting_dlg.h"
#include "sim_hiddev_kernel.h"
#include "sim_uevent_source.h"
#include "tessaron/simframe/sim_frame.h"
#include "useradv_dlg.h"
#include "version_dlg.h"

namespace {

// What a title bar takes beside the title: the window icon, the close,
// minimise and maximise buttons and the margins of a common desktop theme.
constexpr int kTitleBarChrome = 110;

QString plain(QString text) {
  text.replace(QLatin1String("&&"), QLatin1String("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

QString nameOf(const QWidget* w) {
  return QStringLiteral("%1 (%2)").arg(w->objectName().isEmpty() ? QStringLiteral("?") : w->objectName(),
                                       QString::fromLatin1(w->metaObject()->className()));
}

// Does `text` fit into `room` in the widget's font? `wrap`: word-wrapped.
bool fits(const QFontMetrics& fm, const QString& text, const QRect& room, bool wrap, QString* why) {
  if (text.isEmpty()) return true;
  QRect need;
  if (wrap) {
    need = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
      need.setWidth(std::max(need.width(), fm.horizontalAdvance(word)));
  } else {
    int width = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Trailing blanks take room but show nothing.
    for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(QString(line).remove(QRegularExpression(QStringLiteral("\\s+$")))));
    need = QRect(0, 0, width, fm.height() * int(lines.size()));
  }
  // One line's ink may spill into the leading; a line box taller than the
  // room by a pixel or two shows every glyph whole.
  const int slack = fm.height() - fm.tightBoundingRect(QStringLiteral("Hgjpy")).height();
  if (need.width() <= room.width() && need.height() <= room.height() + std::max(0, slack)) return true;
  *why = QStringLiteral("\"%1\" needs %2 x %3, has %4 x %5")
             .arg(text)
             .arg(need.width())
             .arg(need.height())
             .arg(room.width())
             .arg(room.height());
  return false;
}

// The room for the text of one widget, or an empty rect when it has none.
QRect textRoom(QWidget* w, QString* text, bool* wrap) {
  *wrap = false;
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text()) || !label->pixmap().isNull())
      return {};
    *text = label->text();
    *wrap = label->wordWrap();
    QRect r = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    if (label->indent() > 0) r.adjust(label->indent(), 0, 0, 0);
    return r;
  }
  if (auto* box = qobject_cast<QCheckBox*>(w)) {
    QStyleOptionButton opt;
    opt.initFrom(box);
    opt.text = box->text();
    *text = plain(box->text());
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box);
  }
  if (auto* button = qobject_cast<QPushButton*>(w)) {
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    if (button->isFlat()) opt.features |= QStyleOptionButton::Flat;
    if (button->menu()) opt.features |= QStyleOptionButton::HasMenu;
    *text = plain(button->text());
    QRect r = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
    if (!button->icon().isNull()) r.adjust(button->iconSize().width() + 4, 0, 0, 0);
    return r;
  }
  if (auto* tool = qobject_cast<QToolButton*>(w)) {
    *text = plain(tool->text());
    QRect r = tool->rect().adjusted(3, 3, -3, -3);
    if (tool->menu()) r.adjust(0, 0, -tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tool), 0);
    return r;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    *text = edit->text();
    return edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit).adjusted(2, 1, -2, -1);
  }
  if (auto* group = qobject_cast<QGroupBox*>(w)) {
    if (group->title().isEmpty()) return {};
    QStyleOptionGroupBox opt;
    opt.initFrom(group);
    opt.text = group->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    *text = plain(group->title());
    // The title's room ends where the box does.
    QRect r = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
    r.setRight(group->rect().right() - 4);
    return r;
  }
  return {};
}

// What a widget covers: a label only where its text stands (a label may
// reach under its neighbour as long as its words stop short of it), any
// other widget all of its rectangle. In the parent's coordinates.
QRect covered(QWidget* w) {
  auto* label = qobject_cast<QLabel*>(w);
  if (!label || !label->pixmap().isNull() || label->text().isEmpty() || label->wordWrap()) return w->geometry();
  const QFontMetrics fm(label->font());
  int width = 0;
  const QStringList lines = label->text().split(QLatin1Char('\n'));
  for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(line.trimmed()));
  const QRect room = label->contentsRect();
  const QRect text = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                         QSize(std::min(width, room.width()), std::min(fm.height() * int(lines.size()), room.height())),
                                         room);
  return text.translated(label->pos());
}

// Every fault under `root`, one line each.
QStringList layoutFaults(QWidget* root) {
  QStringList faults;
  auto visible = [root](QWidget* w) { return w == root || (!w->isWindow() && w->isVisibleTo(root)); };
  QList<QWidget*> all{root};
  all += root->findChildren<QWidget*>();
  for (QWidget* w : all) {
    if (!visible(w)) continue;
    QString text;
    bool wrap = false;
    const QRect room = textRoom(w, &text, &wrap);
    QString why;
    if (!room.isNull() && !fits(QFontMetrics(w->font()), text, room, wrap, &why))
      faults << nameOf(w) + QStringLiteral(": clipped, ") + why;
    if (w == root) continue;
    QWidget* parent = w->parentWidget();
    if (parent && !parent->rect().contains(w->geometry()))
      faults << nameOf(w) + QStringLiteral(": reaches out of ") + nameOf(parent);
    for (QObject* o : parent ? parent->children() : QObjectList{}) {
      auto* sib = qobject_cast<QWidget*>(o);
      if (!sib || sib == w || !visible(sib) || all.indexOf(sib) < all.indexOf(w)) continue;
      if (covered(w).intersects(covered(sib)))
        faults << nameOf(w) + QStringLiteral(" and ") + nameOf(sib) + QStringLiteral(" overlap");
    }
  }
  if (root->isWindow() && !root->windowTitle().isEmpty()) {
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int need = QFontMetrics(titleFont).horizontalAdvance(root->windowTitle()) + kTitleBarChrome;
    if (need > root->width())
      faults << QStringLiteral("title \"%1\" needs a window %2 wide, has %3").arg(root->windowTitle()).arg(need).arg(root->width());
  }
  return faults;
}

// A grab of each window when LAYOUT_SHOTS names a directory, to look at.
void shoot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("LAYOUT_SHOTS");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  const qreal dpr = w->screen() ? w->screen()->devicePixelRatio() : 1.0;
  w->grab().save(QStringLiteral("%1/%2@%3x.png").arg(dir, name).arg(int(dpr)));
}

void expectNoFaults(QWidget* w, const char* name) {
  SCOPED_TRACE(name);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  shoot(w, QString::fromLatin1(name));
  const QStringList faults = layoutFaults(w);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// Runs `check` on the next modal window once it is up, then `close` on it.
void onNextModal(std::function<void(QWidget*)> action) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    action(modal);
  });
  poll->start(10);
}

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = std::make_shared<tessaron::sim::SimFrame>(tessaron::sim::FrameConfig{});
    kernel.attach(0, frame);
    window = std::make_unique<MainWindow>(kernel, std::make_unique<tessaron::link::SimUeventSource>());
  }
  void TearDown() override { window.reset(); }

  tessaron::link::SimHiddevKernel kernel;
  std::shared_ptr<tessaron::sim::SimFrame> frame;
  std::unique_ptr<MainWindow> window;
};

TEST_F(Layout, TheMainWindowWithEachThingItsReasonLineSays) {
  expectNoFaults(window.get(), "mainwindow");
  auto* reason = window->findChild<QLabel*>("reasonlab");
  ASSERT_NE(reason, nullptr);
  for (auto how : {tessaron::calib::RunEnd::TimedOut, tessaron::calib::RunEnd::ResultTimedOut}) {
    window->onCalibrationEnded(how);
    EXPECT_EQ(reason->text(), tessaron::calib::runEndNotice(how).line);
    const QStringList faults = layoutFaults(window.get());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  }
}

TEST_F(Layout, EveryDialogTheWindowOwns) {
  const struct {
    const char* name;
    QWidget* dialog;
  } dialogs[] = {{"presets", window->settingdlg},  {"usersettings", window->useradvdlg},
                 {"tools", window->advdlg},        {"version", window->versiondlg},
                 {"rotation", window->rotationdlg}, {"lights", window->lightsetdlg}};
  for (const auto& d : dialogs) {
    expectNoFaults(d.dialog, d.name);
    d.dialog->hide();
  }
}

TEST_F(Layout, TheBoxesAndTheResultQuestion) {
  window->show();
  QStringList seen;
  auto check = [&](const char* name, std::function<void(QWidget*)> close) {
    onNextModal([&seen, name, close](QWidget* modal) {
      seen << QString::fromLatin1(name);
      expectNoFaults(modal, name);
      close(modal);
    });
  };
  auto* reset = window->findChild<QPushButton*>("pushButton_2");
  ASSERT_TRUE(reset->isEnabled()) << "linked at start";
  check("resetbox", [](QWidget* m) { static_cast<QMessageBox*>(m)->button(QMessageBox::Cancel)->click(); });
  QTest::mouseClick(reset, Qt::LeftButton);

  check("savefailed", [](QWidget* m) { static_cast<QDialog*>(m)->reject(); });
  offerSessionApply(window.get(), QDir::homePath() + QStringLiteral("/.config/ForTessaron"),
                    QStringLiteral("Read-only file system"));

  for (int deviation : {2, 9}) {
    check(deviation > 5 ? "calend-far" : "calend", [](QWidget* m) { static_cast<QDialog*>(m)->reject(); });
    CalEnd_dlg result;
    result.CalEnd(deviation);
  }
  EXPECT_EQ(seen, (QStringList{"resetbox", "savefailed", "calend", "calend-far"}));
}

// The version button and the title read as the program's own face or, where
// that face is missing, as the desktop's ordinary one: never as whatever the
// desktop substitutes for it (a script face on many).
TEST_F(Layout, TheNamedFacesFallBackToTheDesktopsOwnFace) {
  const QString general = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
  for (const char* name : {"pushButton", "label_2"}) {
    SCOPED_TRACE(name);
    const QFont f = window->findChild<QWidget*>(name)->font();
    const QString shown = QFontInfo(f).family();
    EXPECT_TRUE(shown == "Comic Sans MS" || shown == general) << shown.toStdString() << " instead of " << general.toStdString();
  }
  const QFont title = window->versiondlg->findChild<QLabel*>("label")->font();
  const QString shown = QFontInfo(title).family();
  EXPECT_TRUE(shown == "Comic Sans MS" || shown == general) << shown.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  tessaron::test::TempHome scratch;
  // Read before the application starts: fontconfig is set up once.
  qputenv("FONTCONFIG_FILE", SCRIPT_FALLBACK_FONTS);
  return tessaron::test::runQtTests(argc, argv);
}
