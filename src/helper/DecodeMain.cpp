// The decoder program: decodes one picture for the viewer, in a process of its own that shuts
// itself in before it reads the picture, so that a library stopping on damaged data stops only
// this, and one taken over by a crafted file reaches nothing. Its socket to the viewer is open on
// descriptor 3; the argument names the version of the records the viewer expects. The viewer
// starts it before it has a picture for it: it loads what its decoders need from files, shuts
// itself in, then waits for the picture file, and later for the shared memory to write the
// pixels in, both sent over the socket.
#include <poll.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "helper/ProgramDecoders.h"
#include "helper/Sandbox.h"
#include "pictures/ColourProfile.h"
#include "pictures/Decode.h"
#include "platform/posix/DecodeChannel.h"
#include "platform/posix/FileSource.h"
#include "platform/posix/PixelMemory.h"

namespace {

constexpr int ViewerSocket = 3;
// The viewer hears of the rows a batch this large at a time.
constexpr int32_t RowsAtOnce = 64;

// Ends the program as soon as the viewer has gone, whatever it is doing (a decode may run for
// seconds, or forever on a hostile picture): the viewer's end of the socket closes with it. Not
// tied to the viewer's thread that started it: a process started in advance serves whichever
// thread needs it next.
void EndWithTheViewer() {
  std::thread([] {
    pollfd Hangup{ViewerSocket, POLLRDHUP, 0};
    while (poll(&Hangup, 1, -1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }).detach();
}

// The toolkit without a display: its readers, and its fonts for the text of drawings.
void StartToolkit() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("QT_QPA_PLATFORM", "minimal:enable_fonts", 1);
  // Times in a picture's metadata are read as UTC and its libraries speak plain C: neither a
  // zone file nor a message catalogue can be opened once the picture is read.
  setenv("TZ", "UTC0", 1);
  tzset();
  setenv("LC_ALL", "C", 1);
  // What the toolkit's readers say of damaged data goes nowhere: the viewer hears the failure.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// Writes the rows as they come, in their final colours, telling the viewer of each batch.
void DecodeInto(orvi::IPictureDecoder& Decoder, orvi::TPixelBuffer& Pixels,
                orvi::TDecodeChannel& Viewer) {
  const orvi::TPictureHeader& Header = Decoder.Header();
  const orvi::TSrgbConversion Conversion(Header.IccProfile, Pixels.Format());
  const orvi::TCancel NeverCancelled;
  const bool InOrder = Decoder.RowsInOrder();
  int32_t Done = 0;
  while (Done < Header.Stored.Height) {
    const int32_t Rows = Decoder.DecodeRows(
        Pixels, std::min(Header.Stored.Height, Done + RowsAtOnce), NeverCancelled);
    if (Rows <= Done) throw orvi::Exception("the decoder wrote no rows");
    if (InOrder) orvi::FinishRows(Pixels, Done, Rows, Conversion, NeverCancelled);
    Done = Rows;
    if (InOrder && Done < Header.Stored.Height) Viewer.SendRows(Done);
  }
  if (!InOrder) orvi::FinishRows(Pixels, 0, Pixels.Height(), Conversion, NeverCancelled);
}

void Decode(orvi::TDecodeChannel& Viewer, orvi::TDecodeChannel::TPicture& Picture) {
  const orvi::TDecoderRegistry Decoders = orvi::ProgramDecoders(Picture.DrawAt);
  const std::string Name = Picture.Ending.empty() ? "picture" : "picture." + Picture.Ending;
  const orvi::TOpenPicture Open =
      Decoders.Open(std::make_unique<orvi::TFileSource>(Picture.File.Release()), Name, nullptr);
  orvi::IPictureDecoder& Decoder = *Open.Decoder;
  orvi::TDecodeChannel::THeaderNews News{Decoder.Header(), Decoder.RowsInOrder(),
                                         Decoder.Drawing() != nullptr};
  // The pixels reach the viewer in their final form.
  if (News.Header.Format == orvi::TPixelFormat::Argb32) {
    News.Header.Format = orvi::TPixelFormat::Argb32Premultiplied;
  }
  Viewer.SendHeader(News);
  // The viewer may refuse the picture (too large for its memory) and just go away.
  const orvi::TDescriptor Memory = Viewer.AwaitGo();
  if (Memory.Get() < 0) return;
  orvi::TPixelBuffer Pixels =
      orvi::SharedPixels(Memory.Get(), Decoder.Header().Shown(), Decoder.Header().Format);
  DecodeInto(Decoder, Pixels, Viewer);
  Viewer.SendDone();
}

}  // namespace

int main(int argc, char** argv) {
  orvi::LeaveNamespaces();
  orvi::TDecodeChannel Viewer(ViewerSocket);
  try {
    if (argc != 2) throw orvi::Exception("usage: orvi-decode VERSION");
    if (std::string(argv[1]) != orvi::DecodeChannelVersion) {
      throw orvi::Exception("the decoder program is of another version than the viewer");
    }
    // The picture's kind says what is loaded before the filter; its bytes are read only after.
    orvi::TDecodeChannel::TPicture Picture = Viewer.AwaitPicture();
    // One started in advance that the viewer never needed ends with the viewer.
    if (Picture.File.Get() < 0) return 0;
    StartToolkit();
    std::optional<QGuiApplication> Toolkit;
    if (orvi::NeedsToolkit(Picture.Ending)) Toolkit.emplace(argc, argv);
    orvi::LoadDecodersAhead(Picture.Ending);
    EndWithTheViewer();
    orvi::EnterSandbox();
    Decode(Viewer, Picture);
  } catch (const std::exception& Failure) {
    try {
      Viewer.SendFailure(Failure.what());
    } catch (const std::exception&) {
      return 1;
    }
  }
  return 0;
}
