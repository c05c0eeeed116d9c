#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

#include "BenchPictures.h"
#include "platform/posix/OutsideDecoder.h"

namespace {

// The side-by-side run shows the same pictures to every viewer: it has them written first.
void MakePictures() {
  using orvi::bench::TKind;
  for (int Kind = 0; Kind <= static_cast<int>(TKind::Jpeg1280); ++Kind) {
    orvi::bench::BenchPicture(static_cast<TKind>(Kind));
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication App(argc, argv);
  orvi::SetDecoderProgram(ORVI_DECODER_PROGRAM);
  if (argc == 2 && std::strcmp(argv[1], "--make-pictures") == 0) {
    MakePictures();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
