#pragma once

#include <QImage>
#include <QSize>
#include <string>

namespace orvi {

// A read-only view of a whole file's bytes, mapped rather than copied.
class FileMapping {
 public:
  // Throws Exception when the file cannot be opened, is no regular file, or is empty.
  explicit FileMapping(const std::string& FileName);
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  const char* Data() const { return FData; }
  qsizetype Size() const { return FSize; }

 private:
  const char* FData = nullptr;
  qsizetype FSize = 0;
};

// A blank image whose pixels live in memory mapped for it with huge pages where the system
// offers them: first touching fresh small pages costs more than decoding into them.
QImage AllocateImage(QSize Size, QImage::Format Format);

}  // namespace orvi
