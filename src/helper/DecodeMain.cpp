// The decoder program: decodes one HEIF or JPEG XL picture for the viewer, in a process of its
// own so that a library stopping on damaged data stops only this. The picture file is open on
// descriptor 0, the socket to the viewer on 3, the shared memory for the pixels on 4; the
// arguments name the format and the version of the records the viewer expects.
#include <signal.h>
#include <sys/prctl.h>

#include <exception>
#include <memory>
#include <string>

#include "platform/posix/FileSource.h"
#include "platform/qt/DecodeChannel.h"
#include "platform/qt/HeifDecoder.h"
#include "platform/qt/ImageMemory.h"
#include "platform/qt/JxlDecoder.h"

namespace {

constexpr int ViewerSocket = 3;
constexpr int SharedPixels = 4;
constexpr const char* ChannelVersion = "1";

std::unique_ptr<orvi::IPictureDecoder> DecoderFor(const std::string& Format,
                                                  orvi::IByteSource& Bytes) {
  if (Format == "heif") return std::make_unique<orvi::THeifDecoder>(Bytes);
  if (Format == "jxl") return std::make_unique<orvi::TJxlDecoder>(Bytes);
  throw orvi::Exception("no decoder for " + Format);
}

void Decode(const std::string& Format, orvi::TDecodeChannel& Viewer) {
  // The same open file, read from its start whatever the viewer has read of it.
  orvi::TFileSource Bytes("/proc/self/fd/0", nullptr);
  const std::unique_ptr<orvi::IPictureDecoder> Decoder = DecoderFor(Format, Bytes);
  const orvi::TPictureHeader& Header = Decoder->Header();
  Viewer.SendHeader(Header);
  // The viewer may refuse the picture (too large for its memory) and just go away.
  if (!Viewer.AwaitGo()) return;
  QImage Pixels = orvi::SharedImage(SharedPixels, Header.Shown(), Header.StraightFormat(), false);
  const orvi::TCancel NeverCancelled;
  Decoder->DecodeRows(Pixels, Header.Stored.height(), NeverCancelled);
  Viewer.SendDone();
}

}  // namespace

int main(int argc, char** argv) {
  // Ends when the viewer's thread that started it does; a viewer gone already has closed the
  // socket, which ends it as well.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  orvi::TDecodeChannel Viewer(ViewerSocket);
  try {
    if (argc != 3) throw orvi::Exception("usage: orvi-decode heif|jxl VERSION");
    if (std::string(argv[2]) != ChannelVersion) {
      throw orvi::Exception("the decoder program is of another version than the viewer");
    }
    Decode(argv[1], Viewer);
  } catch (const std::exception& Failure) {
    try {
      Viewer.SendFailure(Failure.what());
    } catch (const std::exception&) {
      return 1;
    }
  }
  return 0;
}
