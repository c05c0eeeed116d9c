#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/qt/OutsideDecoder.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The tests do not run beside the viewer: they name the build's decoder program.
  orvi::SetDecoderProgram(ORVI_DECODER_PROGRAM);
  QApplication App(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
