#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/qt/OutsideDecoder.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

using namespace std::chrono_literals;

// What every stand-in decoder program can say, in the records' own layout.
constexpr const char* Prelude = R"(#!/usr/bin/env python3
import os, signal, struct, time
def header(width, height, orientation=1, work=0, alpha=0, profile=b'', claimed=None):
    size = len(profile) if claimed is None else claimed
    os.write(3, b'H' + struct.pack('=6q', width, height, orientation, work, alpha, size) + profile)
def failure(text, claimed=None):
    os.write(3, b'F' + struct.pack('=q', len(text) if claimed is None else claimed) + text)
def go():
    return os.read(3, 1) == b'G'
)";

// A stand-in for the decoder program, run on a file of no importance, and put back after.
class OutsideDecoder : public testing::Test {
 protected:
  ~OutsideDecoder() override {
    SetDecoderProgram("");
    if (FFile >= 0) close(FFile);
  }

  int ProgramSays(const std::string& Body) {
    const std::string Program = FFolder / "orvi-decode";
    test::WriteFile(Program, std::string(Prelude) + Body + "\n");
    chmod(Program.c_str(), 0755);
    SetDecoderProgram(Program);
    test::WriteFile(FFolder / "picture.heic", "not looked at by the stand-ins");
    FFile = open((FFolder / "picture.heic").c_str(), O_RDONLY | O_CLOEXEC);
    return FFile;
  }

  test::TempDir FFolder;
  int FFile = -1;
};

TEST_F(OutsideDecoder, ADecoderThatFailsOrMisbehavesBeforeItsHeaderIsAnOpenThatFails) {
  struct Case {
    const char* Program;
    const char* Message;
  };
  const Case Cases[] = {
      {"os.kill(os.getpid(), signal.SIGABRT)", "the decoder stopped"},
      {"pass", "the decoder stopped"},
      {"failure(b'cannot read the HEIF picture: no ftyp box')",
       "cannot read the HEIF picture: no ftyp box"},
      {"failure(b'x', claimed=1 << 40)", "the decoder failed"},
      {"os.write(3, b'X')", "the decoder sent no header"},
      {"os.write(3, b'H' + bytes(10))", "the decoder stopped"},
      {"header(1 << 40, 10)", "the decoder sent a header out of bounds"},
      {"header(0, 10)", "the decoder sent a header out of bounds"},
      {"header(10, 10, orientation=9)", "the decoder sent a header out of bounds"},
      {"header(10, 10, alpha=2)", "the decoder sent a header out of bounds"},
      {"header(10, 10, work=-1)", "the decoder sent a header out of bounds"},
      {"header(10, 10, claimed=1 << 40)", "the decoder sent a header out of bounds"},
      {"header(10, 10, claimed=100)", "the decoder stopped"},
  };
  for (const Case& Case : Cases) {
    const int File = ProgramSays(Case.Program);
    try {
      TOutsideDecoder Decoder(File, "heif", nullptr);
      ADD_FAILURE() << Case.Program << ": opened";
    } catch (const TCancelled&) {
      ADD_FAILURE() << Case.Program << ": cancelled";
    } catch (const Exception& Failure) {
      EXPECT_STREQ(Failure.what(), Case.Message) << Case.Program;
    }
    close(std::exchange(FFile, -1));
  }
}

TEST_F(OutsideDecoder, AMissingProgramIsAnOpenThatFails) {
  const int File = ProgramSays("pass");
  SetDecoderProgram(FFolder / "no-such-program");
  EXPECT_THROW(TOutsideDecoder(File, "jxl", nullptr), Exception);
}

TEST_F(OutsideDecoder, ThePixelsTheProgramWritesAreThePicturesAndItCannotShrinkThem) {
  // Two by two pixels; after writing them the program tries to take the memory away.
  const int File = ProgramSays(R"(
header(2, 2, orientation=6, work=64, alpha=1, profile=b'ICC!')
if go():
    os.pwrite(4, bytes(range(16)), 0)
    try:
        os.ftruncate(4, 0)
    except OSError:
        pass
    os.write(3, b'D')
)");
  TOutsideDecoder Decoder(File, "heif", nullptr);
  const TPictureHeader& Header = Decoder.Header();
  EXPECT_EQ(Header.Stored, QSize(2, 2));
  EXPECT_EQ(Header.Orientation, 6);
  EXPECT_EQ(Header.WorkBytes, 64);
  EXPECT_TRUE(Header.Alpha);
  EXPECT_EQ(Header.IccProfile, QByteArray("ICC!"));
  QImage Pixels = Decoder.Allocate();
  ASSERT_EQ(Pixels.format(), QImage::Format_ARGB32);
  const TCancel Cancel;
  EXPECT_EQ(Decoder.DecodeRows(Pixels, 2, Cancel), 2);
  char Expected[16];
  for (int I = 0; I < 16; ++I) Expected[I] = static_cast<char>(I);
  EXPECT_EQ(std::memcmp(Pixels.constBits(), Expected, sizeof Expected), 0);
}

TEST_F(OutsideDecoder, AProgramThatStopsWhileDecodingIsADecodeThatFails) {
  const int File = ProgramSays(R"(
header(4, 4)
if go():
    os.kill(os.getpid(), signal.SIGSEGV)
)");
  TOutsideDecoder Decoder(File, "jxl", nullptr);
  QImage Pixels = Decoder.Allocate();
  const TCancel Cancel;
  EXPECT_THROW(Decoder.DecodeRows(Pixels, 4, Cancel), Exception);
}

TEST_F(OutsideDecoder, AProgramThatHangsIsLeftAtOnceWhenTheDecodeIsAbandoned) {
  struct Case {
    const char* Where;
    const char* Program;
  };
  const Case Cases[] = {
      {"before its header", "time.sleep(60)"},
      {"while decoding", "header(4, 4)\nif go():\n    time.sleep(60)"},
  };
  for (const Case& Case : Cases) {
    const int File = ProgramSays(Case.Program);
    TCancel Cancel;
    std::thread Abandon([&] {
      std::this_thread::sleep_for(200ms);
      Cancel.Raise();
    });
    const auto Start = std::chrono::steady_clock::now();
    try {
      TOutsideDecoder Decoder(File, "heif", &Cancel);
      QImage Pixels = Decoder.Allocate();
      Decoder.DecodeRows(Pixels, 4, Cancel);
      ADD_FAILURE() << Case.Where << ": decoded";
    } catch (const TCancelled&) {
    } catch (const Exception& Failure) {
      ADD_FAILURE() << Case.Where << ": " << Failure.what();
    }
    Abandon.join();
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 10s) << Case.Where;
    close(std::exchange(FFile, -1));
  }
}

}  // namespace
}  // namespace orvi
