#pragma once

#include <chrono>
#include <string>

#include "platform/qt/PictureDecoder.h"

namespace orvi {

// The records between the viewer and a picture decoder running in a process of its own, over a
// stream socket: the decoder sends the picture's header (or the failure), the viewer answers Go
// once the pixels' memory is there, and the decoder tells when it has filled it (or the failure).
// What the decoder sends is checked as untrusted: a hostile picture may have taken that process
// over.
class TDecodeChannel {
 public:
  // Socket stays the caller's.
  explicit TDecodeChannel(int Socket) : FSocket(Socket) {}

  // The decoder's side. A send to a viewer that has gone away is not an error: the decoder just
  // ends.
  void SendHeader(const TPictureHeader& Header);
  void SendFailure(const std::string& Message);
  void SendDone();
  // Whether the viewer asked for the pixels; false when it went away instead.
  bool AwaitGo();

  // The viewer's side. Each waits for the decoder's next record until Deadline, looking at
  // Cancel (which may be null) every few milliseconds; throws TCancelled once it is raised, and
  // Exception for the decoder's failure, a record out of place or out of bounds, a decoder that
  // stopped, or one that has not answered by Deadline.
  using TDeadline = std::chrono::steady_clock::time_point;
  TPictureHeader AwaitHeader(const TCancel* Cancel, TDeadline Deadline);
  void SendGo();
  void AwaitDone(const TCancel* Cancel, TDeadline Deadline);

 private:
  void Send(const void* Bytes, size_t Count);
  void Receive(void* Into, size_t Count, const TCancel* Cancel, TDeadline Deadline);
  char ReceiveKind(const TCancel* Cancel, TDeadline Deadline);
  [[noreturn]] void ReceiveFailure(const TCancel* Cancel, TDeadline Deadline);

  int FSocket;
};

}  // namespace orvi
