#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "app/CommandLine.h"
#include "base/FileUri.h"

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

// What file managers and browsers hand over: a file: URI stands for its file, percent-decoded;
// anything else, a URI that names no file here among it, is the picture's name as given.
TEST(CommandLine, FileUriNamesItsFile) {
  struct Case {
    const char* Given;
    const char* Picture;
  };
  for (const Case& C : {
           Case{"file:///home/u/a.jpg", "/home/u/a.jpg"},
           Case{"file://localhost/home/u/a.jpg", "/home/u/a.jpg"},
           Case{"FILE://LocalHost/a.jpg", "/a.jpg"},
           Case{"file:/home/u/a.jpg", "/home/u/a.jpg"},
           Case{"file:///home/u/%C3%A4%20b%e6%97%a5.jpg", "/home/u/\xc3\xa4 b\xe6\x97\xa5.jpg"},
           Case{"file:///tmp/a%25b+c.jpg", "/tmp/a%b+c.jpg"},
           Case{"file:///C:/x.jpg", "/C:/x.jpg"},
           Case{"file:///tmp/", "/tmp/"},
           // No file of this machine, or no name that can be trusted to be one: as given.
           Case{"file://otherhost/a.jpg", "file://otherhost/a.jpg"},
           Case{"file:///a%2Fb.jpg", "file:///a%2Fb.jpg"},
           Case{"file:///a%2fb.jpg", "file:///a%2fb.jpg"},
           Case{"file:///a%00.jpg", "file:///a%00.jpg"},
           Case{"file:///a%zz.jpg", "file:///a%zz.jpg"},
           Case{"file:///a%4.jpg", "file:///a%4.jpg"},
           Case{"file:///a.jpg%", "file:///a.jpg%"},
           Case{"file:///a.jpg?size=2", "file:///a.jpg?size=2"},
           Case{"file:///a.jpg#top", "file:///a.jpg#top"},
           Case{"file:a.jpg", "file:a.jpg"},
           Case{"file://", "file://"},
           Case{"file://localhost", "file://localhost"},
           Case{"http://example.org/a.jpg", "http://example.org/a.jpg"},
           Case{"smb://server/share/a%20b.jpg", "smb://server/share/a%20b.jpg"},
           // File names, whatever colons they hold.
           Case{"a:b.jpg", "a:b.jpg"},
           Case{"http:a.jpg", "http:a.jpg"},
           Case{"./file:///a.jpg", "./file:///a.jpg"},
       }) {
    EXPECT_EQ(ReadCommandLine({C.Given}, IsFile).Picture, C.Picture) << C.Given;
    EXPECT_EQ(ReadCommandLine({"--", C.Given}, IsFile).Picture, C.Picture) << C.Given;
  }
}

// A URI is a scheme (a letter, then letters, digits, '+', '-' or '.'; two characters at least,
// so that a drive letter is none) and "://", or the file: scheme; anything else is a file name.
TEST(CommandLine, WhatCountsAsAUri) {
  struct Case {
    const char* Name;
    bool Uri;
  };
  for (const Case& C : {
           Case{"http://example.org/a.jpg", true},
           Case{"smb://server/a.jpg", true},
           Case{"x-my.app+1://a", true},
           Case{"file:a.jpg", true},
           Case{"File:/a.jpg", true},
           Case{"a:b.jpg", false},
           Case{"ab:/x.jpg", false},
           Case{"C:/x.jpg", false},
           Case{"C://x.jpg", false},
           Case{"C:\\x.jpg", false},
           Case{"1a://x", false},
           Case{"a b://x", false},
           Case{"://x", false},
           Case{"/home/u/http://x", false},
           Case{"filer:/x", false},
           Case{"", false},
       }) {
    EXPECT_EQ(IsUri(C.Name), C.Uri) << C.Name;
  }
}

// The Windows build: a drive's path loses the slash before it, and the separators are Windows'.
TEST(CommandLine, FileUriOnWindows) {
  struct Case {
    const char* Given;
    std::optional<std::string> File;
  };
  for (const Case& C : {
           Case{"file:///C:/Pics/a.jpg", "C:\\Pics\\a.jpg"},
           Case{"file://localhost/d:/%E6%97%A5%20x.jpg", "d:\\\xe6\x97\xa5 x.jpg"},
           Case{"file:/C:/a.jpg", "C:\\a.jpg"},
           Case{"file:///Pics/a.jpg", "\\Pics\\a.jpg"},
           Case{"file:///C:/a%5Cb.jpg", std::nullopt},
           Case{"file:///C:/a%5cb.jpg", std::nullopt},
           Case{"file://server/share/a.jpg", std::nullopt},
           Case{"http://example.org/a.jpg", std::nullopt},
           Case{"C:\\a.jpg", std::nullopt},
       }) {
    EXPECT_EQ(FileOfUri(C.Given, TPathStyle::Windows), C.File) << C.Given;
  }
  EXPECT_EQ(FileOfUri("file:///a%5Cb.jpg", TPathStyle::Posix), "/a\\b.jpg");
}

}  // namespace
}  // namespace orvi
