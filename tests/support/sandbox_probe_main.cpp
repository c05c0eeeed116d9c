// Stands in for the decoder program: shuts itself in as that does, takes the picture, then tries
// the call ORVI_SANDBOX_TRY names ("nothing" tries none) before it sends a header of one pixel.
// Whether it is stopped there is what the sandbox's test looks at.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "helper/Sandbox.h"
#include "platform/posix/DecodeChannel.h"

namespace {

void Try(const std::string& Call) {
  if (Call == "open") close(open("/etc/hostname", O_RDONLY));
  if (Call == "socket") close(socket(AF_INET, SOCK_STREAM, 0));
  if (Call == "connect") {
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    connect(3, reinterpret_cast<const sockaddr*>(&Address), sizeof Address);
  }
  if (Call == "execve") {
    char* const Arguments[] = {nullptr};
    execve("/bin/true", Arguments, Arguments);
  }
}

}  // namespace

int main() {
  orvi::LeaveNamespaces();
  orvi::EnterSandbox();
  orvi::TDecodeChannel Viewer(3);
  const orvi::TDecodeChannel::TPicture Picture = Viewer.AwaitPicture();
  const char* Call = std::getenv("ORVI_SANDBOX_TRY");
  Try(Call ? Call : "nothing");
  orvi::TDecodeChannel::THeaderNews News;
  News.Header.Stored = {1, 1};
  Viewer.SendHeader(News);
  return 0;
}
