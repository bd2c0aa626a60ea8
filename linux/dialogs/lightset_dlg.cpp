/*
 * Runs the full-screen light diagnostics screen. It reads and writes the frame's ADC limits,
 * selects one light by axis and number, and changes its offset or enables it. It also plots the
 * level and AGC of every light. Requests leave through Write03 as wire reports. Replies come back
 * through DoRecv03, which fills the fields, the light totals and the point arrays. A timer hands
 * TimerStop and TimerStep to pollTick, whose action queries the chosen light or one axis's levels.
 * paintEvent draws only after the first light request sets Ready. The same graph can be saved as a
 * PNG, and its levels as CSV.
 */
#include "lightset_dlg.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QSaveFile>
#include <QMessageBox>
#include <QImage>
#include <QFileDialog>
#include <QDir>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include "lightset_rules.h"
#include "tessaron/protocol/codec.h"
#include "ui_lightset_dlg.h"
#include "wire_report.h"

namespace p = tessaron::proto;
namespace lt = tessaron::lights;

namespace {
// Device pixels per drawing unit where the screen is (or will be) shown.
qreal canvasDpr(const QWidget* w) {
  // Falls back to ratio 1 while the widget has no screen.
  if (const QScreen* s = w->screen()) return s->devicePixelRatio();
  return 1.0;
}

QPixmap makeCanvas(QSize desk, qreal dpr) {
  // The pixmap holds device pixels (1920 x 1080 at ratio 1.25 gives 2400 x 1350), while painting
  // on it stays in desktop units.
  QPixmap map(desk * dpr);
  map.setDevicePixelRatio(dpr);
  return map;
}
}  // namespace

LightSet_dlg::LightSet_dlg(QWidget* parent) : QDialog(parent), ui(new Ui::LightSet_dlg) {
  ui->setupUi(this);
  mainmap = makeCanvas(lt::desktopSize(), canvasDpr(this));
  Ready = false;
  timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &LightSet_dlg::ontimer);
  // The button stays hidden, but its slot is still called by the timer to query the chosen light.
  ui->LightChooseBtn->hide();
}

LightSet_dlg::~LightSet_dlg() { delete ui; }

void LightSet_dlg::sendReport(const p::Report& r) {
  emit Write03(WireReport(r).data());
}

void LightSet_dlg::GetADCData() {
  sendReport(p::encodeAdcRead());
  // TimerStop is set after each read request, and pollTick reads it on the following ticks.
  TimerStop = lt::kReadPause;
}

void LightSet_dlg::SendADCData() {
  // Sent as the fields stand: the frame's own limits decide.
  p::AdcSettings a;
  a.minAdc = std::uint16_t(lt::numberOfText(ui->MinADC->text()));
  a.maxAdc = std::uint16_t(lt::numberOfText(ui->MaxADC->text()));
  a.minEdgeAdc = std::uint16_t(lt::numberOfText(ui->MinEdgeADC->text()));
  a.maxEdgeAdc = std::uint16_t(lt::numberOfText(ui->MaxEdgeADC->text()));
  a.adcThreshold = std::uint16_t(lt::numberOfText(ui->ADCThreshold->text()));
  a.edgeAdcThreshold = std::uint16_t(lt::numberOfText(ui->EdgeADCThreshold->text()));
  sendReport(p::encodeAdcWrite(a));
  TimerStop = lt::kWritePause;
}

void LightSet_dlg::SendSetLightData() {
  // A direction that is not recognised falls back to the Y axis.
  const std::uint8_t axis = lt::axisOfText(ui->LightDir->text()).value_or(p::kAxisY);
  const int num = lt::numberOfText(ui->LightNum->text());
  const int offset = lt::numberOfText(ui->LightAGCSet->text());
  sendReport(p::encodeLightOffset(axis == p::kAxisX ? p::kAxisX : p::kAxisY, std::uint16_t(num), offset));
}

void LightSet_dlg::DoRecv03(UCHAR* RecvBuf) {
  UCHAR buf[64];
  VLMUTIL::Buf_util::CopyBuf(RecvBuf, buf, 64);
  QMutexLocker lock(&mutex);
  // Decoders are tried in turn: ADC settings, one light's state, light totals, then a block of
  // levels; the first that accepts the report wins.
  const p::Report r = p::fromBytes(buf);
  if (const auto adc = p::decodeAdcReply(r)) {
    ui->MinADC->setText(QString::number(adc->adc.minAdc));
    ui->MaxADC->setText(QString::number(adc->adc.maxAdc));
    ui->MinEdgeADC->setText(QString::number(adc->adc.minEdgeAdc));
    ui->MaxEdgeADC->setText(QString::number(adc->adc.maxEdgeAdc));
    ui->ADCThreshold->setText(QString::number(adc->adc.adcThreshold));
    ui->EdgeADCThreshold->setText(QString::number(adc->adc.edgeAdcThreshold));
    XTotal = adc->xTotal;
    YTotal = adc->yTotal;
  } else if (const auto s = p::decodeLightState(r)) {
    // Direction and number change only for a known axis, while the other values are shown
    // regardless.
    if (s->axis == p::kAxisX || s->axis == p::kAxisY) {
      ui->LightDir->setText(s->axis == p::kAxisX ? QStringLiteral("X") : QStringLiteral("Y"));
      ui->LightNum->setText(QString::number(s->light));
    }
    ui->LightAGCSet->setText(QString::number(s->offset));
    ui->LightAGC->setText(QString::number(s->agc));
    ui->LightADC->setText(QString::number(s->adc));
    ui->LightORG->setText(QString::number(s->org));
    ui->LightChooseBtn_2->setText(s->disabled ? tr("Enable") : tr("Disable"));
    // A state reply re-enables the buttons that were disabled while a change was pending.
    ui->LightChooseBtn_2->setEnabled(true);
    ui->LightAddBtn->setEnabled(true);
    ui->LightDecBtn->setEnabled(true);
    update();
  } else if (const auto c = p::decodeLightCounts(r)) {
    XTotal = c->xTotal;
    YTotal = c->yTotal;
  } else if (const auto b = p::decodeLevelBlock(r)) {
    const lt::PointArrays arrays{XADC_point, XAGC_point, YADC_point, YAGC_point};
    // A block is stored into the four point arrays against the totals and desktop size, and only a
    // stored block repaints.
    if (lt::storeLevelBlock(*b, XTotal, YTotal, lt::desktopSize(), arrays)) update();
  }
}

void LightSet_dlg::ontimer() {
  switch (lt::pollTick(TimerStop, TimerStep)) {
    case lt::PollAction::Skip: break;
    case lt::PollAction::RequestLight:
      on_LightChooseBtn_clicked();
      // The first light request makes paintEvent start drawing.
      Ready = true;
      break;
    case lt::PollAction::QueryY: sendReport(p::encodeLevelsQuery(p::kAxisY)); break;
    case lt::PollAction::QueryX: sendReport(p::encodeLevelsQuery(p::kAxisX)); break;
  }
}

void LightSet_dlg::on_ADCDefBtn_clicked() {
  const p::AdcSettings& d = p::kDefaultAdc;
  ui->MinADC->setText(QString::number(d.minAdc));
  ui->MaxADC->setText(QString::number(d.maxAdc));
  ui->MinEdgeADC->setText(QString::number(d.minEdgeAdc));
  ui->MaxEdgeADC->setText(QString::number(d.maxEdgeAdc));
  ui->ADCThreshold->setText(QString::number(d.adcThreshold));
  ui->EdgeADCThreshold->setText(QString::number(d.edgeAdcThreshold));
}

void LightSet_dlg::on_ADCSetBtn_clicked() { SendADCData(); }

void LightSet_dlg::on_LightAddBtn_clicked() {
  const int offset = lt::numberOfText(ui->LightAGCSet->text());
  // The offset goes up by one and is sent at once, unless canRaise refuses it.
  if (!lt::canRaise(offset)) return;
  ui->LightAGCSet->setText(QString::number(offset + 1));
  SendSetLightData();
  // Enabled again by the light's next state reply.
  ui->LightAddBtn->setEnabled(false);
  ui->LightDecBtn->setEnabled(false);
}

void LightSet_dlg::on_LightDecBtn_clicked() {
  const int offset = lt::numberOfText(ui->LightAGCSet->text());
  // Lowering is checked against the light's current AGC as well as its offset.
  if (!lt::canLower(offset, lt::numberOfText(ui->LightAGC->text()))) return;
  ui->LightAGCSet->setText(QString::number(offset - 1));
  SendSetLightData();
  ui->LightAddBtn->setEnabled(false);
  ui->LightDecBtn->setEnabled(false);
}

void LightSet_dlg::on_LightChooseBtn_clicked() {
  const QString dir = ui->LightDir->text();
  const int num = lt::numberOfText(ui->LightNum->text());
  // Nothing is sent unless choiceValid accepts direction and number against the totals; the
  // dereference below relies on that.
  if (!lt::choiceValid(dir, num, XTotal, YTotal)) return;
  sendReport(p::encodeLightQuery(*lt::axisOfText(dir), std::uint16_t(num)));
}

void LightSet_dlg::on_LightChooseBtn_2_clicked() {
  // Disabled even when the choice is rejected; the next state reply enables it again.
  ui->LightChooseBtn_2->setEnabled(false);
  const QString dir = ui->LightDir->text();
  const int num = lt::numberOfText(ui->LightNum->text());
  if (!lt::choiceValid(dir, num, XTotal, YTotal)) return;
  // The caption decides: Disable sends a disable, Enable an enable.
  const bool disable = ui->LightChooseBtn_2->text() == tr("Disable");
  sendReport(p::encodeLightEnable(*lt::axisOfText(dir), std::uint16_t(num), disable));
}

void LightSet_dlg::on_ExitBtn_clicked() { close(); }

void LightSet_dlg::mouseReleaseEvent(QMouseEvent* event) {
  // A click on the graph selects the light under it when choiceFromClick finds one.
  const auto choice = lt::choiceFromClick(event->position().toPoint(), lt::desktopSize(), XTotal, YTotal);
  if (choice) {
    ui->LightDir->setText(choice->dir);
    ui->LightNum->setText(QString::number(choice->num));
  }
  QDialog::mouseReleaseEvent(event);
}

// Gathers what drawGraph needs from the fields and arrays; painting and both exports share it.
lt::GraphView LightSet_dlg::graphView(QSize desk) const {
  lt::GraphView v;
  v.desk = desk;
  v.xTotal = XTotal;
  v.yTotal = YTotal;
  v.xLevel = XADC_point;
  v.xAgc = XAGC_point;
  v.yLevel = YADC_point;
  v.yAgc = YAGC_point;
  v.dir = ui->LightDir->text();
  v.num = lt::numberOfText(ui->LightNum->text());
  v.adc = lt::numberOfText(ui->LightADC->text());
  v.agc = lt::numberOfText(ui->LightAGC->text());
  v.font = font();
  v.adcLines.minAdc = lt::numberOfText(ui->MinADC->text());
  v.adcLines.maxAdc = lt::numberOfText(ui->MaxADC->text());
  v.adcLines.minEdgeAdc = lt::numberOfText(ui->MinEdgeADC->text());
  v.adcLines.maxEdgeAdc = lt::numberOfText(ui->MaxEdgeADC->text());
  v.adcLines.adcThreshold = lt::numberOfText(ui->ADCThreshold->text());
  v.adcLines.edgeAdcThreshold = lt::numberOfText(ui->EdgeADCThreshold->text());
  return v;
}

bool LightSet_dlg::savePicture(const QString& path) {
  // Drawn at the desktop size in plain pixels on white, whatever the screen's ratio.
  QImage picture(lt::desktopSize(), QImage::Format_RGB32);
  picture.fill(Qt::white);
  {
    QPainter canvas(&picture);
    lt::drawGraph(canvas, graphView(picture.size()));
  }
  return picture.save(path, "PNG");
}

bool LightSet_dlg::saveLevels(const QString& path) {
  // QSaveFile writes to a temporary file, and commit replaces the target only if the whole write
  // succeeded.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  file.write(lt::levelsCsv(lt::currentLevels(graphView(lt::desktopSize()))).toUtf8());
  return file.commit();
}

void LightSet_dlg::on_SavePngBtn_clicked() {
  const QString path = QFileDialog::getSaveFileName(this, tr("Save the graph"), QDir::homePath() + QStringLiteral("/tessaron-lights.png"),
                                                    tr("PNG pictures (*.png)"));
  // An empty path means the dialog was cancelled; only a failed save warns.
  if (!path.isEmpty() && !savePicture(path))
    QMessageBox::warning(this, tr("Light diagnostics"), tr("The picture could not be saved to %1.").arg(path));
}

void LightSet_dlg::on_SaveCsvBtn_clicked() {
  const QString path = QFileDialog::getSaveFileName(this, tr("Save the levels"), QDir::homePath() + QStringLiteral("/tessaron-lights.csv"),
                                                    tr("Comma-separated values (*.csv)"));
  if (!path.isEmpty() && !saveLevels(path))
    QMessageBox::warning(this, tr("Light diagnostics"), tr("The levels could not be saved to %1.").arg(path));
}

void LightSet_dlg::paintEvent(QPaintEvent*) {
  if (!Ready) return;
  const QSize desk = lt::desktopSize();
  const qreal dpr = canvasDpr(this);
  // Screens come and go: the canvas follows the desktop it is drawn for.
  if (mainmap.deviceIndependentSize().toSize() != desk || mainmap.devicePixelRatio() != dpr)
    mainmap = makeCanvas(desk, dpr);
  if (mainmap.isNull()) return;
  {
    QPainter canvas(&mainmap);
    lt::drawGraph(canvas, graphView(desk));
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, mainmap);
}

void LightSet_dlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window manager's restore does not restart; a real show clears totals and readiness, reads
  // the ADC settings and polls from step 0.
  if (event->spontaneous()) return;
  Ready = false;
  XTotal = YTotal = TimerStop = 0;
  setWindowState(windowState() | Qt::WindowFullScreen);
  GetADCData();
  TimerStep = 0;
  timer->start(lt::kPollMs);
}

void LightSet_dlg::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (event->spontaneous()) return;
  Ready = false;
  // A real hide reads the ADC settings once more and stops polling.
  GetADCData();
  timer->stop();
}
