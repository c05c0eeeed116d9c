#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pictures/PictureDecoder.h"

namespace orvi {

// A picture file open for decoding: its bytes, and the decoder reading them.
struct TOpenPicture {
  std::unique_ptr<IByteSource> Bytes;
  std::unique_ptr<IPictureDecoder> Decoder;
};

// Makes the decoder of a format over Bytes, its header read; throws Exception for a header it
// cannot read. Null leaves the file to the next decoder of the format, Bytes rewound.
using TDecoderMaker =
    std::function<std::unique_ptr<IPictureDecoder>(IByteSource& Bytes, const TCancel* Cancel)>;

// Which decoder reads a file: by its ending (compared ignoring case), or, without one, by the
// first bytes of the formats that have a signature. Knows every ending the viewer shows; a
// format only decodes once a decoder for it is added, in the order added. Holds the viewer's
// own decoders (JPEG, PNG, TGA) from the start.
class TDecoderRegistry {
 public:
  TDecoderRegistry();

  // NeedsToolkit: the decoder needs the windowing toolkit up (its plugins, its fonts). The empty
  // Format: a decoder that finds the format of a file without an ending from its content, for
  // the formats without a signature.
  void Add(const std::string& Format, TDecoderMaker Maker, bool NeedsToolkit = false);

  // The format an ending names; empty when not accepted.
  static std::string FormatForEnding(const std::string& Ending);
  // Whether Format is one the viewer shows.
  static bool Accepts(const std::string& Format);
  // Whether a decoder for Format has been added.
  bool Decodes(const std::string& Format) const;

  // Reads the header of the picture in Bytes, the file named FileName. Throws Exception for an
  // ending not in the table, content of none of the formats, a format without a decoder, or a
  // header no decoder can read. BeforeToolkit: none of the decoders that need the toolkit; no
  // decoder at all for a picture only they read.
  TOpenPicture Open(std::unique_ptr<IByteSource> Bytes, const std::string& FileName,
                    const TCancel* Cancel, bool BeforeToolkit = false) const;

 private:
  struct TEntry {
    std::string Format;
    TDecoderMaker Make;
    bool NeedsToolkit;
  };
  std::vector<TEntry> FEntries;
};

}  // namespace orvi
