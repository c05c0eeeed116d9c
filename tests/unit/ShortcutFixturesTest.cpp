#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/ShortcutReader.h"
#include "support/TempDir.h"
#include "viewer/Types.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;

struct TFixture {
  std::string File;
  std::string LocalPath;
  std::string NetworkPath;
  bool HasLinkInfo = false;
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
    Rows.push_back({F[0], F[1], F[2], F[4] == "yes", F[7]});
  }
  return Rows;
}

std::string Outcome(const fs::path& File) {
  try {
    return ReadShortcutFile(File.string());
  } catch (const Exception& Failure) {
    return std::string("failure: ") + Failure.what();
  }
}

bool Contains(const std::string& Text, const char* Part) {
  return Text.find(Part) != std::string::npos;
}

// The path that the ID list spells out, as the notes give it: "ID list resolves to X; ...".
std::string IdListNote(const std::string& Notes) {
  const std::string Marker = "ID list resolves to ";
  const size_t At = Notes.find(Marker);
  if (At == std::string::npos) return {};
  const size_t Start = At + Marker.size();
  return Notes.substr(Start, Notes.find(';', Start) - Start);
}

// What our reader must give for a row, or nothing where the table cannot say. The table's
// reader ignores ForceNoLinkInfo, which Windows honours, and mangles surrogate pairs.
std::optional<std::string> ExpectedOutcome(const TFixture& Row) {
  if (Row.File.rfind("bad-", 0) == 0) return std::string("failure: ") + ShortcutUnreadable;
  if (Contains(Row.Notes, "ForceNoLinkInfo") || Contains(Row.Notes, "surrogate")) return {};
  if (!Row.NetworkPath.empty()) return Row.NetworkPath;
  if (!Row.LocalPath.empty()) return Row.LocalPath;
  const std::string IdPath = IdListNote(Row.Notes);
  if (!Row.HasLinkInfo && IdPath.size() > 3) return IdPath;
  return {};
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
  for (const TFixture& Row : ReadExpected(Folder)) {
    const std::string Got = Outcome(Folder / Row.File);
    if (const auto Expected = ExpectedOutcome(Row)) {
      EXPECT_EQ(Got, *Expected) << Row.File;
      ++Compared;
    }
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
