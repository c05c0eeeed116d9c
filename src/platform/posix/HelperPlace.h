#pragma once

#include <string>

namespace orvi {

// The helper programs' file names, beside the viewer in a build's folder: the decoder program,
// the small one with only the viewer's own decoders, and the error box.
inline constexpr const char* DecoderProgramName = "orvi-decode";
inline constexpr const char* OwnDecoderProgramName = "orvi-decode-own";
inline constexpr const char* ErrorBoxProgramName = "orvi-error-box";

// Where an installed tree keeps a helper program, seen from the viewer's folder.
inline std::string InstalledHelperProgram(const std::string& ExecutableFolder,
                                          const std::string& Name) {
  return ExecutableFolder + "/" + ORVI_HELPERS_FROM_BIN + "/" + Name;
}

// Only an installed viewer has its decoder program there.
inline std::string InstalledDecoderProgram(const std::string& ExecutableFolder) {
  return InstalledHelperProgram(ExecutableFolder, DecoderProgramName);
}

// The folder of the running program's executable, as the file system names it; empty when it
// cannot be told.
std::string ExecutableFolder();

// The helper program Name that can be run beside the viewer in Folder, else in the installed
// tree; empty when there is none.
std::string FindHelperProgram(const std::string& Folder, const std::string& Name);

}  // namespace orvi
