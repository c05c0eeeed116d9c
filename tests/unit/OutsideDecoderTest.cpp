#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "FormatFiles.h"
#include "pictures/JobPicture.h"
#include "platform/posix/OutsideDecoder.h"
#include "platform/posix/PixelMemory.h"
#include "support/Eventually.h"
#include "support/ObservedJobs.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using test::Patience;

// What every stand-in decoder program can say, in the records' own layout.
// Like the decoder program, each first waits for the picture and its ending; the process number
// of each one waiting goes into the file "waiting" beside it. reached(name) adds its process
// number to the file of that name beside it, for a test to wait for.
constexpr const char* Prelude = R"(#!/usr/bin/env python3
import os, signal, socket, struct, sys, time
def reached(name):
    with open(os.path.join(os.path.dirname(sys.argv[0]), name), 'a') as log:
        log.write(f'{os.getpid()}\n')
reached('waiting')
viewer = socket.socket(fileno=3)
def take(kind):
    data, fds, _, _ = socket.recv_fds(viewer, 1, 1)
    return fds[0] if data == kind and fds else None
picture = take(b'P')
if picture is None:
    sys.exit()
ending_length, draw_width, draw_height = struct.unpack('=3q', os.read(3, 24))
ending = os.read(3, ending_length) if ending_length else b''
def header(width, height, orientation=1, work=0, format=0, blank=0, in_order=0, drawing=0,
           animated=0, repeats=0):
    os.write(3, b'H' + struct.pack('=10q', width, height, orientation, work, format, blank,
                                   in_order, drawing, animated, repeats))
def done(delay=0):
    os.write(3, b'D' + struct.pack('=i', delay))
def rows(count):
    os.write(3, b'R' + struct.pack('=i', count))
def failure(text, claimed=None):
    os.write(3, b'F' + struct.pack('=q', len(text) if claimed is None else claimed) + text)
def go():
    return take(b'G')
)";

// A stand-in for the decoder program, run on a file of no importance, and put back after. The
// stand-ins are scripts, whose start alone may take a good part of a second on a slow machine:
// like every decoder in the tests they have all the time a hang would take, unless a test is
// about the time limits.
class OutsideDecoder : public testing::Test {
 protected:
  ~OutsideDecoder() override {
    SetDecoderProgram(FProgram);
    SetDecoderTimeLimits(FLimits);
    if (FFile >= 0) close(FFile);
  }

  // Each call stands in a new program.
  void StandIn(const std::string& Body) {
    const std::string Program = FFolder / "orvi-decode";
    test::WriteFile(Program, std::string(Prelude) + Body + "\n");
    chmod(Program.c_str(), 0755);
    SetDecoderProgram(Program);
  }

  // A new program, on a file opened anew.
  int ProgramSays(const std::string& Body) {
    if (FFile >= 0) close(std::exchange(FFile, -1));
    StandIn(Body);
    test::WriteFile(FFolder / "picture.heic", "not looked at by the stand-ins");
    FFile = open((FFolder / "picture.heic").c_str(), O_RDONLY | O_CLOEXEC);
    return FFile;
  }

  // Opens the picture and decodes it whole, as the viewer does.
  static void Decode(int File, const TCancel* Cancel) {
    const TCancel NeverRaised;
    TOutsideDecoder Decoder(File, "heic", {}, Cancel, DecoderProgram());
    TPixelBuffer Pixels = Decoder.Allocate(HeapPixels);
    Decoder.DecodeRows(Pixels, Decoder.Header().Stored.Height, Cancel ? *Cancel : NeverRaised);
  }

  const std::string FProgram = DecoderProgram();
  const TDecoderTimeLimits FLimits = DecoderTimeLimits();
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
      {"header(10, 10, format=3)", "the decoder sent a header out of bounds"},
      {"header(10, 10, work=-1)", "the decoder sent a header out of bounds"},
      {"header(10, 10, blank=2)", "the decoder sent a header out of bounds"},
      {"header(10, 10, in_order=-1)", "the decoder sent a header out of bounds"},
      {"header(10, 10, drawing=5)", "the decoder sent a header out of bounds"},
  };
  for (const Case& Case : Cases) {
    const int File = ProgramSays(Case.Program);
    try {
      TOutsideDecoder Decoder(File, "heic", {}, nullptr, DecoderProgram());
      ADD_FAILURE() << Case.Program << ": opened";
    } catch (const TCancelled&) {
      ADD_FAILURE() << Case.Program << ": cancelled";
    } catch (const Exception& Failure) {
      EXPECT_STREQ(Failure.what(), Case.Message) << Case.Program;
    }
  }
}

TEST_F(OutsideDecoder, AMissingProgramIsAnOpenThatFails) {
  const int File = ProgramSays("pass");
  SetDecoderProgram(FFolder / "no-such-program");
  EXPECT_THROW(TOutsideDecoder(File, "jxl", {}, nullptr, DecoderProgram()), Exception);
}

TEST_F(OutsideDecoder, ThePixelsTheProgramWritesAreThePicturesAndItCannotShrinkThem) {
  // Two by three pixels as stored, turned to three by two; after writing them the program tries
  // to take the memory away.
  const int File = ProgramSays(R"(
header(2, 3, orientation=6, work=64, format=2)
pixels = go()
if pixels is not None:
    os.pwrite(pixels, bytes(range(24)), 0)
    try:
        os.ftruncate(pixels, 0)
    except OSError:
        pass
    done()
)");
  TOutsideDecoder Decoder(File, "heic", {}, nullptr, DecoderProgram());
  const TPictureHeader& Header = Decoder.Header();
  EXPECT_EQ(Header.Stored, (TSize{2, 3}));
  EXPECT_EQ(Header.Orientation, 6);
  EXPECT_EQ(Header.WorkBytes, 64);
  EXPECT_EQ(Header.Format, TPixelFormat::Argb32Premultiplied);
  EXPECT_FALSE(Decoder.RowsInOrder());
  TPixelBuffer Pixels = Decoder.Allocate(HeapPixels);
  ASSERT_EQ(Pixels.Format(), TPixelFormat::Argb32Premultiplied);
  EXPECT_EQ(Pixels.Size(), (TSize{3, 2})) << "the picture as shown";
  const TCancel Cancel;
  EXPECT_EQ(Decoder.DecodeRows(Pixels, 3, Cancel), 3);
  char Expected[24];
  for (int I = 0; I < 24; ++I) Expected[I] = static_cast<char>(I);
  EXPECT_EQ(std::memcmp(Pixels.Bits(), Expected, sizeof Expected), 0);
}

TEST_F(OutsideDecoder, AProgramThatStopsOrMisbehavesWhileDecodingIsADecodeThatFails) {
  struct Case {
    const char* Program;
    const char* Message;
  };
  const Case Cases[] = {
      {"os.kill(os.getpid(), signal.SIGSEGV)", "the decoder stopped"},
      {"rows(0)", "the decoder sent rows out of bounds"},
      {"rows(2); rows(2)", "the decoder sent rows out of bounds"},
      {"rows(5)", "the decoder sent rows out of bounds"},
      {"os.write(3, b'X')", "the decoder sent no rows"},
      {"failure(b'damaged data')", "damaged data"},
  };
  for (const Case& Case : Cases) {
    const int File =
        ProgramSays(std::string("header(4, 4, in_order=1)\nif go() is not None:\n    ") +
                    Case.Program + "\n    time.sleep(3600)");
    try {
      Decode(File, nullptr);
      ADD_FAILURE() << Case.Program << ": decoded";
    } catch (const Exception& Failure) {
      EXPECT_STREQ(Failure.what(), Case.Message) << Case.Program;
    }
  }
}

// What a stand-in writes as a moving picture of one pixel: the first frame of colour 1 shown
// 70 ms, then each frame asked for from Frames, a list of (colour, delay), then the end.
std::string OnePixelFrames(const std::string& Frames, const std::string& After = "") {
  return R"(
header(1, 1, animated=1, repeats=-1)
pixels = go()
if pixels is not None:
    os.pwrite(pixels, b'\x01' * 4, 0)
    done(70)
    def asked():
        data, fds, _, _ = socket.recv_fds(viewer, 1, 1)
        return data, fds[0]
    for colour, delay in )" +
         Frames + R"(:
        kind, memory = asked()
        os.pwrite(memory, bytes([colour]) * 4, 0)
        done(delay)
)" + After +
         "\n    time.sleep(3600)";
}

TEST_F(OutsideDecoder, AMovingPicturesFramesComeOneAskedForAtATimeEachWithItsDelay) {
  const int File = ProgramSays(OnePixelFrames("((2, 80), (3, 90))", R"(
    kind, memory = asked()
    os.write(3, b'E')
    kind, memory = asked()
    if kind == b'S':
        os.pwrite(memory, b'\x01' * 4, 0)
        done(70))"));
  TOutsideDecoder Decoder(File, "gif", {}, nullptr, DecoderProgram());
  EXPECT_TRUE(Decoder.Header().Animated);
  EXPECT_EQ(Decoder.Header().Repeats, PlaysForever);
  TPixelBuffer First = Decoder.Allocate(HeapPixels);
  const TCancel Cancel;
  Decoder.DecodeRows(First, 1, Cancel);
  EXPECT_EQ(Decoder.FrameDelay(), 70);
  TPixelBuffer Frames[] = {Decoder.AllocateFrame(HeapPixels), Decoder.AllocateFrame(HeapPixels)};
  const struct {
    TPixelBuffer& Into;
    bool FromStart;
    bool Written;
    int Colour;
    int32_t Delay;
  } Steps[] = {{Frames[0], false, true, 2, 80},
               {Frames[1], false, true, 3, 90},
               {First, false, false, 1, 90},
               {Frames[0], true, true, 1, 70}};
  for (const auto& Step : Steps) {
    EXPECT_EQ(Decoder.DecodeFrame(Step.Into, Step.FromStart, Cancel), Step.Written);
    EXPECT_EQ(Step.Into.Bits()[0], Step.Colour);
    EXPECT_EQ(Decoder.FrameDelay(), Step.Delay);
  }
  TPixelBuffer Elsewhere = AllocatePixels({1, 1}, TPixelFormat::Rgb32, HeapPixels);
  EXPECT_THROW(Decoder.DecodeFrame(Elsewhere, false, Cancel), Exception)
      << "memory the program was never given";
}

TEST_F(OutsideDecoder, AProgramThatMisbehavesOverAFrameEndsTheFrames) {
  struct Case {
    const char* Program;
    const char* Message;
  };
  const Case Cases[] = {
      {"os.kill(os.getpid(), signal.SIGSEGV)", "the decoder stopped"},
      {"os.write(3, b'D' + struct.pack('=i', -5))", "the decoder sent a delay out of bounds"},
      {"rows(1)", "the decoder sent no frame"},
      {"failure(b'damaged frame')", "damaged frame"},
  };
  for (const Case& Case : Cases) {
    const int File = ProgramSays(
        OnePixelFrames("()", std::string("    kind, memory = asked()\n    ") + Case.Program));
    TOutsideDecoder Decoder(File, "gif", {}, nullptr, DecoderProgram());
    TPixelBuffer First = Decoder.Allocate(HeapPixels);
    const TCancel Cancel;
    Decoder.DecodeRows(First, 1, Cancel);
    TPixelBuffer Frame = Decoder.AllocateFrame(HeapPixels);
    try {
      Decoder.DecodeFrame(Frame, false, Cancel);
      ADD_FAILURE() << Case.Program << ": decoded";
    } catch (const Exception& Failure) {
      EXPECT_STREQ(Failure.what(), Case.Message) << Case.Program;
    }
  }
}

TEST_F(OutsideDecoder, RowsWrittenInOrderAreThereBeforeTheRest) {
  // The top two rows, then the rest once the test has seen them.
  const std::string More = FFolder / "more";
  const int File = ProgramSays(R"(
header(1, 4, in_order=1)
pixels = go()
if pixels is not None:
    os.pwrite(pixels, b'\x01' * 8, 0)
    rows(2)
    while not os.path.exists(')" +
                               More + R"('):
        time.sleep(0.01)
    os.pwrite(pixels, b'\x02' * 8, 8)
    done()
)");
  TOutsideDecoder Decoder(File, "heic", {}, nullptr, DecoderProgram());
  EXPECT_TRUE(Decoder.RowsInOrder());
  TPixelBuffer Pixels = Decoder.Allocate(HeapPixels);
  const TCancel Cancel;
  EXPECT_EQ(Decoder.DecodeRows(Pixels, 1, Cancel), 2);
  EXPECT_EQ(Pixels.Row(1)[0], 1);
  EXPECT_EQ(Pixels.Row(2)[0], 0) << "not yet written";
  test::WriteFile(More, "");
  EXPECT_EQ(Decoder.DecodeRows(Pixels, 4, Cancel), 4);
  EXPECT_EQ(Pixels.Row(3)[0], 2);
}

// Stand-ins that hang where a decoder may: before its header, or while decoding; each tells
// when it has got there (the file "hanging"). Limits is how long a decoder may take there, and
// elsewhere all the time a hang would take.
struct THangCase {
  const char* Where;
  const char* Program;
  TDecoderTimeLimits Limits;
};
const THangCase HangCases[] = {
    {"before its header", "reached('hanging')\ntime.sleep(3600)", {300ms, Patience}},
    {"while decoding",
     "header(4, 4)\nif go() is not None:\n    reached('hanging')\n    time.sleep(3600)",
     {Patience, 300ms}},
};

TEST_F(OutsideDecoder, AProgramThatHangsIsLeftAtOnceWhenTheDecodeIsAbandoned) {
  const std::string Hanging = FFolder / "hanging";
  for (const THangCase& Case : HangCases) {
    std::filesystem::remove(Hanging);
    const int File = ProgramSays(Case.Program);
    TCancel Cancel;
    std::chrono::steady_clock::time_point Abandoned;
    std::thread Abandon([&] {
      Eventually([&] { return std::filesystem::exists(Hanging); });
      Abandoned = std::chrono::steady_clock::now();
      Cancel.Raise();
    });
    try {
      Decode(File, &Cancel);
      ADD_FAILURE() << Case.Where << ": decoded";
    } catch (const TCancelled&) {
    } catch (const Exception& Failure) {
      ADD_FAILURE() << Case.Where << ": " << Failure.what();
    }
    const auto Left = std::chrono::steady_clock::now();
    Abandon.join();
    EXPECT_TRUE(std::filesystem::exists(Hanging)) << Case.Where << ": the stand-in got there";
    EXPECT_LT(Left - Abandoned, 10s) << Case.Where;
  }
}

TEST_F(OutsideDecoder, AProgramThatDoesNotAnswerInTimeIsAnOpenThatFails) {
  for (const THangCase& Case : HangCases) {
    SetDecoderTimeLimits(Case.Limits);
    const int File = ProgramSays(Case.Program);
    const auto Start = std::chrono::steady_clock::now();
    try {
      Decode(File, nullptr);
      ADD_FAILURE() << Case.Where << ": decoded";
    } catch (const Exception& Failure) {
      EXPECT_STREQ(Failure.what(), "the decoder did not answer in time") << Case.Where;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - Start, Patience)
        << Case.Where << ": within the short limit, not the long one";
  }
}

// Stand-ins that stall, asleep, where a decoder may: before its header, or after the header of
// the largest picture the viewer takes, whose whole decode may take minutes. The time limits are
// all the time a hang would take: only the rule on progress may give up on them.
TEST_F(OutsideDecoder, AProgramThatStallsIsGivenUpForWantOfProgressWhateverThePicturesSize) {
  struct Case {
    const char* Where;
    const char* Program;
  };
  const Case Cases[] = {
      {"before its header", "time.sleep(3600)"},
      {"after a header of 16384 x 16384",
       "header(16384, 16384)\nif go() is not None:\n    time.sleep(3600)"},
  };
  for (const Case& Case : Cases) {
    const int File = ProgramSays(Case.Program);
    try {
      Decode(File, nullptr);
      ADD_FAILURE() << Case.Where << ": decoded";
    } catch (const Exception& Failure) {
      EXPECT_STREQ(Failure.what(), "the decoder made no progress") << Case.Where;
    }
  }
}

// The rule on progress itself, with a limit of a second. Each stand-in is driven through its
// header and four rows; the viewer's side may take its time before it answers the header, which
// is no stall of the decoder's.
TEST_F(OutsideDecoder, AChannelGivesUpOnADecoderThatNeitherSpeaksNorRunsForTheLimit) {
  struct Case {
    const char* Where;
    const char* Program;
    std::chrono::milliseconds ViewerPause;
    const char* Failure;
  };
  const Case Cases[] = {
      {"asleep before its header", "time.sleep(3600)", 0ms, "the decoder made no progress"},
      {"asleep after its header", "header(4, 4)\nif go() is not None:\n    time.sleep(3600)", 0ms,
       "the decoder made no progress"},
      {"at work in silence for twice the limit",
       "while time.process_time() < 2:\n    pass\nheader(4, 4)\nif go() is not None:\n    done()",
       0ms, nullptr},
      {"waiting while the viewer takes twice the limit over its answer",
       "header(4, 4)\nif go() is not None:\n    done()", 2000ms, nullptr},
  };
  for (const Case& Case : Cases) {
    const int File = ProgramSays(Case.Program);
    TDecoderProcess Process(DecoderProgram());
    TDecodeChannel Channel(Process.Socket(), TDecoderProgress(Process.Id(), 1000ms));
    const auto Deadline = std::chrono::steady_clock::now() + Patience;
    try {
      Channel.SendPicture(File, "heic", {});
      const TDecodeChannel::THeaderNews News = Channel.AwaitHeader(nullptr, Deadline);
      std::this_thread::sleep_for(Case.ViewerPause);
      const TSharedPixels Pixels = SharedPixelsToFill(News.Header.Shown(), News.Header.Format);
      Channel.SendGo(Pixels.Descriptor.Get());
      EXPECT_EQ(Channel.AwaitRows(0, 4, nullptr, Deadline), 4) << Case.Where;
      EXPECT_EQ(Case.Failure, nullptr) << Case.Where << ": decoded";
    } catch (const Exception& Failure) {
      EXPECT_STREQ(Failure.what(), Case.Failure ? Case.Failure : "none") << Case.Where;
    }
  }
}

// Whether Process has ended: gone, or a zombie waiting for whoever reaps it.
bool Ended(pid_t Process) {
  std::ifstream Status("/proc/" + std::to_string(Process) + "/stat");
  std::string Pid, Name, State;
  return !(Status >> Pid >> Name >> State) || State == "Z";
}

// The process numbers written to a log, one a line, once it holds Count of them.
std::vector<pid_t> LoggedProcesses(const std::string& Log, size_t Count) {
  std::vector<pid_t> Processes;
  Eventually([&] {
    Processes.clear();
    std::ifstream Lines(Log);
    for (pid_t Process = 0; Lines >> Process;) Processes.push_back(Process);
    return Processes.size() >= Count;
  });
  return Processes;
}

TEST_F(OutsideDecoder, TheNextPictureGoesToAProcessStartedInAdvanceUnlessThatHasEnded) {
  const std::string Waiting = FFolder / "waiting";
  const std::string Decoding = FFolder / "decoding";
  const int File = ProgramSays("open('" + Decoding + R"(', 'a').write(f'{os.getpid()}\n')
header(4, 4)
if go() is not None:
    done()
)");
  Decode(File, nullptr);
  // The first picture's process, and one started to wait for the next.
  const std::vector<pid_t> Started = LoggedProcesses(Waiting, 2);
  ASSERT_EQ(Started.size(), 2U);
  const std::vector<pid_t> Decoded = LoggedProcesses(Decoding, 1);
  ASSERT_EQ(Decoded.size(), 1U);
  const pid_t First = Decoded.front();
  const pid_t InAdvance = Started[0] == First ? Started[1] : Started[0];
  Decode(File, nullptr);
  EXPECT_EQ(LoggedProcesses(Decoding, 2).back(), InAdvance);
  // The one waiting now ends behind the viewer's back: the next picture gets a new one.
  const std::vector<pid_t> Now = LoggedProcesses(Waiting, 3);
  ASSERT_EQ(Now.size(), 3U);
  kill(Now.back(), SIGKILL);
  Eventually([&] { return Ended(Now.back()); });
  EXPECT_NO_THROW(Decode(File, nullptr));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(Now.back()))) << "not reaped";
}

// The processes this thread started and has not reaped: a spawn has made its process by the time
// it returns.
std::vector<std::string> ChildrenOfThisThread() {
  std::ifstream List("/proc/self/task/" + std::to_string(gettid()) + "/children");
  std::vector<std::string> Children;
  for (std::string Process; List >> Process;) Children.push_back(Process);
  return Children;
}

TEST_F(OutsideDecoder, AProcessAskedForWhileHeldStartsAtTheReleaseUnlessItsProgramWasReplaced) {
  struct Case {
    bool ReplacedWhileHeld;
    size_t StartedAtRelease;
  };
  for (const Case& C : {Case{false, 1}, Case{true, 0}}) {
    StandIn("");
    const std::vector<std::string> Before = ChildrenOfThisThread();
    HoldWaitingDecoders();
    StartWaitingDecoder(DecoderProgram());
    EXPECT_EQ(ChildrenOfThisThread(), Before) << "started while held";
    if (C.ReplacedWhileHeld) StandIn("");
    ReleaseWaitingDecoders();
    EXPECT_EQ(ChildrenOfThisThread().size(), Before.size() + C.StartedAtRelease)
        << C.ReplacedWhileHeld;
    EndWaitingDecoder();
  }
}

TEST_F(OutsideDecoder, DescriptorsTheProgramSendsAreNotKept) {
  const auto OpenDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  };
  const int File = ProgramSays(R"(
socket.send_fds(viewer, [b'H' + struct.pack('=10q', 4, 4, 1, 0, 0, 0, 0, 0, 0, 0)], [0, 1, 2])
if go() is not None:
    socket.send_fds(viewer, [b'D' + struct.pack('=i', 0)], [0, 1, 2])
)");
  Decode(File, nullptr);
  const auto Before = OpenDescriptors();
  Decode(File, nullptr);
  EXPECT_EQ(OpenDescriptors(), Before);
}

TEST_F(OutsideDecoder, WhateverTheProgramStartsEndsWithIt) {
  // Its header is never given up for the time it takes: only the window's waiting could end.
  SetDecoderTimeLimits({10 * test::Patience, test::Patience});
  const std::string Started = FFolder / "started";
  const int File = ProgramSays(R"(
child = os.fork()
if child == 0:
    time.sleep(60)
    os._exit(0)
with open(')" + Started + R"(', 'w') as f:
    f.write(str(child))
header(4, 4)
time.sleep(60)
)");
  { TOutsideDecoder Decoder(File, "heic", {}, nullptr, DecoderProgram()); }
  const pid_t Child = std::stoi(test::ReadFile(Started));
  EXPECT_TRUE(Eventually([&] { return Ended(Child); }));
}

TEST_F(OutsideDecoder, APictureWhoseDecoderFailedAtStartIsNotDecodedAgainWhenTheWindowOpensIt) {
  // A decoder that never answers costs its whole time limit: once at start, not twice. After
  // that failure a decoder that answers at once stands in, with all the time it needs: the
  // window's open must not ask it.
  SetDecoderTimeLimits({300ms, Patience});
  ProgramSays("time.sleep(3600)");
  test::TObservedJobs Jobs;
  Jobs.StartFirst(FFolder / "picture.heic");
  Jobs.WaitIdle();
  SetDecoderTimeLimits({Patience, Patience});
  StandIn("reached('asked')\nfailure(b'asked again')");
  try {
    Jobs.Want(FFolder / "picture.heic", true);
    ADD_FAILURE() << "opened";
  } catch (const Exception& Failure) {
    EXPECT_STREQ(Failure.what(), "the decoder did not answer in time");
  }
  EXPECT_FALSE(std::filesystem::exists(FFolder / "asked"));
}

TEST_F(OutsideDecoder, APictureOpenedWithoutWaitingIsTakenBeforeItsHeader) {
  // The decoder keeps at work without a word until the window has taken the picture: a window
  // that waited for the header would wait for all the time a hang would take. The picture, or
  // its failure, comes after. So for the picture the window opens with, started before the
  // toolkit; for one a step of the wheel reaches, not read ahead; and for a neighbour whose
  // decoder, started ahead, has not told its header yet.
  enum class TOpened { First, Step, Neighbour };
  struct Case {
    TOpened Opened;
    const char* Then;
    bool Fails;
  };
  const char* const Decodes = "header(4, 4, in_order=1)\nif go() is not None:\n    done()";
  const char* const Fails = "failure(b'damaged data')";
  const Case Cases[] = {
      {TOpened::First, Decodes, false},     {TOpened::First, Fails, true},
      {TOpened::Step, Decodes, false},      {TOpened::Step, Fails, true},
      {TOpened::Neighbour, Decodes, false}, {TOpened::Neighbour, Fails, true},
  };
  // Its header is never given up for the time it takes: only the window's waiting could end.
  SetDecoderTimeLimits({10 * test::Patience, test::Patience});
  const std::string Started = FFolder / "started";
  const std::string Taken = FFolder / "taken";
  const std::string File = FFolder / "picture.heic";
  for (const Case& Case : Cases) {
    const std::string Label = std::to_string(static_cast<int>(Case.Opened)) + ": " + Case.Then;
    std::filesystem::remove(Started);
    std::filesystem::remove(Taken);
    ProgramSays("open('" + Started + "', 'w').close()\nwhile not os.path.exists('" + Taken +
                "'):\n    time.sleep(0.01)\n" + Case.Then);
    test::TObservedJobs Jobs;
    if (Case.Opened == TOpened::First) Jobs.StartFirst(File);
    // A step comes once the window has painted.
    if (Case.Opened != TOpened::First) Jobs.Resume();
    if (Case.Opened == TOpened::Neighbour) {
      Jobs.ReadAhead({File}, {});
      ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(Started); })) << Label;
    }
    // Asked on a thread of its own: an open that waited for the decoder would wait until the
    // test let the decoder go.
    auto Wanted = std::async(std::launch::async, [&] {
      return Jobs.Want(File, false, {{0, 0}, {4, 2}});
    });
    const bool TakenAtOnce = Wanted.wait_for(test::Patience) == std::future_status::ready;
    EXPECT_TRUE(TakenAtOnce) << Label;
    if (!TakenAtOnce) test::WriteFile(Taken, "");
    TJobPicture Picture(Jobs, Wanted.get());
    if (TakenAtOnce) {
      EXPECT_FALSE(Picture.Ready()) << Label;
      test::WriteFile(Taken, "");
    }
    EXPECT_TRUE(Eventually([&] { return Picture.Update() && Picture.Complete(); })) << Label;
    EXPECT_EQ(Picture.Failed(), Case.Fails) << Label;
    EXPECT_EQ(Picture.Width(), Case.Fails ? 0 : 4) << Label;
  }
}

TEST(DecoderInAdvance, DecodesItsPictureAfterTheThreadThatStartedItHasEnded) {
  // The real program, on a lossless picture. One thread's picture leaves a process waiting;
  // another thread's picture takes it, and the first thread ends in the middle of that decode.
  const test::TempDir Folder;
  QImage Red(8, 8, QImage::Format_RGB32);
  Red.fill(qRgb(200, 0, 0));
  test::WriteFile(Folder / "red.jxl", test::JxlOf(Red));
  const int File = open((Folder / "red.jxl").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(File, 0);
  const TCancel NeverRaised;
  std::promise<void> FirstDone;
  std::promise<void> SecondStarted;
  std::thread First([&] {
    TOutsideDecoder Decoder(File, "jxl", {}, nullptr, DecoderProgram());
    TPixelBuffer Pixels = Decoder.Allocate(HeapPixels);
    Decoder.DecodeRows(Pixels, Pixels.Height(), NeverRaised);
    FirstDone.set_value();
    SecondStarted.get_future().wait();
  });
  FirstDone.get_future().wait();
  TOutsideDecoder Decoder(File, "jxl", {}, nullptr, DecoderProgram());
  SecondStarted.set_value();
  First.join();
  TPixelBuffer Pixels = Decoder.Allocate(HeapPixels);
  EXPECT_NO_THROW(Decoder.DecodeRows(Pixels, Pixels.Height(), NeverRaised));
  EXPECT_EQ(reinterpret_cast<const TPixel*>(Pixels.Row(4))[4], PixelOf(200, 0, 0));
  close(File);
}

TEST(DecoderProgram, IsFoundBesideTheViewerOrWhereTheInstalledTreeKeepsIt) {
  struct Case {
    const char* Layout;
    std::vector<std::string> Programs;
    std::string Found;
  };
  const Case Cases[] = {
      {"a build folder", {"bin/orvi-decode"}, "bin/orvi-decode"},
      {"an installed tree", {"libexec/orvi/orvi-decode"}, "bin/../libexec/orvi/orvi-decode"},
      {"both: the one beside wins",
       {"bin/orvi-decode", "libexec/orvi/orvi-decode"},
       "bin/orvi-decode"},
      {"neither", {}, ""},
      {"one that cannot be run", {"bin/orvi-decode:0644"}, ""},
  };
  for (const Case& Case : Cases) {
    const test::TempDir Tree;
    mkdir((Tree / "bin").c_str(), 0755);
    mkdir((Tree / "libexec").c_str(), 0755);
    mkdir((Tree / "libexec/orvi").c_str(), 0755);
    for (const std::string& Program : Case.Programs) {
      const std::string Name = Program.substr(0, Program.find(':'));
      test::WriteFile(Tree / Name, "#!/bin/sh\n");
      chmod((Tree / Name).c_str(), Program.find(':') == std::string::npos ? 0755 : 0644);
    }
    EXPECT_EQ(FindDecoderProgram(Tree / "bin"), Case.Found.empty() ? "" : Tree / Case.Found)
        << Case.Layout;
  }
}

}  // namespace
}  // namespace orvi
