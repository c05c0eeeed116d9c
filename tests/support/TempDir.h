#pragma once

#include <string>

namespace orvi::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }
  // Path() + "/" + Name.
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

void WriteFile(const std::string& FileName, const std::string& Bytes);
std::string ReadFile(const std::string& FileName);

}  // namespace orvi::test
