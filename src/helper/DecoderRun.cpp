#include "helper/DecoderRun.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "helper/Sandbox.h"
#include "pictures/ColourProfile.h"
#include "pictures/Decode.h"
#include "platform/posix/FileSource.h"
#include "platform/posix/PixelMemory.h"

namespace orvi {
namespace {

constexpr int ViewerSocket = 3;
// The viewer hears of the rows a batch this large at a time.
constexpr int32_t RowsAtOnce = 64;
// The shared memory mapped in ahead of the decode a piece this large at a time, at most this far
// ahead of the rows written.
constexpr size_t PopulateBytes = size_t{4} << 20;
constexpr size_t PopulateLead = size_t{16} << 20;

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

// Times in a picture's metadata are read as UTC and its libraries speak plain C: neither a zone
// file nor a message catalogue can be opened once the picture is read.
void SettleEnvironment() {
  setenv("TZ", "UTC0", 1);
  tzset();
  setenv("LC_ALL", "C", 1);
}

// Maps the shared memory's pages in on a thread of their own, ahead of the rows the decoder
// writes: a page of shared memory costs several times an anonymous one to fault in, which the
// decode would otherwise wait for, page by page. Pages the viewer hands out again are already
// there: mapped for reading first, they come sixteen at a time, in a quarter of the time; the
// write then finds them mapped. Only a little ahead of the rows: the whole picture's pages mapped
// at once would take a processor from the viewer's start while it waits for the first rows. A
// kernel without the calls leaves it to the faults.
class TPagesAhead {
 public:
  explicit TPagesAhead(const TPixelBuffer& Pixels)
      : FBits(Pixels.Bits()),
        FLength(static_cast<size_t>(Pixels.Stride()) * Pixels.Height()),
        FThread([this] { Run(); }) {}
  // Once the decode is over, done or failed, no further page is mapped in.
  ~TPagesAhead() {
    FAllowed.store(Stopped);
    FAllowed.notify_one();
    FThread.join();
  }
  TPagesAhead(const TPagesAhead&) = delete;
  TPagesAhead& operator=(const TPagesAhead&) = delete;

  // The decoder has written Rows of the picture's Height.
  void Reached(int32_t Rows, int32_t Height) {
    Allow(static_cast<size_t>(static_cast<double>(FLength) * Rows / Height) + PopulateLead);
  }

 private:
  void Allow(size_t Bytes) {
    FAllowed.store(std::min(Bytes, FLength));
    FAllowed.notify_one();
  }

  void Run() {
    for (size_t At = 0; At < FLength; At += PopulateBytes) {
      size_t Now = FAllowed.load();
      for (; Now <= At; Now = FAllowed.load()) FAllowed.wait(Now);
      if (Now == Stopped) return;
      const size_t Piece = std::min(PopulateBytes, FLength - At);
      if (madvise(FBits + At, Piece, MADV_POPULATE_READ) != 0 ||
          madvise(FBits + At, Piece, MADV_POPULATE_WRITE) != 0) {
        return;
      }
    }
  }

  // Beyond any length: the thread is to end.
  static constexpr size_t Stopped = SIZE_MAX;
  uint8_t* FBits;
  size_t FLength;
  std::atomic<size_t> FAllowed{PopulateLead};
  std::thread FThread;
};

// Writes the rows as they come, in their final colours, telling the viewer of each batch.
void DecodeInto(IPictureDecoder& Decoder, TPixelBuffer& Pixels, TDecodeChannel& Viewer) {
  TPagesAhead Ahead(Pixels);
  const TPictureHeader& Header = Decoder.Header();
  const TSrgbConversion Conversion(Header.IccProfile, Pixels.Format());
  const TCancel NeverCancelled;
  const bool InOrder = Decoder.RowsInOrder();
  int32_t Done = 0;
  while (Done < Header.Stored.Height) {
    const int32_t Rows = Decoder.DecodeRows(
        Pixels, std::min(Header.Stored.Height, Done + RowsAtOnce), NeverCancelled);
    if (Rows <= Done) throw Exception("the decoder wrote no rows");
    if (InOrder) FinishRows(Pixels, Done, Rows, Conversion, NeverCancelled);
    Done = Rows;
    Ahead.Reached(Done, Header.Stored.Height);
    if (InOrder && Done < Header.Stored.Height) Viewer.SendRows(Done);
  }
  if (!InOrder) FinishRows(Pixels, 0, Pixels.Height(), Conversion, NeverCancelled);
}

// The frame asked for written into the memory that came with the request, which is let go of
// before the viewer hears of it; false past the last frame.
bool WriteFrame(IPictureDecoder& Decoder, const TDecodeChannel::TFrameRequest& Request) {
  const TPictureHeader& Header = Decoder.Header();
  const TCancel NeverCancelled;
  TPixelBuffer Pixels = SharedPixels(Request.Memory.Get(), Header.Shown(), Header.Format);
  if (!Decoder.DecodeFrame(Pixels, Request.FromStart, NeverCancelled)) return false;
  FinishRows(Pixels, 0, Pixels.Height(), TSrgbConversion(Header.IccProfile, Pixels.Format()),
             NeverCancelled);
  return true;
}

// A moving picture's frames after the first, one a request, until the viewer goes.
void DecodeFrames(IPictureDecoder& Decoder, TDecodeChannel& Viewer) {
  for (TDecodeChannel::TFrameRequest Request = Viewer.AwaitFrameRequest();
       Request.Memory.Get() >= 0; Request = Viewer.AwaitFrameRequest()) {
    if (WriteFrame(Decoder, Request)) {
      Viewer.SendFrame(Decoder.FrameDelay());
    } else {
      Viewer.SendEnd();
    }
  }
}

// Loads what the decoders need from files with Load, then shuts the program in.
void ShutIn(TSandbox& Sandbox, const std::function<void()>& Load) {
  SettleEnvironment();
  Load();
  EndWithTheViewer();
  Sandbox.Enter();
}

void Decode(TDecodeChannel& Viewer, TDecodeChannel::TPicture& Picture,
            const TDecoderProgramParts& Parts) {
  const TDecoderRegistry Decoders = Parts.Decoders(Picture.DrawAt);
  const std::string Name = Picture.Ending.empty() ? "picture" : "picture." + Picture.Ending;
  const TOpenPicture Open = Decoders.Open(std::make_unique<TFileSource>(Picture.File.Release()),
                                          Name, nullptr, Parts.LeavesOthers);
  if (!Open.Decoder) {
    Viewer.SendLeft();
    return;
  }
  IPictureDecoder& Decoder = *Open.Decoder;
  TDecodeChannel::THeaderNews News{Decoder.Header(), Decoder.RowsInOrder(),
                                   Decoder.Drawing() != nullptr};
  // The pixels reach the viewer in their final form.
  if (News.Header.Format == TPixelFormat::Argb32) {
    News.Header.Format = TPixelFormat::Argb32Premultiplied;
  }
  Viewer.SendHeader(News);
  // The viewer may refuse the picture (too large for its memory) and just go away.
  const TDescriptor Memory = Viewer.AwaitGo();
  if (Memory.Get() < 0) return;
  {
    // Let go of before the viewer hears the rows are done: it may hand the memory on.
    TPixelBuffer Pixels =
        SharedPixels(Memory.Get(), Decoder.Header().Shown(), Decoder.Header().Format);
    DecodeInto(Decoder, Pixels, Viewer);
  }
  Viewer.SendDone(Decoder.FrameDelay());
  if (Decoder.Header().Animated) DecodeFrames(Decoder, Viewer);
}

}  // namespace

int RunDecoderProgram(int argc, char** argv, const TDecoderProgramParts& Parts) {
  TSandbox Sandbox;
  TDecodeChannel Viewer(ViewerSocket);
  try {
    if (argc != 2) throw Exception("usage: " + std::string(argv[0]) + " VERSION");
    if (std::string(argv[1]) != DecodeChannelVersion) {
      throw Exception("the decoder program is of another version than the viewer");
    }
    // Shut in while it waits, where what is loaded does not depend on the picture: the picture
    // then meets a program ready to decode.
    if (Parts.LoadAheadOfAny) ShutIn(Sandbox, Parts.LoadAheadOfAny);
    // Else the picture's kind says what is loaded before the filter; its bytes are read only
    // after.
    TDecodeChannel::TPicture Picture = Viewer.AwaitPicture();
    // One started in advance that the viewer never needed ends with the viewer.
    if (Picture.File.Get() < 0) return 0;
    if (!Parts.LoadAheadOfAny) ShutIn(Sandbox, [&] { Parts.LoadAhead(Picture); });
    Decode(Viewer, Picture, Parts);
  } catch (const std::exception& Failure) {
    try {
      Viewer.SendFailure(Failure.what());
    } catch (const std::exception&) {
      return 1;
    }
  }
  return 0;
}

}  // namespace orvi
