#pragma once

#include "platform/posix/Descriptor.h"

namespace orvi {

// The decoder program shuts itself in before it reads a byte of a picture, so that a decoder
// taken over by a crafted file can do nothing beyond writing wrong pixels. Made first, while the
// process has one thread; entered once what the decoders need from files is open.
class TSandbox {
 public:
  // Namespaces of its own (user, network, IPC, host name) where the kernel lets an unprivileged
  // process have them, nothing where it does not; and an empty folder to take as its root,
  // removed as soon as made, so that no name finds a file once it is entered.
  TSandbox();
  TSandbox(const TSandbox&) = delete;
  TSandbox& operator=(const TSandbox&) = delete;

  // No new privileges, an address space capped beyond what is mapped now by what the largest
  // picture may take, the empty root where the process may change its root (in its own user
  // namespace, or privileged), and a system call filter for every thread that ends the process
  // on any call decoding does not need: no socket made or connected, no program started, no
  // privilege raised, no other process reached. A file asked for, to open or for its status by
  // its name, is refused, as is advice on memory that no decoder gives. Throws Exception when the
  // filter cannot be set.
  void Enter();

 private:
  TDescriptor FEmptyRoot;
};

}  // namespace orvi
