#pragma once

#include <functional>

#include "pictures/DecoderRegistry.h"
#include "platform/posix/DecodeChannel.h"

namespace orvi {

// What tells the decoder programs apart: the one with every decoder, and the small one with only
// the viewer's own (JPEG, PNG, TGA), which starts in a fraction of the time.
struct TDecoderProgramParts {
  // Loads, while files may still be opened, what the decoders of this picture need from files.
  std::function<void(const TDecodeChannel::TPicture&)> LoadAhead;
  // The decoders, a drawing drawn at DrawAt (its own size when empty).
  std::function<TDecoderRegistry(TSize DrawAt)> Decoders;
  // A picture none of the decoders reads (a JPEG the viewer's own decoder leaves) is left to the
  // program with every decoder.
  bool LeavesOthers = false;
};

// A decoder program's run, talking to the viewer over the socket on descriptor 3: checks the
// records' version (the one argument), waits for the picture, loads what its decoders need,
// shuts itself in, decodes the picture into the memory the viewer hands over. Returns the
// program's exit status.
int RunDecoderProgram(int argc, char** argv, const TDecoderProgramParts& Parts);

}  // namespace orvi
