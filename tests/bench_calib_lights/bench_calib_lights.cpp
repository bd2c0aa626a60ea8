// How long one full repaint of the off-screen canvases takes: the light
// graph with 500 X and 350 Y lights (the array capacities) and the
// calibration canvas, at 1920 x 1080 and 3840 x 2160. The graph is redrawn
// on every paint, so it must stay far below the 180 ms poll.
#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <vector>

#include "calibration_rules.h"
#include "lightset_rules.h"

namespace p = tessaron::proto;
namespace lt = tessaron::lights;
namespace cal = tessaron::calib;

namespace {

struct Graph {
  std::vector<QPoint> xl, xa, yl, ya;
  lt::GraphView view;
  Graph(QSize desk, int xTotal, int yTotal)
      : xl(lt::kMaxXLights), xa(lt::kMaxXLights), yl(lt::kMaxYLights), ya(lt::kMaxYLights) {
    // A wavy level curve like a real barrier's, with a few weak lights.
    for (int i = 0; i < xTotal; ++i) {
      const p::LevelEntry e{std::uint8_t(120 + (i * 37) % 90 - (i % 53 == 0 ? 100 : 0)), std::uint8_t(15 + i % 20)};
      const auto g = lt::xGraphPoints(i, e, xTotal, desk);
      xl[std::size_t(i)] = g.level;
      xa[std::size_t(i)] = g.agc;
    }
    for (int i = 0; i < yTotal; ++i) {
      const p::LevelEntry e{std::uint8_t(110 + (i * 29) % 100), std::uint8_t(12 + i % 25)};
      const auto g = lt::yGraphPoints(i, e, yTotal, desk);
      yl[std::size_t(i)] = g.level;
      ya[std::size_t(i)] = g.agc;
    }
    view.desk = desk;
    view.xTotal = xTotal;
    view.yTotal = yTotal;
    view.xLevel = xl.data();
    view.xAgc = xa.data();
    view.yLevel = yl.data();
    view.yAgc = ya.data();
    view.dir = QStringLiteral("X");
    view.num = xTotal / 2;
    view.adc = 1600;
    view.agc = 20;
  }
};

void BM_LightGraph(benchmark::State& state) {
  const QSize desk(int(state.range(0)), int(state.range(1)));
  Graph g(desk, lt::kMaxXLights, lt::kMaxYLights);
  QPixmap canvas(desk);
  for (auto _ : state) {
    QPainter painter(&canvas);
    lt::drawGraph(painter, g.view);
    painter.end();
    benchmark::DoNotOptimize(canvas.cacheKey());
  }
}

void BM_CalibrationCanvas(benchmark::State& state) {
  const QSize area(int(state.range(0)), int(state.range(1)));
  QPixmap canvas(area);
  cal::CanvasView v;
  v.area = QSizeF(area);
  v.target = QPointF(cal::targetCentres(area.width(), area.height())[1]);
  int tick = 0;
  for (auto _ : state) {
    v.phase = tick % 3;
    v.timeStep = tick % 60;
    ++tick;
    QPainter painter(&canvas);
    cal::drawCanvas(painter, v);
    painter.end();
    benchmark::DoNotOptimize(canvas.cacheKey());
  }
}

}  // namespace

BENCHMARK(BM_LightGraph)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalibrationCanvas)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
