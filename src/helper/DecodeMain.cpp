// The decoder program with every decoder: decodes one picture for the viewer, in a process of its
// own that shuts itself in before it reads the picture, so that a library stopping on damaged
// data stops only this, and one taken over by a crafted file reaches nothing. Its socket to the
// viewer is open on descriptor 3; the argument names the version of the records the viewer
// expects. The viewer starts it before it has a picture for it; it waits for the picture file,
// loads what the picture's decoders need from files (the toolkit only for the formats that need
// it), shuts itself in, then decodes into the shared memory the viewer sends for the pixels.
#include <QGuiApplication>
#include <cstdlib>
#include <optional>

#include "helper/DecoderRun.h"
#include "helper/ProgramDecoders.h"

namespace {

// The toolkit without a display: its readers, and its fonts for the text of drawings.
void StartToolkit(int& argc, char** argv, std::optional<QGuiApplication>& Toolkit) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("QT_QPA_PLATFORM", "minimal:enable_fonts", 1);
  // What the toolkit's readers say of damaged data goes nowhere: the viewer hears the failure.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  Toolkit.emplace(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<QGuiApplication> Toolkit;
  orvi::TDecoderProgramParts Parts;
  Parts.LoadAhead = [&](const orvi::TDecodeChannel::TPicture& Picture) {
    if (orvi::NeedsToolkit(Picture.Ending)) StartToolkit(argc, argv, Toolkit);
    orvi::LoadDecodersAhead(Picture.Ending);
  };
  Parts.Decoders = orvi::ProgramDecoders;
  return orvi::RunDecoderProgram(argc, argv, Parts);
}
