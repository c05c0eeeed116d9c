#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "pictures/PictureJobs.h"
#include "support/Eventually.h"

namespace orvi::test {

// Hooked into TObservedJobs::OnRows: holds a decode once it has handed over Allowed rows or more,
// until more are allowed or the decode is abandoned; remembers the most rows each picture got to
// and the thread that decodes it, so that a test can tell a decode held elsewhere from one still
// at work without guessing how long that work takes.
class RowGate {
 public:
  void Hold(const TPictureJob& Job, int32_t Rows) {
    std::unique_lock<std::mutex> Guard(FLock);
    TDecode& Decode = FDecodes[Job.FileName];
    Decode.Reached = std::max(Decode.Reached, Rows);
    Decode.Thread = gettid();
    Decode.InHook = true;
    FChanged.notify_all();
    // The cancel flag tells nobody: it is looked at every few milliseconds.
    while (Rows >= FAllowed && !Job.Cancel.Raised()) {
      FChanged.wait_for(Guard, std::chrono::milliseconds(2));
    }
    FDecodes[Job.FileName].InHook = false;
  }
  void Allow(int32_t Rows) {
    const std::lock_guard<std::mutex> Guard(FLock);
    FAllowed = Rows;
    FChanged.notify_all();
  }
  int32_t Reached(const std::string& FileName) {
    const std::lock_guard<std::mutex> Guard(FLock);
    return FDecodes[FileName].Reached;
  }
  // Waits until the decode of FileName has handed over Rows or more; false when it has not by
  // Patience.
  bool AwaitReached(const std::string& FileName, int32_t Rows) {
    std::unique_lock<std::mutex> Guard(FLock);
    return FChanged.wait_for(Guard, Patience, [&] { return FDecodes[FileName].Reached >= Rows; });
  }
  // Waits until the thread that decodes FileName has stopped outside this gate: asleep, at
  // several looks in a row, without a tick of processor time between them. A decode that goes
  // on is running or ready to run, however slow the machine. False when it has not stopped by
  // Patience.
  bool AwaitStopped(const std::string& FileName) {
    int Looks = 0;
    long Ticks = -1;
    return Eventually([&] {
      pid_t Thread = 0;
      {
        const std::lock_guard<std::mutex> Guard(FLock);
        const TDecode& Decode = FDecodes[FileName];
        Thread = Decode.InHook ? 0 : Decode.Thread;
      }
      const long Now = AsleepTicks(Thread);
      Looks = Now >= 0 && Now == Ticks ? Looks + 1 : 0;
      Ticks = Now;
      return Looks >= 5;
    });
  }

 private:
  struct TDecode {
    int32_t Reached = 0;
    pid_t Thread = 0;
    bool InHook = false;
  };

  // The processor ticks Thread of this process has used while it is asleep; -1 while it runs or
  // is ready to.
  static long AsleepTicks(pid_t Thread) {
    std::ifstream Stat("/proc/self/task/" + std::to_string(Thread) + "/stat");
    const std::string Line((std::istreambuf_iterator<char>(Stat)), {});
    // The fields after the thread's name, which may itself hold spaces and parentheses.
    std::istringstream Fields(Line.substr(Line.rfind(')') + 1));
    std::string State, Skipped;
    long User = 0, System = 0;
    Fields >> State;
    for (int I = 0; I < 10; ++I) Fields >> Skipped;
    if (!(Fields >> User >> System) || State != "S") return -1;
    return User + System;
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  int32_t FAllowed = INT32_MAX;
  std::map<std::string, TDecode> FDecodes;
};

}  // namespace orvi::test
