// The decoder program: decodes one HEIF or JPEG XL picture for the viewer, in a process of its
// own so that a library stopping on damaged data stops only this. Its socket to the viewer is
// open on descriptor 3; the argument names the version of the records the viewer expects. The
// viewer may start it before it has a picture for it: it waits for the picture file and its
// format, and later for the shared memory to write the pixels in, both sent over the socket.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "helper/HeifDecoder.h"
#include "helper/JxlDecoder.h"
#include "platform/posix/DecodeChannel.h"
#include "platform/posix/FileSource.h"
#include "platform/posix/PixelMemory.h"

namespace {

constexpr int ViewerSocket = 3;

std::unique_ptr<orvi::IPictureDecoder> DecoderFor(const std::string& Format,
                                                  orvi::IByteSource& Bytes) {
  if (Format == "heif") return std::make_unique<orvi::THeifDecoder>(Bytes);
  if (Format == "jxl") return std::make_unique<orvi::TJxlDecoder>(Bytes);
  throw orvi::Exception("no decoder for " + Format);
}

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

void Decode(orvi::TDecodeChannel& Viewer) {
  const orvi::TDecodeChannel::TPicture Picture = Viewer.AwaitPicture();
  // One started in advance that the viewer never needed ends with the viewer.
  if (Picture.File.Get() < 0) return;
  // The same open file, read from its start whatever the viewer has read of it.
  orvi::TFileSource Bytes("/proc/self/fd/" + std::to_string(Picture.File.Get()), nullptr);
  const std::unique_ptr<orvi::IPictureDecoder> Decoder = DecoderFor(Picture.Format, Bytes);
  const orvi::TPictureHeader& Header = Decoder->Header();
  Viewer.SendHeader(Header);
  // The viewer may refuse the picture (too large for its memory) and just go away.
  const orvi::TDescriptor Memory = Viewer.AwaitGo();
  if (Memory.Get() < 0) return;
  orvi::TPixelBuffer Pixels = orvi::SharedPixels(Memory.Get(), Header.Shown(), Header.Format);
  const orvi::TCancel NeverCancelled;
  Decoder->DecodeRows(Pixels, Header.Stored.Height, NeverCancelled);
  Viewer.SendDone();
}

}  // namespace

int main(int argc, char** argv) {
  EndWithTheViewer();
  orvi::TDecodeChannel Viewer(ViewerSocket);
  try {
    if (argc != 2) throw orvi::Exception("usage: orvi-decode VERSION");
    if (std::string(argv[1]) != orvi::DecodeChannelVersion) {
      throw orvi::Exception("the decoder program is of another version than the viewer");
    }
    Decode(Viewer);
  } catch (const std::exception& Failure) {
    try {
      Viewer.SendFailure(Failure.what());
    } catch (const std::exception&) {
      return 1;
    }
  }
  return 0;
}
