// In-process figures: opening a picture (load + first paint) against Qt's bare decode of the
// same file, one paint at actual size and fitted, one pan step; peak resident memory beside each.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <filesystem>
#include <random>

#include "BenchWindow.h"
#include "viewer/MainUnit.h"

namespace orvi::bench {
namespace {

// A 6000 x 4000 photo-like JPEG with fine detail, made once per run.
const std::string& BigJpeg() {
  static const std::string Path = [] {
    const std::string File = (std::filesystem::temp_directory_path() / "orvi-bench-6000x4000.jpg");
    if (std::filesystem::exists(File)) return File;
    QImage Image(6000, 4000, QImage::Format_RGB32);
    std::mt19937 Noise(42);
    for (int Y = 0; Y < Image.height(); ++Y) {
      auto* Line = reinterpret_cast<QRgb*>(Image.scanLine(Y));
      for (int X = 0; X < Image.width(); ++X) {
        const int N = static_cast<int>(Noise() & 63);
        Line[X] = qRgb((X / 7 + N) & 255, (Y / 5 + N) & 255, ((X + Y) / 11 + N) & 255);
      }
    }
    QImageWriter Writer(QString::fromStdString(File), "jpeg");
    Writer.setQuality(90);
    Writer.write(Image);
    return File;
  }();
  return Path;
}

void ReportPeakMemory(benchmark::State& State) {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  State.counters["peak_MB"] = static_cast<double>(Usage.ru_maxrss) / 1024.0;
}

void BM_BareDecode(benchmark::State& State) {
  for (auto _ : State) {
    QImageReader Reader(QString::fromStdString(BigJpeg()));
    QImage Image = Reader.read();
    benchmark::DoNotOptimize(Image.constBits());
  }
  ReportPeakMemory(State);
}

// The viewer in a 1920 x 1080 window, painting for real into an off-screen surface.
struct BenchViewer {
  explicit BenchViewer(bool OpenBigJpeg) {
    Form.FormCreate({});
    if (OpenBigJpeg) Form.LoadFile(BigJpeg(), false);
    Window.SetForm(&Form);
  }
  BenchWindow Window{1920, 1080};
  TMainForm Form{Window};
};

void BM_OpenAndFirstPaint(benchmark::State& State) {
  BenchViewer Viewer(false);
  for (auto _ : State) Viewer.Form.LoadFile(BigJpeg(), false);
  ReportPeakMemory(State);
}

void BM_Paint(benchmark::State& State) {
  BenchViewer Viewer(true);
  Viewer.Form.ViewMode = static_cast<uint8_t>(State.range(0));
  Viewer.Window.RepaintNow();
  for (auto _ : State) Viewer.Window.RepaintNow();
  ReportPeakMemory(State);
}

// The right button held, the pointer moving a few pixels a step: handler plus repaint.
void BM_PanStep(benchmark::State& State) {
  BenchViewer Viewer(true);
  Viewer.Window.Pointer = {1000, 500};
  Viewer.Form.FormMouseDown(TMouseButton::mbRight, ssRight, 1000, 500);
  int32_t Step = 0;
  for (auto _ : State) {
    Viewer.Window.Pointer = {1000 - (Step % 400), 500 - (Step % 300)};
    Viewer.Form.FormMouseMove(ssRight, 0, 0);
    ++Step;
  }
  ReportPeakMemory(State);
}

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenAndFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Paint)->Arg(0)->Arg(2)->ArgName("view_mode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvi::bench
