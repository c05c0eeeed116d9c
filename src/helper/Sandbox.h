#pragma once

namespace orvi {

// The decoder program shuts itself in before it reads a byte of a picture, so that a decoder
// taken over by a crafted file can do nothing beyond writing wrong pixels.

// Namespaces of its own (user, network, IPC, host name) where the kernel lets an unprivileged
// process have them; nothing where it does not. Called first, while the process has one thread.
void LeaveNamespaces();

// No new privileges, an address space capped beyond what is mapped now by what the largest
// picture may take, and a system call filter for every thread that ends the process on any call
// decoding does not need: no socket made or connected, no program started, no privilege raised,
// no other process reached. A file asked for is refused. Throws Exception when the filter cannot be
// set.
void EnterSandbox();

}  // namespace orvi
