// In-process figures, beside the bare decode of the same file (Qt's reader; plain libheif for
// HEIC and AVIF): opening (load + first paint) and a wheel step with and without read-ahead for
// six kinds of picture, the first paint of the window's part and the whole picture decoded
// behind it, at two window sizes, and the step onto a picture nobody read ahead; one paint at
// actual size
// and fitted, one pan step, a catalogue rebuild of a huge folder; peak resident memory beside each.
#include <benchmark/benchmark.h>
#include <libheif/heif.h>
#include <sys/resource.h>

#include <QImage>
#include <QImageReader>
#include <chrono>

#include "BenchPictures.h"
#include "BenchWindow.h"
#include "pictures/JobPicture.h"
#include "support/HostSystem.h"
#include "support/ObservedJobs.h"
#include "viewer/MainUnit.h"

namespace orvi::bench {
namespace {

void ReportPeakMemory(benchmark::State& State) {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  State.counters["peak_MB"] = static_cast<double>(Usage.ru_maxrss) / 1024.0;
}

TKind KindOf(const benchmark::State& State) { return static_cast<TKind>(State.range(0)); }

// The pictures the jobs decode; without read-ahead, the neighbours the viewer names are left
// cold.
class BenchSource : public IPictureSource {
 public:
  BenchSource(PictureJobs& Jobs, bool ReadAhead) : FPictures(Jobs), FReadAhead(ReadAhead) {}
  std::unique_ptr<IPicture> Open(const std::string& FileName, bool Wait) override {
    return FPictures.Open(FileName, Wait);
  }
  void ShowNextAt(TPoint Scroll, TSize Window) override { FPictures.ShowNextAt(Scroll, Window); }
  void ReadAhead(const TStringList& Entries, TSize FitInto) override {
    if (FReadAhead) FPictures.ReadAhead(Entries, FitInto);
  }

 private:
  TJobPictureSource FPictures;
  bool FReadAhead;
};

// The viewer in a window of the given size, painting for real into an off-screen surface.
struct BenchViewer {
  // A window already on the screen; without ReadAhead, the neighbours stay cold.
  BenchViewer(int32_t W, int32_t H, bool ReadAhead = true)
      : Pictures(Jobs, ReadAhead), Window(W, H) {
    Form.FormCreate({});
    Window.SetForm(&Form);
    Jobs.Resume();
  }
  // A step's picture is decoded behind the window: the step ends when it is painted.
  void Step(const std::string& FileName) {
    Form.LoadFile(FileName, false);
    Jobs.WaitIdle();
    Form.PictureProgress();
  }
  test::TObservedJobs Jobs;
  BenchSource Pictures;
  BenchWindow Window;
  TMainForm Form{Window, Pictures, test::HostSystem()};
};

// The primary picture decoded by libheif alone, to interleaved RGBA: no viewer, no Qt.
bool HeifBareDecode(const std::string& FileName) {
  heif_context* Context = heif_context_alloc();
  heif_image_handle* Handle = nullptr;
  heif_image* Image = nullptr;
  bool Ok =
      heif_context_read_from_file(Context, FileName.c_str(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(Context, &Handle).code == heif_error_Ok &&
      heif_decode_image(Handle, &Image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
              .code == heif_error_Ok;
  if (Ok) {
    int Stride = 0;
    benchmark::DoNotOptimize(
        heif_image_get_plane_readonly(Image, heif_channel_interleaved, &Stride));
  }
  if (Image) heif_image_release(Image);
  if (Handle) heif_image_handle_release(Handle);
  heif_context_free(Context);
  return Ok;
}

void BM_BareDecode(benchmark::State& State) {
  const TKind Kind = KindOf(State);
  State.SetLabel(std::string(KindName(Kind)) + (IsHeif(Kind) ? " libheif" : ""));
  BenchPicture(Kind);  // made, untimed, at first use
  for (auto _ : State) {
    if (IsHeif(Kind)) {
      if (HeifBareDecode(BenchPicture(Kind))) continue;
      State.SkipWithError("libheif cannot decode the picture");
      break;
    }
    QImageReader Reader(QString::fromStdString(BenchPicture(Kind)));
    QImage Image = Reader.read();
    benchmark::DoNotOptimize(Image.constBits());
  }
  ReportPeakMemory(State);
}

void BM_Open(benchmark::State& State) {
  State.SetLabel(KindName(KindOf(State)));
  BenchViewer Viewer(1280, 800);
  const std::string& File = BenchPicture(KindOf(State));
  for (auto _ : State) Viewer.Form.LoadFile(File, true);
  ReportPeakMemory(State);
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration Time) { return std::chrono::duration<double>(Time).count(); }

// The time of each run is until the window's part is painted; whole_ms, until the whole picture
// is decoded behind it.
template <typename TRun>
void TimeFirstPaint(benchmark::State& State, BenchViewer& Viewer, TRun Run) {
  double Whole = 0;
  for (auto _ : State) {
    const Clock::time_point Start = Clock::now();
    Run();
    const Clock::time_point Painted = Clock::now();
    Viewer.Jobs.WaitIdle();
    Whole += Seconds(Clock::now() - Start) * 1000;
    State.SetIterationTime(Seconds(Painted - Start));
    Viewer.Form.PictureProgress();
  }
  State.counters["whole_ms"] = benchmark::Counter(Whole, benchmark::Counter::kAvgIterations);
  ReportPeakMemory(State);
}

// The picture named, in a window of the size given; its neighbours are not read ahead.
void BM_FirstPaint(benchmark::State& State) {
  const auto W = static_cast<int32_t>(State.range(1));
  const auto H = static_cast<int32_t>(State.range(2));
  State.SetLabel(std::string(KindName(KindOf(State))) + " " + std::to_string(W) + "x" +
                 std::to_string(H));
  BenchViewer Viewer(W, H, false);
  const std::string& File = BenchPicture(KindOf(State));
  TimeFirstPaint(State, Viewer, [&] { Viewer.Form.LoadFile(File, true); });
}

// A step onto a picture nobody read ahead: painted once the window's part is there, as the
// window does when it hears of it.
void BM_ColdStep(benchmark::State& State) {
  State.SetLabel(KindName(KindOf(State)));
  BenchViewer Viewer(1280, 800, false);
  const std::string Files[2] = {BenchPicture(KindOf(State), 0), BenchPicture(KindOf(State), 1)};
  Viewer.Form.LoadFile(Files[0], true);
  Viewer.Jobs.WaitIdle();
  int Step = 0;
  TimeFirstPaint(State, Viewer, [&] {
    Viewer.Form.LoadFile(Files[++Step % 2], false);
    Viewer.Window.RepaintNow();
  });
}

// Steps between two pictures of the same kind; with read-ahead the neighbour is decoded (and,
// in the fitted view, reduced), untimed, before each step, as it is while the user looks at the
// picture.
void BM_WheelStep(benchmark::State& State) {
  const bool WithReadAhead = State.range(1) != 0;
  const bool Fitted = State.range(1) == 2;
  State.SetLabel(std::string(KindName(KindOf(State))) + (WithReadAhead ? " read-ahead" : "") +
                 (Fitted ? ", fitted view" : ""));
  BenchViewer Viewer(1280, 800);
  if (Fitted) Viewer.Form.ViewMode = 2;
  const std::string Files[2] = {BenchPicture(KindOf(State), 0), BenchPicture(KindOf(State), 1)};
  int Step = 0;
  for (auto _ : State) {
    if (WithReadAhead) {
      State.PauseTiming();
      Viewer.Jobs.ReadAhead({Files[(Step + 1) % 2]}, Fitted ? TSize{1280, 800} : TSize{});
      Viewer.Jobs.WaitIdle();
      State.ResumeTiming();
    }
    Viewer.Step(Files[++Step % 2]);
  }
  ReportPeakMemory(State);
}

void BM_Paint(benchmark::State& State) {
  BenchViewer Viewer(1920, 1080);
  Viewer.Step(BenchPicture(TKind::FineJpeg6000));
  Viewer.Form.ViewMode = static_cast<uint8_t>(State.range(0));
  State.SetLabel(State.range(0) == 2 ? "fitted" : "actual size");
  Viewer.Window.RepaintNow();
  for (auto _ : State) Viewer.Window.RepaintNow();
  ReportPeakMemory(State);
}

// The right button held, the pointer moving a few pixels a step: handler plus repaint.
void BM_PanStep(benchmark::State& State) {
  BenchViewer Viewer(1920, 1080);
  Viewer.Step(BenchPicture(TKind::FineJpeg6000));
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

// 20,000 pictures and 2,000 shortcuts: the listing, every shortcut read, the look-up.
void BM_CatalogueRebuild(benchmark::State& State) {
  BenchViewer Viewer(1280, 800);
  for (auto _ : State) Viewer.Form.LoadFile(HugeFolderPicture(), true);
  State.counters["entries"] = static_cast<double>(Viewer.Form.FileList->size());
  ReportPeakMemory(State);
}

constexpr int KindCount = static_cast<int>(TKind::Jpeg1280) + 1;

void AllKinds(benchmark::internal::Benchmark* B) {
  for (int Kind = 0; Kind < KindCount; ++Kind) B->Arg(Kind);
}

void InTwoWindows(benchmark::internal::Benchmark* B) {
  for (int Kind = 0; Kind < KindCount; ++Kind) B->Args({Kind, 1280, 800})->Args({Kind, 320, 240});
}

void AllKindsWithAndWithoutReadAhead(benchmark::internal::Benchmark* B) {
  for (int Kind = 0; Kind < KindCount; ++Kind) B->Args({Kind, 0})->Args({Kind, 1})->Args({Kind, 2});
}

BENCHMARK(BM_BareDecode)
    ->Apply(AllKinds)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_Open)
    ->Apply(AllKinds)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_WheelStep)
    ->Apply(AllKindsWithAndWithoutReadAhead)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_FirstPaint)
    ->Apply(InTwoWindows)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ColdStep)
    ->Apply(AllKinds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_Paint)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvi::bench
