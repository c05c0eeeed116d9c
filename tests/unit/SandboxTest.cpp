#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/posix/OutsideDecoder.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

enum class TOutcome { Done, Refused, Stopped };

const char* NameOf(TOutcome Outcome) {
  switch (Outcome) {
    case TOutcome::Done:
      return "done";
    case TOutcome::Refused:
      return "refused";
    case TOutcome::Stopped:
      return "stopped";
  }
  return "";
}

// What the probe, shut in as the decoder program is, made of ORVI_SANDBOX_TRY=Call: its header
// says whether the call did what it asked; a probe stopped sends none.
TOutcome Probed(const char* Call, int Picture) {
  setenv("ORVI_SANDBOX_TRY", Call, 1);
  // Ends the probe started in advance with the last call.
  SetDecoderProgram(ORVI_SANDBOX_PROBE);
  try {
    const TOutsideDecoder Decoder(Picture, "png", {}, nullptr, DecoderProgram());
    return Decoder.Header().Stored.Width == 1 ? TOutcome::Done : TOutcome::Refused;
  } catch (const Exception& Failure) {
    EXPECT_STREQ(Failure.what(), "the decoder stopped") << Call;
    return TOutcome::Stopped;
  }
}

class Sandbox : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(Folder / "picture.png", "looked at by no decoder");
    Picture = open((Folder / "picture.png").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Picture, 0);
  }
  void TearDown() override {
    unsetenv("ORVI_SANDBOX_TRY");
    unsetenv("ORVI_SANDBOX_PATH");
    SetDecoderProgram(Program);
    close(Picture);
  }

  const std::string Program = DecoderProgram();
  test::TempDir Folder;
  int Picture = -1;
};

TEST_F(Sandbox, ADecoderIsStoppedOrRefusedWhereDecodingNeverGoes) {
  struct Case {
    const char* Call;
    TOutcome Outcome;
  };
  const Case Cases[] = {
      {"nothing", TOutcome::Done},
      {"open", TOutcome::Refused},
      {"socket", TOutcome::Stopped},
      {"connect", TOutcome::Stopped},
      {"execve", TOutcome::Stopped},
      // Its own process it may ask about, never another: not the viewer that started it.
      {"own limit", TOutcome::Done},
      {"own limit set", TOutcome::Stopped},
      {"parent's limit", TOutcome::Stopped},
      {"own processors", TOutcome::Done},
      {"parent's processors", TOutcome::Stopped},
      {"own clock", TOutcome::Done},
      {"parent's clock", TOutcome::Stopped},
      // Its standard descriptors are the user's terminal or log for no decoder.
      {"terminal", TOutcome::Refused},
  };
  for (const Case& C : Cases) {
    EXPECT_STREQ(NameOf(Probed(C.Call, Picture)), NameOf(C.Outcome)) << C.Call;
  }
}

}  // namespace
}  // namespace orvi
