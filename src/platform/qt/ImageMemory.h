#pragma once

#include <QImage>
#include <QSize>
#include <string>

namespace orvi {

// A descriptor open for reading on a regular, non-empty file, taken by the byte name so that
// any name the file system allows can be opened. Throws Exception otherwise.
int OpenPictureFile(const std::string& FileName);

// A blank image whose pixels live in memory mapped for it with huge pages where the system
// offers them: first touching fresh small pages costs more than decoding into them. The memory
// of the last image freed is used again when it fits.
QImage AllocateImage(QSize Size, QImage::Format Format);

}  // namespace orvi
