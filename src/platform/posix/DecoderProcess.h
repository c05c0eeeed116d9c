#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/posix/Descriptor.h"

namespace orvi {

// A run of the decoder program, in a process group of its own, with the socket the two sides
// talk over. It waits for a picture, so it can be started before one is there.
class TDecoderProcess {
 public:
  // Throws Exception when Program cannot be started.
  explicit TDecoderProcess(const std::string& Program);
  ~TDecoderProcess();
  TDecoderProcess(const TDecoderProcess&) = delete;
  TDecoderProcess& operator=(const TDecoderProcess&) = delete;

  int Socket() const { return FSocket.Get(); }
  pid_t Id() const { return FProcess; }
  const std::string& Program() const { return FProgram; }
  // Whether it still runs; one that has ended is reaped.
  bool Running();
  // Ends the process and whatever it started in its group, and waits for it.
  void End();

 private:
  std::string FProgram;
  TDescriptor FSocket;
  pid_t FProcess = -1;
};

// A process of Program for one picture: the one started in advance when it still waits, else a
// new one. Throws Exception when Program cannot be started.
std::unique_ptr<TDecoderProcess> TakeDecoderProcess(const std::string& Program);
// Starts a process of Program to wait for the next picture, unless one does already, so that
// the next picture skips the program's start; called once this picture is handed over, so that
// the two starts do not delay it. One that cannot be started is no failure: the next picture
// starts its own.
void StartWaitingDecoder(const std::string& Program);
// Ends the processes waiting in advance, if any: their program may have been replaced.
void EndWaitingDecoder();
// From the hold until the release, a waiting process asked for is only noted, and started at the
// release: while the window is mapped and first painted, a program starting would take a
// processor from the window system and from that paint.
void HoldWaitingDecoders();
void ReleaseWaitingDecoders();

}  // namespace orvi
