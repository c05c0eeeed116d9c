/*
 * Gives tests a private temporary folder and whole-file reading and writing of bytes.
 */
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace orvi::test {

TempDir::TempDir() {
  std::string Pattern = (std::filesystem::temp_directory_path() / "orvi-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy.
  std::vector<char> Buffer(Pattern.begin(), Pattern.end());
  Buffer.push_back('\0');
  if (!mkdtemp(Buffer.data())) throw std::runtime_error("mkdtemp failed");
  FPath = Buffer.data();
}

TempDir::~TempDir() {
  std::error_code Ignored;
  // Owner rights are added back first, since a folder without them could not be emptied.
  std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, Ignored);
  std::filesystem::remove_all(FPath, Ignored);
}

void WriteFile(const std::string& FileName, const std::string& Bytes) {
  std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
  Out << Bytes;
  if (!Out) throw std::runtime_error("cannot write " + FileName);
}

std::string ReadFile(const std::string& FileName) {
  // A file that cannot be opened yields an empty string.
  std::ifstream In(FileName, std::ios::binary);
  std::ostringstream Bytes;
  Bytes << In.rdbuf();
  return Bytes.str();
}

}  // namespace orvi::test
