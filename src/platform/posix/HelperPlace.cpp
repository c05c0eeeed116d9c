#include "platform/posix/HelperPlace.h"

#include <unistd.h>

namespace orvi {

std::string FindHelperProgram(const std::string& Folder, const std::string& Name) {
  std::string Beside = Folder;
  Beside.append("/").append(Name);
  for (const std::string& Candidate : {Beside, InstalledHelperProgram(Folder, Name)}) {
    if (access(Candidate.c_str(), X_OK) == 0) return Candidate;
  }
  return {};
}

}  // namespace orvi
