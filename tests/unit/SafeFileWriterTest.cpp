/*
 * Checks that ReplaceFileContent creates a file, replaces an existing one whole, and throws when
 * the folder is missing instead of creating that folder.
 */
#include <gtest/gtest.h>

#include "base/Types.h"
#include "platform/posix/SafeFileWriter.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

TEST(SafeFileWriter, ReplacesAndCreates) {
  test::TempDir Dir;
  ReplaceFileContent(Dir / "new.ini", "a");
  EXPECT_EQ(test::ReadFile(Dir / "new.ini"), "a");
  ReplaceFileContent(Dir / "new.ini", "bb");
  EXPECT_EQ(test::ReadFile(Dir / "new.ini"), "bb");
  EXPECT_THROW(ReplaceFileContent(Dir / "missing/x.ini", "c"), Exception);
}

}  // namespace
}  // namespace orvi
