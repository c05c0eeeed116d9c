#pragma once

#include <chrono>
#include <string>

#include "pictures/PictureDecoder.h"
#include "platform/posix/DecoderProgress.h"
#include "platform/posix/Descriptor.h"

namespace orvi {

// The records' layout; a decoder program of another version refuses to decode.
inline constexpr const char* DecodeChannelVersion = "5";

// The records between the viewer and the picture decoder running in a process of its own, over a
// stream socket: the viewer hands over the open picture file, the ending of its name and the size
// to draw a drawing at (a decoder may be started before there is a picture for it), the decoder
// sends the picture's header (or the failure, or that it leaves the picture to another decoder
// program), the viewer answers Go with the memory for the
// pixels, and the decoder tells how many rows it has written as they come, then that it is done
// (or the failure). Of a moving picture, the viewer then asks for one frame at a time, each with
// the memory to write it into, and the decoder answers with the frame's delay or with the end of
// the frames. The file and the memory travel as descriptors beside the records. The pixels
// arrive in their final form: the decoder has turned them to sRGB and premultiplied them. What
// the decoder sends is checked as untrusted: a hostile picture may have taken that process over.
class TDecodeChannel {
 public:
  // Socket stays the caller's. The viewer's side gives up on a decoder that Progress finds
  // stalled; the decoder's side watches nothing.
  explicit TDecodeChannel(int Socket, TDecoderProgress Progress = {})
      : FSocket(Socket), FProgress(Progress) {}

  // The decoder's side. A send to a viewer that has gone away is not an error: the decoder just
  // ends.
  // What the viewer needs to know of a picture beside its header.
  struct THeaderNews {
    TPictureHeader Header;
    bool RowsInOrder = false;
    bool Drawing = false;
    // The program has no decoder for this picture and leaves it to the one that has them all.
    bool Left = false;
  };
  void SendHeader(const THeaderNews& News);
  void SendLeft();
  void SendFailure(const std::string& Message);
  void SendRows(int32_t Rows);
  // The rows are all written; Delay: the frame's, of a moving picture.
  void SendDone(int32_t Delay);
  // The frame asked for is written, and stays Delay; or there is none past the last.
  void SendFrame(int32_t Delay);
  void SendEnd();
  // The picture file, the ending of its name (empty for none) and, for a drawing, the size to
  // draw it at (empty for its own); no file when the viewer went away instead. Throws Exception
  // for a record out of place or out of bounds.
  struct TPicture {
    TDescriptor File;
    std::string Ending;
    TSize DrawAt;
  };
  TPicture AwaitPicture();
  // The memory for the pixels; none when the viewer went away instead.
  TDescriptor AwaitGo();
  // The memory for a moving picture's next frame, or with FromStart for its first again; no
  // memory when the viewer went away instead.
  struct TFrameRequest {
    TDescriptor Memory;
    bool FromStart = false;
  };
  TFrameRequest AwaitFrameRequest();

  // The viewer's side. SendPicture and SendGo throw Exception when the decoder has gone. The
  // Await calls wait for the decoder's next record until Deadline, looking at Cancel (which may
  // be null) every few milliseconds; they throw TCancelled once it is raised, and Exception for
  // the decoder's failure, a record out of place or out of bounds, a decoder that stopped, one
  // that has stalled, or one that has not answered by Deadline.
  using TDeadline = std::chrono::steady_clock::time_point;
  void SendPicture(int File, const std::string& Ending, TSize DrawAt);
  THeaderNews AwaitHeader(const TCancel* Cancel, TDeadline Deadline);
  void SendGo(int Pixels);
  // The count of rows written so far, more than the last one; Height once all are.
  int32_t AwaitRows(int32_t Before, int32_t Height, const TCancel* Cancel, TDeadline Deadline);
  // Asks for a moving picture's next frame (or its first again) written into Pixels; then
  // whether one was written, false past the last frame.
  void SendFrameRequest(int Pixels, bool FromStart);
  bool AwaitFrame(const TCancel* Cancel, TDeadline Deadline);
  // The delay the decoder sent with the last frame done.
  int32_t Delay() const { return FDelay; }

 private:
  void Send(const void* Bytes, size_t Count);
  // One byte with a descriptor beside it, and its counterpart that takes exactly one (none at
  // the end of the stream).
  void SendKindWith(char Kind, int Descriptor);
  TDescriptor ReceiveKindWith(char Expected);
  TDescriptor ReceiveKindWith(const char* Expected, char& Kind);
  void Receive(void* Into, size_t Count, const TCancel* Cancel, TDeadline Deadline);
  char ReceiveKind(const TCancel* Cancel, TDeadline Deadline);
  [[noreturn]] void ReceiveFailure(const TCancel* Cancel, TDeadline Deadline);
  void ReceiveDelay(const TCancel* Cancel, TDeadline Deadline);

  int FSocket;
  TDecoderProgress FProgress;
  int32_t FDelay = 0;
};

}  // namespace orvi
