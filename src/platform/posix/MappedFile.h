#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvi {

// A regular file's bytes mapped rather than read: a parser that looks at a few hundred of them,
// however large the parts it passes over are, loads only those pages. Nothing is mapped for a
// file that cannot be opened, is no regular file, is empty or is larger than MaxBytes.
class TMappedFile {
 public:
  TMappedFile(const std::string& FileName, size_t MaxBytes);
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;
  bool Mapped() const;
  std::string_view Bytes() const { return {static_cast<const char*>(FAddress), FLength}; }

 private:
  void* FAddress = nullptr;
  size_t FLength = 0;
};

}  // namespace orvi
