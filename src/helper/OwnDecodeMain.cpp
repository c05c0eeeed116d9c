// The small decoder program: the viewer's own decoders (JPEG, PNG, TGA) and nothing of the
// toolkit, shut in as the full program is. It starts in a few milliseconds, so that each picture
// of a folder stepped through quickly gets a process of its own without the wheel waiting. A
// JPEG the viewer's own decoder leaves (one it cannot read) is left to the full program.
#include "helper/DecoderRun.h"
#include "pictures/ColourProfile.h"

int main(int argc, char** argv) {
  orvi::TDecoderProgramParts Parts;
  // CMYK JPEGs without a profile of their own are shown through the system's CMYK profile.
  Parts.LoadAheadOfAny = [] { orvi::KeepStandardCmykProfile(); };
  Parts.Decoders = [](orvi::TSize) { return orvi::TDecoderRegistry(); };
  Parts.LeavesOthers = true;
  return orvi::RunDecoderProgram(argc, argv, Parts);
}
