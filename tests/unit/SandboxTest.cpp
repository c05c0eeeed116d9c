#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/posix/OutsideDecoder.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

// The probe shuts itself in as the decoder program does, then tries one call before it answers.
TEST(Sandbox, ADecoderThatTriesWhatDecodingNeverNeedsIsStoppedAndItsPictureCannotOpen) {
  struct Case {
    const char* Call;
    bool Answers;
  };
  const Case Cases[] = {
      {"nothing", true}, {"open", false}, {"socket", false}, {"connect", false}, {"execve", false},
  };
  const std::string Program = DecoderProgram();
  test::TempDir Folder;
  test::WriteFile(Folder / "picture.png", "looked at by no decoder");
  const int File = open((Folder / "picture.png").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(File, 0);
  for (const Case& Case : Cases) {
    setenv("ORVI_SANDBOX_TRY", Case.Call, 1);
    // Ends the probe started in advance with the last call.
    SetDecoderProgram(ORVI_SANDBOX_PROBE);
    try {
      const TOutsideDecoder Decoder(File, "png", {}, nullptr, DecoderProgram());
      EXPECT_TRUE(Case.Answers) << Case.Call << ": not stopped";
      EXPECT_EQ(Decoder.Header().Stored, (TSize{1, 1})) << Case.Call;
    } catch (const Exception& Failure) {
      EXPECT_FALSE(Case.Answers) << Case.Call << ": " << Failure.what();
      EXPECT_STREQ(Failure.what(), "the decoder stopped") << Case.Call;
    }
  }
  unsetenv("ORVI_SANDBOX_TRY");
  SetDecoderProgram(Program);
  close(File);
}

}  // namespace
}  // namespace orvi
