#pragma once

#include <QByteArray>
#include <memory>
#include <string>

#include "platform/qt/PictureDecoder.h"

namespace orvi {

// A picture file open for decoding: its bytes, and the decoder reading them.
struct TOpenPicture {
  std::unique_ptr<IByteSource> Bytes;
  std::unique_ptr<IPictureDecoder> Decoder;
};

// Opens FileName and reads its header with the decoder its ending names (compared ignoring
// case), or, without an ending, the one its content shows among the same formats. Throws
// Exception for a file that cannot be opened, an ending not in the table, content of none of
// the formats, or a header the decoder cannot read. WithoutPlugins: only the decoders that need
// none of Qt's plugins (they may run before the toolkit is up); no decoder for the others.
TOpenPicture OpenPicture(const std::string& FileName, const TCancel* Cancel, bool WithoutPlugins);

// The Qt reader's format name for an ending, compared ignoring case; empty when not accepted.
QByteArray DecoderForEnding(const std::string& Ending);

// Refuses, before anything is allocated, a picture whose pixels would take more than MaxBytes,
// or whose decoder would need more than a quarter of that beside them and take the whole past
// 1.25 x MaxBytes.
void CheckMemory(const TPictureHeader& Header, qint64 MaxBytes);

}  // namespace orvi
