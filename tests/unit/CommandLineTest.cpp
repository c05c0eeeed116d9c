#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "app/CommandLine.h"

namespace orvi {
namespace {

using enum TCommandLine::TAction;

// The files of the current folder in these tables.
bool IsFile(const std::string& Name) {
  static const std::set<std::string> Files = {"a.jpg", "-dash.jpg", "--help"};
  return Files.count(Name) > 0;
}

TEST(CommandLine, OptionsAndThePicture) {
  struct Case {
    TStringList Args;
    TCommandLine::TAction Action;
    std::optional<std::string> Picture;
  };
  for (const Case& C : {
           Case{{}, Open, std::nullopt},
           Case{{"a.jpg"}, Open, "a.jpg"},
           // Named, if by nothing: the viewer says it cannot open it.
           Case{{""}, Open, ""},
           Case{{"missing.jpg"}, Open, "missing.jpg"},
           Case{{"a.jpg", "b.jpg"}, Open, "a.jpg"},
           // Options come before the picture: what follows it is not looked at.
           Case{{"a.jpg", "--help"}, Open, "a.jpg"},
           Case{{"a.jpg", "-x"}, Open, "a.jpg"},
           // The option, even beside a file of that name.
           Case{{"--help"}, Help, std::nullopt},
           Case{{"--version"}, Version, std::nullopt},
           Case{{"--version", "--help"}, Version, std::nullopt},
           Case{{"--help", "a.jpg"}, Help, std::nullopt},
           Case{{"--help", "-x"}, Help, std::nullopt},
           // A file whose name begins with '-' is opened as before options were read.
           Case{{"-dash.jpg"}, Open, "-dash.jpg"},
           Case{{"./-dash.jpg"}, Open, "./-dash.jpg"},
           Case{{"--", "-dash.jpg"}, Open, "-dash.jpg"},
           Case{{"--", "-missing.jpg"}, Open, "-missing.jpg"},
           Case{{"--", "--help"}, Open, "--help"},
           Case{{"--", "--"}, Open, "--"},
           Case{{"--"}, Open, std::nullopt},
           Case{{"--", "a.jpg", "-x"}, Open, "a.jpg"},
       }) {
    const TCommandLine Got = ReadCommandLine(C.Args, IsFile);
    EXPECT_EQ(Got.Action, C.Action) << testing::PrintToString(C.Args);
    EXPECT_EQ(Got.Picture, C.Picture) << testing::PrintToString(C.Args);
  }
}

TEST(CommandLine, UnknownOptionIsRefusedInOneLine) {
  struct Case {
    TStringList Args;
    const char* Shown;  // the argument as the report quotes it
  };
  for (const Case& C : {
           Case{{"-x", "--help"}, "-x"},
           Case{{"--verbose"}, "--verbose"},
           Case{{"-h"}, "-h"},
           Case{{"--help=all"}, "--help=all"},
           Case{{"-"}, "-"},
           Case{{"-missing.jpg", "a.jpg"}, "-missing.jpg"},
           Case{{"-a\nb\tc\x7f\r"}, "-a?b?c??"},
       }) {
    const TCommandLine Got = ReadCommandLine(C.Args, IsFile);
    EXPECT_EQ(Got.Action, Refuse) << C.Shown;
    EXPECT_EQ(Got.Error, std::string("orvi: unknown option \"") + C.Shown + "\"; see orvi --help");
  }
}

}  // namespace
}  // namespace orvi
