#pragma once

#include <string>

namespace orvi {

// The decoder program's file name, beside the viewer in a build's folder.
inline constexpr const char* DecoderProgramName = "orvi-decode";
// The small decoder program, with only the viewer's own decoders, beside it.
inline constexpr const char* OwnDecoderProgramName = "orvi-decode-own";

// Where an installed tree keeps the decoder program, seen from the viewer's folder: only an
// installed viewer has one there.
inline std::string InstalledDecoderProgram(const std::string& ExecutableFolder) {
  return ExecutableFolder + "/" + ORVI_DECODER_FROM_BIN + "/" + DecoderProgramName;
}

}  // namespace orvi
