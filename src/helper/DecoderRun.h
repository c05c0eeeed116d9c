#pragma once

#include <functional>

#include "pictures/DecoderRegistry.h"
#include "platform/posix/DecodeChannel.h"

namespace orvi {

// What tells the decoder programs apart: the one with every decoder, and the small one with only
// the viewer's own (JPEG, PNG, TGA), which starts in a fraction of the time.
struct TDecoderProgramParts {
  // Loads, while files may still be opened, what the decoders need from files: the same for
  // every picture (the small program), so that the program shuts itself in before it waits for
  // one, or what this picture's decoders need (the full one loads the toolkit only for the
  // formats that need it). One of the two is set.
  std::function<void()> LoadAheadOfAny;
  std::function<void(const TDecodeChannel::TPicture&)> LoadAhead;
  // The decoders, a drawing drawn at DrawAt (its own size when empty).
  std::function<TDecoderRegistry(TSize DrawAt)> Decoders;
  // A picture none of the decoders reads (a JPEG the viewer's own decoder leaves) is left to the
  // program with every decoder.
  bool LeavesOthers = false;
};

// A decoder program's run, talking to the viewer over the socket on descriptor 3: checks the
// records' version (the one argument), loads what its decoders need and shuts itself in (before
// or after it has waited for the picture, as the parts say), decodes the picture into the memory
// the viewer hands over. Returns the program's exit status.
int RunDecoderProgram(int argc, char** argv, const TDecoderProgramParts& Parts);

}  // namespace orvi
