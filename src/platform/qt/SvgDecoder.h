#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include "platform/qt/PictureDecoder.h"

namespace orvi {

// SVG drawings rendered by Qt SVG at their own (default) size: those are the pixels shown at
// actual size. The drawing itself travels with the pixels (see SvgSourceOf), so that a fitted
// view renders it anew at the fitted size and stays sharp instead of scaling pixels.
class TSvgDecoder : public IPictureDecoder {
 public:
  // Reads and parses the whole file; throws Exception for a file too large or not a drawing
  // Qt SVG can render, or one without a size.
  explicit TSvgDecoder(IByteSource& Bytes);

  const TPictureHeader& Header() const override { return FHeader; }
  QImage Allocate() override;
  int32_t DecodeRows(QImage& Target, int32_t Row, const TCancel& Cancel) override;
  bool RowsInOrder() const override { return false; }

 private:
  QByteArray FDrawing;
  TPictureHeader FHeader;
  bool FDone = false;
};

// The drawing that an image rendered by TSvgDecoder came from; empty for any other image.
QByteArray SvgSourceOf(const QImage& Image);

// Drawing rendered to fill Size, premultiplied; a null image when it cannot be rendered.
QImage RenderSvg(const QByteArray& Drawing, QSize Size);

}  // namespace orvi
