#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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
    unsetenv("ORVI_SANDBOX_ROOT");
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
      {"own thread's attributes", TOutcome::Done},
      {"parent's processors", TOutcome::Refused},
      {"own clock", TOutcome::Done},
      {"parent's clock", TOutcome::Refused},
      // Its standard descriptors are the user's terminal or log for no decoder.
      {"terminal", TOutcome::Refused},
      // A descriptor's status, which the C library asks for with a call that could look a name
      // up instead, on any thread, whatever handlers the libraries set.
      {"own file's status", TOutcome::Done},
      {"own file's status on a thread", TOutcome::Done},
      {"own file's status after another handler", TOutcome::Done},
      // Advice on its memory that the allocator gives, never any other: some would take pages
      // shared with the viewer away from both.
      {"memory let go of", TOutcome::Done},
      {"memory made cold", TOutcome::Refused},
  };
  for (const Case& C : Cases) {
    EXPECT_STREQ(NameOf(Probed(C.Call, Picture)), NameOf(C.Outcome)) << C.Call;
  }
}

// Whether this machine lets a process of this user take a root of its own: in a user namespace of
// its own where it has one, else with the privilege to change its root. Asked of a child, which
// then ends.
bool CanTakeARootOfItsOwn() {
  const pid_t Child = fork();
  if (Child == 0) {
    unshare(CLONE_NEWUSER);
    _exit(chroot("/") == 0 ? 0 : 1);
  }
  int Status = 0;
  if (Child < 0 || waitpid(Child, &Status, 0) != Child) return false;
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// Whether the probe finds a file of the user's that the decoder has no reason to know of,
// named from the root and from the viewer's working folder.
void ExpectNoNameFindsAPrivateFile(const test::TempDir& Folder, int Picture) {
  const std::string Private = Folder / "private";
  test::WriteFile(Private, "the user's own");
  ASSERT_EQ(chmod(Private.c_str(), 0600), 0);
  for (const std::string& Name :
       {Private, std::filesystem::relative(Private, std::filesystem::current_path()).string()}) {
    setenv("ORVI_SANDBOX_PATH", Name.c_str(), 1);
    EXPECT_STREQ(NameOf(Probed("stat", Picture)), "refused") << Name;
  }
}

// From the empty root, neither name finds it.
TEST_F(Sandbox, NoNameFindsAFileFromInside) {
  if (!CanTakeARootOfItsOwn()) {
    GTEST_SKIP() << "neither a user namespace nor the privilege to change the root: the decoder "
                    "keeps the root it was started with";
  }
  ExpectNoNameFindsAPrivateFile(Folder, Picture);
}

// Where the decoder keeps the root it was started with (the machine lets it have no root of its
// own), the filter alone keeps every name from finding it.
TEST_F(Sandbox, NoNameFindsAFileFromInsideWhereTheRootIsKept) {
  setenv("ORVI_SANDBOX_ROOT", "kept", 1);
  ExpectNoNameFindsAPrivateFile(Folder, Picture);
}

}  // namespace
}  // namespace orvi
