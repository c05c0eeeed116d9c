#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "base/Types.h"
#include "platform/ShellLink.h"
#include "platform/posix/PosixSystem.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;

struct TFixture {
  std::string File;
  std::string LocalPath;
  std::string NetworkPath;
  bool HasLinkInfo = false;
  bool HasIdList = false;
  bool ReferenceFailed = false;
  std::string Notes;
};

std::vector<std::string> SplitTabs(const std::string& Line) {
  std::vector<std::string> Fields;
  std::stringstream In(Line);
  std::string Field;
  while (std::getline(In, Field, '\t')) Fields.push_back(Field);
  Fields.resize(8);
  return Fields;
}

std::vector<TFixture> ReadExpected(const fs::path& Folder) {
  std::ifstream In(Folder / "EXPECTED.tsv");
  std::vector<TFixture> Rows;
  std::string Line;
  std::getline(In, Line);
  while (std::getline(In, Line)) {
    const auto F = SplitTabs(Line);
    Rows.push_back({F[0], F[1], F[2], F[4] == "yes", F[5] == "yes", F[6] == "1", F[7]});
  }
  return Rows;
}

std::string Outcome(const fs::path& File) {
  try {
    return TPosixShortcutResolver().ReadShortcutFile(File.string());
  } catch (const Exception& Failure) {
    return std::string("failure: ") + Failure.what();
  }
}

bool Contains(const std::string& Text, const char* Part) {
  return Text.find(Part) != std::string::npos;
}

// The text a note gives after Marker, up to the next ';', as in "ID list resolves to X; ...".
std::optional<std::string> NoteAfter(const std::string& Notes, const std::string& Marker) {
  const size_t At = Notes.find(Marker);
  if (At == std::string::npos) return {};
  const size_t Start = At + Marker.size();
  return Notes.substr(Start, Notes.find(';', Start) - Start);
}

// The table spells a drive on its own as "D:"; the folder it names is the drive's root.
std::string DriveRoot(const std::string& Path) {
  return Path.size() == 2 && Path[1] == ':' ? Path + '\\' : Path;
}

const std::string WithoutPath = std::string("failure: ") + ShortcutWithoutPath;

// What our reader must give for a row, or why the row cannot be judged.
struct TVerdict {
  std::optional<std::string> Expected;
  const char* Excluded = nullptr;
};

// Where the link info gives no target, or is to be ignored, the ID list decides, then the
// environment block.
TVerdict WithoutLinkInfo(const TFixture& Row) {
  if (const auto IdPath = NoteAfter(Row.Notes, "ID list resolves to ")) return {DriveRoot(*IdPath)};
  // The notes leave out an ID list that spells the link info's own path, so where that path is
  // to be ignored, silence about the ID list does not mean it has none.
  const bool LinkInfoHasPath = !Row.LocalPath.empty() || !Row.NetworkPath.empty();
  if (Row.HasIdList && LinkInfoHasPath && !Contains(Row.Notes, "ID list")) {
    return {{}, "ID list left unsaid beside an ignored link info path"};
  }
  if (const auto EnvPath = NoteAfter(Row.Notes, "env block target ")) return {*EnvPath};
  return {WithoutPath};
}

// The table's reader ignores ForceNoLinkInfo, which Windows and our reader honour, so for such
// rows the link info columns are not the target.
TVerdict Judge(const TFixture& Row) {
  // A file the table's reader could not take apart is no well-formed shell link.
  if (Row.File.rfind("bad-", 0) == 0 || Row.ReferenceFailed) {
    return {std::string("failure: ") + ShortcutUnreadable};
  }
  // The table's reader decodes UTF-16 surrogates wrongly and puts U+FFFD where it gives up.
  if (Contains(Row.Notes, "surrogate") || Contains(Row.LocalPath, "\uFFFD") ||
      Contains(Row.NetworkPath, "\uFFFD")) {
    return {{}, "the table mis-decodes UTF-16 surrogates"};
  }
  const bool LinkInfoCounts = Row.HasLinkInfo && !Contains(Row.Notes, "ForceNoLinkInfo");
  if (LinkInfoCounts && !Row.NetworkPath.empty()) return {Row.NetworkPath};
  if (LinkInfoCounts && !Row.LocalPath.empty()) return {Row.LocalPath};
  return WithoutLinkInfo(Row);
}

class ShortcutFixtures : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Folder / "EXPECTED.tsv")) GTEST_SKIP() << "no shortcut fixtures at " << Folder;
  }
  const fs::path Folder = ORVI_LNK_FIXTURES;
};

TEST_F(ShortcutFixtures, ReaderAgreesWithTheReferenceTable) {
  int Compared = 0;
  std::map<std::string, int> Excluded;
  for (const TFixture& Row : ReadExpected(Folder)) {
    // Every file is read, judged or not, so that none can crash the reader.
    const std::string Got = Outcome(Folder / Row.File);
    const TVerdict Verdict = Judge(Row);
    if (!Verdict.Expected) {
      ++Excluded[Verdict.Excluded];
      continue;
    }
    EXPECT_EQ(Got, *Verdict.Expected) << Row.File;
    ++Compared;
  }
  std::printf("[ fixtures ] %d rows judged\n", Compared);
  for (const auto& [Reason, Count] : Excluded) {
    std::printf("[ fixtures ] %d rows excluded: %s\n", Count, Reason.c_str());
  }
  EXPECT_GT(Compared, 400) << "EXPECTED.tsv was not read";
}

TEST_F(ShortcutFixtures, EveryPrefixOfARealShortcutFailsCleanly) {
  std::ifstream In(Folder / "w10-01-file-explorer.lnk", std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (Bytes.empty()) GTEST_SKIP() << "the sample shortcut is absent";
  for (size_t Length = 0; Length < Bytes.size(); ++Length) {
    try {
      ReadShortcutTarget(std::string_view(Bytes).substr(0, Length));
    } catch (const Exception&) {
    }
  }
}

}  // namespace
}  // namespace orvi
