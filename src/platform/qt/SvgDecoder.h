#pragma once

#include <QByteArray>
#include <memory>

#include "pictures/PictureDecoder.h"

namespace orvi {

// SVG drawings rendered by Qt SVG at their own (default) size: those are the pixels shown at
// actual size. The drawing itself stays with the pixels (Drawing), so that a fitted view renders
// it anew at the fitted size and stays sharp instead of scaling pixels.
class TSvgDecoder : public IPictureDecoder {
 public:
  // Reads and parses the whole file; throws Exception for a file too large or not a drawing
  // Qt SVG can render, or one without a size.
  explicit TSvgDecoder(IByteSource& Bytes);

  const TPictureHeader& Header() const override { return FHeader; }
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;
  bool RowsInOrder() const override { return false; }
  std::shared_ptr<const IDrawing> Drawing() const override { return FDrawing; }

 private:
  std::shared_ptr<const IDrawing> FDrawing;
  TPictureHeader FHeader;
  bool FDone = false;
};

}  // namespace orvi
