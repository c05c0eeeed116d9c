#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "platform/posix/OutsideDecoder.h"
#include "support/Eventually.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The tests do not run beside the viewer: they name the build's decoder program.
  orvi::SetDecoderProgram(ORVI_DECODER_PROGRAM);
  // Built with the sanitizers, on a slow and busy machine, its start alone may take seconds: it
  // has all the time a hang would take, unless a test is about the time limits.
  orvi::SetDecoderTimeLimits({orvi::test::Patience, orvi::test::Patience});
  QGuiApplication App(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
