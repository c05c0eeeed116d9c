/*
 * Carries decodes between a viewer and a decoder at the two ends of a socket. A record opens with
 * a one-byte kind, and fields in the machine's own byte order may follow, so both ends must agree
 * on kinds, order and sizes. The viewer sends a picture's descriptor and awaits the header, sends
 * go with another descriptor and awaits rows until done, then may ask for further frames. The
 * decoder answers with the matching sends, or with a failure whose text is thrown again at the
 * viewer's end.
 */
#include "platform/posix/DecodeChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pictures/Budget.h"

namespace orvi {
namespace {

constexpr char HeaderKind = 'H';
constexpr char FailureKind = 'F';
constexpr char DoneKind = 'D';
constexpr char RowsKind = 'R';
constexpr char GoKind = 'G';
constexpr char PictureKind = 'P';
constexpr char LeftKind = 'L';
constexpr char EndKind = 'E';
constexpr char NextFrameKind = 'N';
constexpr char FirstFrameKind = 'S';
// How often a wait looks at its cancel flag.
constexpr int CancelLookMs = 20;
constexpr int64_t MaxMessageBytes = 1024;
constexpr int64_t MaxEndingBytes = 16;
// Room for more descriptors than a record carries, so that extra ones are seen and closed.
constexpr size_t DescriptorsLookedFor = 4;
// Far beyond any picture the viewer takes, low enough that no size computed from it overflows.
constexpr int64_t MaxPixels = int64_t{1} << 40;

// The place of each value in the header record. AwaitHeader reads by these names but SendHeader
// fills the array by position, so its list must follow a change of order here.
enum THeaderField {
  Width,
  Height,
  Orientation,
  WorkBytes,
  Format,
  Blank,
  InOrder,
  Drawing,
  Animated,
  Repeats,
  FieldCount
};
using THeaderFields = std::array<int64_t, FieldCount>;

bool InRange(int64_t Value, int64_t Low, int64_t High) { return Value >= Low && Value <= High; }

void CheckHeader(const THeaderFields& Fields) {
  // The tests run left to right, so the height is known to be at least 1 before it divides. With a
  // height of 1,048,576 the widest picture let through is 1,048,576 pixels, exactly MaxPixels.
  if (!InRange(Fields[Width], 1, INT32_MAX) || !InRange(Fields[Height], 1, INT32_MAX) ||
      !InRange(Fields[Orientation], 1, 8) || Fields[WorkBytes] < 0 ||
      Fields[Width] > MaxPixels / Fields[Height] ||
      !InRange(Fields[Format], 0, static_cast<int64_t>(TPixelFormat::Argb32Premultiplied)) ||
      !InRange(Fields[Blank], 0, 1) || !InRange(Fields[InOrder], 0, 1) ||
      !InRange(Fields[Drawing], 0, 1) || !InRange(Fields[Animated], 0, 1) ||
      !InRange(Fields[Repeats], PlaysForever, INT32_MAX)) {
    throw Exception("the decoder sent a header out of bounds");
  }
}

}  // namespace

// Loops because a stream socket may take only part of the bytes. With MSG_NOSIGNAL a closed far
// end becomes an Exception instead of a SIGPIPE, which by default ends the process.
void TDecodeChannel::Send(const void* Bytes, size_t Count) {
  const auto* From = static_cast<const char*>(Bytes);
  while (Count > 0) {
    const ssize_t Sent = send(FSocket, From, Count, MSG_NOSIGNAL);
    if (Sent < 0 && errno == EINTR) continue;
    if (Sent <= 0) throw Exception("the other side of the decode has gone");
    FProgress.Heard();
    From += Sent;
    Count -= static_cast<size_t>(Sent);
  }
}

// Fills Into completely or throws; a Count of 0 returns at once, whatever Cancel and Deadline say.
// Deadline is a point in time, so one passed to several calls bounds them all together.
void TDecodeChannel::Receive(void* Into, size_t Count, const TCancel* Cancel, TDeadline Deadline) {
  auto* To = static_cast<char*>(Into);
  while (Count > 0) {
    if (Cancel && Cancel->Raised()) throw TCancelled();
    if (std::chrono::steady_clock::now() >= Deadline) {
      throw Exception("the decoder did not answer in time");
    }
    pollfd Wait{FSocket, POLLIN, 0};
    const int Ready = poll(&Wait, 1, CancelLookMs);
    if (Ready < 0 && errno != EINTR) throw Exception("the decoder cannot be heard");
    // Asked only when a wait ran out with nothing to read, so bytes already there are taken before
    // a stall is declared.
    if (Ready == 0 && FProgress.Stalled()) throw Exception("the decoder made no progress");
    if (Ready <= 0) continue;
    const ssize_t Got = read(FSocket, To, Count);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) throw Exception("the decoder stopped");
    FProgress.Heard();
    To += Got;
    Count -= static_cast<size_t>(Got);
  }
}

// The descriptor travels as SCM_RIGHTS control data, which on a stream socket needs at least one
// real byte to ride on: the kind. The receiver gets a descriptor of its own; the caller keeps the
// one passed in.
void TDecodeChannel::SendKindWith(char Kind, int Descriptor) {
  iovec Byte{&Kind, 1};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> Control{};
  msghdr Message{};
  Message.msg_iov = &Byte;
  Message.msg_iovlen = 1;
  Message.msg_control = Control.data();
  Message.msg_controllen = Control.size();
  cmsghdr* Attached = CMSG_FIRSTHDR(&Message);
  Attached->cmsg_level = SOL_SOCKET;
  Attached->cmsg_type = SCM_RIGHTS;
  Attached->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(Attached), &Descriptor, sizeof(int));
  ssize_t Sent = -1;
  do {
    Sent = sendmsg(FSocket, &Message, MSG_NOSIGNAL);
  } while (Sent < 0 && errno == EINTR);
  if (Sent != 1) throw Exception("the other side of the decode has gone");
  FProgress.Heard();
}

TDescriptor TDecodeChannel::ReceiveKindWith(char Expected) {
  const char Kinds[] = {Expected, '\0'};
  char Kind = 0;
  return ReceiveKindWith(Kinds, Kind);
}

// Waits in recvmsg itself, with no cancel, deadline or stall check. Gives an empty TDescriptor
// when the far end has closed or the read fails. Takes just the kind byte, so the fields after it
// stay in the socket for Receive.
TDescriptor TDecodeChannel::ReceiveKindWith(const char* Expected, char& Kind) {
  iovec Byte{&Kind, 1};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * DescriptorsLookedFor)> Control{};
  msghdr Message{};
  Message.msg_iov = &Byte;
  Message.msg_iovlen = 1;
  Message.msg_control = Control.data();
  Message.msg_controllen = Control.size();
  ssize_t Got = -1;
  do {
    Got = recvmsg(FSocket, &Message, MSG_CMSG_CLOEXEC);
  } while (Got < 0 && errno == EINTR);
  if (Got <= 0) return TDescriptor();
  // Every descriptor that came is closed unless it is the one taken.
  std::vector<TDescriptor> Descriptors;
  for (cmsghdr* Attached = CMSG_FIRSTHDR(&Message); Attached;
       Attached = CMSG_NXTHDR(&Message, Attached)) {
    if (Attached->cmsg_level != SOL_SOCKET || Attached->cmsg_type != SCM_RIGHTS) continue;
    // The length less the header, in whole ints: on 64-bit Linux one descriptor gives (20 - 16) /
    // 4 = 1.
    const size_t Count = (Attached->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t I = 0; I < Count; ++I) {
      int Descriptor = -1;
      std::memcpy(&Descriptor, CMSG_DATA(Attached) + I * sizeof(int), sizeof(int));
      Descriptors.emplace_back(Descriptor);
    }
  }
  // strchr also finds the closing NUL, so a zero kind is turned away first. MSG_CTRUNC means some
  // control data did not fit and was dropped, so the count of descriptors cannot be relied on.
  if (Kind != '\0' && std::strchr(Expected, Kind) && Descriptors.size() == 1 &&
      (Message.msg_flags & MSG_CTRUNC) == 0) {
    return std::move(Descriptors.front());
  }
  throw Exception("the viewer sent a record out of place");
}

char TDecodeChannel::ReceiveKind(const TCancel* Cancel, TDeadline Deadline) {
  char Kind = 0;
  Receive(&Kind, 1, Cancel, Deadline);
  return Kind;
}

// Never returns normally: it throws the decoder's message, or the error met while reading it. The
// callers rely on that and go on without a return.
void TDecodeChannel::ReceiveFailure(const TCancel* Cancel, TDeadline Deadline) {
  int64_t Length = 0;
  Receive(&Length, sizeof Length, Cancel, Deadline);
  if (!InRange(Length, 0, MaxMessageBytes)) throw Exception("the decoder failed");
  std::string Message(static_cast<size_t>(Length), '\0');
  Receive(Message.data(), Message.size(), Cancel, Deadline);
  throw Exception(Message);
}

void TDecodeChannel::SendHeader(const THeaderNews& News) {
  const TPictureHeader& Header = News.Header;
  const THeaderFields Fields = {Header.Stored.Width,
                                Header.Stored.Height,
                                Header.Orientation,
                                Header.WorkBytes,
                                static_cast<int64_t>(Header.Format),
                                Header.Blank ? 1 : 0,
                                News.RowsInOrder ? 1 : 0,
                                News.Drawing ? 1 : 0,
                                Header.Animated ? 1 : 0,
                                Header.Repeats};
  // Checked before the first byte, so a refused header leaves nothing half sent.
  CheckHeader(Fields);
  Send(&HeaderKind, 1);
  Send(Fields.data(), sizeof Fields);
}

void TDecodeChannel::SendFailure(const std::string& Message) {
  const std::string Line = Message.substr(0, MaxMessageBytes);
  const auto Length = static_cast<int64_t>(Line.size());
  Send(&FailureKind, 1);
  Send(&Length, sizeof Length);
  Send(Line.data(), Line.size());
}

void TDecodeChannel::SendRows(int32_t Rows) {
  Send(&RowsKind, 1);
  Send(&Rows, sizeof Rows);
}

void TDecodeChannel::SendDone(int32_t Delay) {
  Send(&DoneKind, 1);
  Send(&Delay, sizeof Delay);
}

void TDecodeChannel::SendFrame(int32_t Delay) { SendDone(Delay); }

void TDecodeChannel::SendEnd() { Send(&EndKind, 1); }

void TDecodeChannel::SendLeft() { Send(&LeftKind, 1); }

// A File below 0 tells that no picture came, the rest then being empty. A record out of place or
// out of bounds throws, unlike in AwaitGo.
TDecodeChannel::TPicture TDecodeChannel::AwaitPicture() {
  TPicture Picture{ReceiveKindWith(PictureKind), {}, {}};
  if (Picture.File.Get() < 0) return Picture;
  std::array<int64_t, 3> Fields{};
  Receive(Fields.data(), sizeof Fields, nullptr, TDeadline::max());
  const auto [Length, DrawWidth, DrawHeight] = Fields;
  if (!InRange(Length, 0, MaxEndingBytes) || !InRange(DrawWidth, 0, INT32_MAX) ||
      !InRange(DrawHeight, 0, INT32_MAX)) {
    throw Exception("the viewer sent a picture out of bounds");
  }
  Picture.Ending.resize(static_cast<size_t>(Length));
  Receive(Picture.Ending.data(), Picture.Ending.size(), nullptr, TDeadline::max());
  Picture.DrawAt = {static_cast<int32_t>(DrawWidth), static_cast<int32_t>(DrawHeight)};
  return Picture;
}

// A closed socket and a record out of place both end as an empty descriptor, so the caller has one
// case to test.
TDescriptor TDecodeChannel::AwaitGo() {
  try {
    return ReceiveKindWith(GoKind);
  } catch (const Exception&) {
    return TDescriptor();
  }
}

// The kind tells whether the first or the next frame is wanted, and is known only once
// ReceiveKindWith has filled it. An empty descriptor means there is no request to serve.
TDecodeChannel::TFrameRequest TDecodeChannel::AwaitFrameRequest() {
  const char Kinds[] = {NextFrameKind, FirstFrameKind, '\0'};
  char Kind = 0;
  try {
    TFrameRequest Request{ReceiveKindWith(Kinds, Kind), false};
    Request.FromStart = Kind == FirstFrameKind;
    return Request;
  } catch (const Exception&) {
    return {TDescriptor(), false};
  }
}

void TDecodeChannel::SendPicture(int File, const std::string& Ending, TSize DrawAt) {
  // An ending longer than any the viewer shows is none it knows.
  if (!InRange(static_cast<int64_t>(Ending.size()), 0, MaxEndingBytes)) {
    throw Exception("unknown ending: " + Ending);
  }
  const std::array<int64_t, 3> Fields{static_cast<int64_t>(Ending.size()), DrawAt.Width,
                                      DrawAt.Height};
  SendKindWith(PictureKind, File);
  Send(Fields.data(), sizeof Fields);
  Send(Ending.data(), Ending.size());
}

TDecodeChannel::THeaderNews TDecodeChannel::AwaitHeader(const TCancel* Cancel, TDeadline Deadline) {
  const char Kind = ReceiveKind(Cancel, Deadline);
  if (Kind == FailureKind) ReceiveFailure(Cancel, Deadline);
  if (Kind == LeftKind) {
    // This record has no fields: only Left is set, and the header keeps its defaults.
    THeaderNews Left;
    Left.Left = true;
    return Left;
  }
  if (Kind != HeaderKind) throw Exception("the decoder sent no header");
  THeaderFields Fields{};
  Receive(Fields.data(), sizeof Fields, Cancel, Deadline);
  CheckHeader(Fields);
  THeaderNews News;
  TPictureHeader& Header = News.Header;
  Header.Stored = {static_cast<int32_t>(Fields[Width]), static_cast<int32_t>(Fields[Height])};
  Header.Orientation = static_cast<int>(Fields[Orientation]);
  Header.WorkBytes = Fields[WorkBytes];
  Header.Format = static_cast<TPixelFormat>(Fields[Format]);
  Header.Blank = Fields[Blank] == 1;
  News.RowsInOrder = Fields[InOrder] == 1;
  News.Drawing = Fields[Drawing] == 1;
  Header.Animated = Fields[Animated] == 1;
  Header.Repeats = static_cast<int32_t>(Fields[Repeats]);
  return News;
}

void TDecodeChannel::SendGo(int Pixels) { SendKindWith(GoKind, Pixels); }

// Gives the rows finished in total, not the new ones: the done record counts as Height, and its
// delay goes to FDelay.
int32_t TDecodeChannel::AwaitRows(int32_t Before, int32_t Height, const TCancel* Cancel,
                                  TDeadline Deadline) {
  const char Kind = ReceiveKind(Cancel, Deadline);
  if (Kind == FailureKind) ReceiveFailure(Cancel, Deadline);
  if (Kind == DoneKind) {
    ReceiveDelay(Cancel, Deadline);
    return Height;
  }
  if (Kind != RowsKind) throw Exception("the decoder sent no rows");
  int32_t Rows = 0;
  Receive(&Rows, sizeof Rows, Cancel, Deadline);
  // Each record must go past the one before: with Before 64 and Height 100, 65 to 100 pass and 64
  // throws. So a caller that passes the last result back as Before gets at most Height records.
  // Before is widened so that adding 1 cannot overflow.
  if (!InRange(Rows, int64_t{Before} + 1, Height))
    throw Exception("the decoder sent rows out of bounds");
  return Rows;
}

void TDecodeChannel::ReceiveDelay(const TCancel* Cancel, TDeadline Deadline) {
  int32_t Delay = 0;
  Receive(&Delay, sizeof Delay, Cancel, Deadline);
  if (Delay < 0) throw Exception("the decoder sent a delay out of bounds");
  FDelay = Delay;
}

void TDecodeChannel::SendFrameRequest(int Pixels, bool FromStart) {
  SendKindWith(FromStart ? FirstFrameKind : NextFrameKind, Pixels);
}

// False when the decoder has no further frame, with FDelay left as it was.
bool TDecodeChannel::AwaitFrame(const TCancel* Cancel, TDeadline Deadline) {
  const char Kind = ReceiveKind(Cancel, Deadline);
  if (Kind == FailureKind) ReceiveFailure(Cancel, Deadline);
  if (Kind == EndKind) return false;
  if (Kind != DoneKind) throw Exception("the decoder sent no frame");
  ReceiveDelay(Cancel, Deadline);
  return true;
}

}  // namespace orvi
