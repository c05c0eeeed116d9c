#pragma once

#include <QByteArray>
#include <memory>

#include "pictures/PictureDecoder.h"

namespace orvi {

// SVG drawings rendered by Qt SVG at their own (default) size: those are the pixels shown at
// actual size. The drawing itself stays with the pixels (Drawing), so that a fitted view renders
// it anew at the fitted size and stays sharp instead of scaling pixels. Nothing outside the
// drawing is read: its links to files and addresses are taken out before Qt SVG sees it.
class TSvgDecoder : public IPictureDecoder {
 public:
  // Reads and parses the whole file (inflated first when gzip-compressed, as .svgz files are);
  // throws Exception for a file too large or not a drawing Qt SVG can render, or one without a
  // size. With RenderAt positive on both sides, the pixels are the whole drawing filling that
  // size rather than the drawing's own: a drawing shown fitted is rendered anew at that size.
  explicit TSvgDecoder(IByteSource& Bytes, TSize RenderAt = {});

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
