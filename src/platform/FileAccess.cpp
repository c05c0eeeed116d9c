/*
 * Checks for files and reads them whole, telling of failure by the return value.
 */
#include "platform/FileAccess.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace orvi {

bool FileExists(const std::string& FileName) {
  std::error_code Error;
  const auto Status = std::filesystem::status(FileName, Error);
  return !Error && std::filesystem::exists(Status) && !std::filesystem::is_directory(Status);
}

std::optional<std::string> ReadWholeFile(const std::string& FileName, size_t MaxBytes) {
  // Only regular files: a named pipe or a device would block or never end.
  std::error_code Error;
  if (!std::filesystem::is_regular_file(FileName, Error)) return std::nullopt;
  std::ifstream In(FileName, std::ios::binary);
  if (!In) return std::nullopt;
  std::string Bytes;
  char Chunk[65536];
  // The last, short read fails but still delivers bytes, which gcount tells: 70000 bytes come as
  // 65536 and 4464.
  while (In.read(Chunk, sizeof Chunk) || In.gcount() > 0) {
    // Checked before appending, so Bytes never outgrows the limit; exactly MaxBytes still passes.
    if (Bytes.size() + static_cast<size_t>(In.gcount()) > MaxBytes) return std::nullopt;
    Bytes.append(Chunk, static_cast<size_t>(In.gcount()));
  }
  if (In.bad()) return std::nullopt;
  return Bytes;
}

}  // namespace orvi
