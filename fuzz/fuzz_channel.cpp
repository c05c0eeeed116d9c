// The records between the viewer and the decoder program, read on both sides from whatever the
// other side may send: the first byte picks the side, the rest is what arrives. A taken-over
// decoder program writes anything it likes to the viewer; the viewer's records are checked too.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/posix/DecodeChannel.h"
#include "platform/posix/Descriptor.h"

namespace {

// Writes Bytes into the socket, the first of them with a descriptor beside it as the viewer's
// records with a file or memory carry one, and closes the writing side.
void Deliver(int Socket, const uint8_t* Bytes, size_t Size, bool WithDescriptor) {
  if (Size == 0) return;
  size_t Done = 0;
  if (WithDescriptor) {
    const orvi::TDescriptor Attached(memfd_create("fuzz", MFD_CLOEXEC));
    char Control[CMSG_SPACE(sizeof(int))] = {};
    iovec Part{const_cast<uint8_t*>(Bytes), 1};
    msghdr Message{};
    Message.msg_iov = &Part;
    Message.msg_iovlen = 1;
    Message.msg_control = Control;
    Message.msg_controllen = sizeof Control;
    cmsghdr* Header = CMSG_FIRSTHDR(&Message);
    Header->cmsg_level = SOL_SOCKET;
    Header->cmsg_type = SCM_RIGHTS;
    Header->cmsg_len = CMSG_LEN(sizeof(int));
    const int Descriptor = Attached.Get();
    std::memcpy(CMSG_DATA(Header), &Descriptor, sizeof Descriptor);
    if (sendmsg(Socket, &Message, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return;
    Done = 1;
  }
  while (Done < Size) {
    const ssize_t Sent = send(Socket, Bytes + Done, Size - Done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (Sent <= 0) return;
    Done += static_cast<size_t>(Sent);
  }
}

void ReadAsViewer(orvi::TDecodeChannel& Channel) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const orvi::TDecodeChannel::THeaderNews News = Channel.AwaitHeader(nullptr, Deadline);
  const int32_t Height = News.Header.Stored.Height;
  for (int32_t Rows = 0; Rows < Height;) {
    Rows = Channel.AwaitRows(Rows, Height, nullptr, Deadline);
  }
  if (!News.Header.Animated) return;
  // A moving picture's frames until the decoder says they have ended.
  while (Channel.AwaitFrame(nullptr, Deadline)) {
  }
}

void ReadAsDecoder(orvi::TDecodeChannel& Channel) {
  const orvi::TDecodeChannel::TPicture Picture = Channel.AwaitPicture();
  if (Picture.File.Get() < 0 || Channel.AwaitGo().Get() < 0) return;
  while (Channel.AwaitFrameRequest().Memory.Get() >= 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const bool Viewer = (Data[0] & 1) != 0;
  int Sockets[2];
  // What does not fit the socket's buffer is left out: the inputs are kept small.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Sockets) != 0) return 0;
  const orvi::TDescriptor Reading(Sockets[0]);
  {
    const orvi::TDescriptor Writing(Sockets[1]);
    Deliver(Writing.Get(), Data + 1, Size - 1, !Viewer);
  }
  orvi::TDecodeChannel Channel(Reading.Get());
  try {
    if (Viewer) {
      ReadAsViewer(Channel);
    } else {
      ReadAsDecoder(Channel);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
