/*
 * Checks text conversion between UTF-8, little-endian UTF-16 and code page 1252, damaged input
 * included.
 */
#include <gtest/gtest.h>

#include "base/TextCodec.h"

namespace orvi {
namespace {

TEST(TextCodec, Utf16RoundTripAndBrokenSurrogates) {
  for (const std::string Text : {"", "a/b.jpg", "Süßspeisen", "播放器.exe", "😀.png"}) {
    EXPECT_EQ(Utf16LeToUtf8(Utf8ToUtf16Le(Text)), Text);
  }
  // An unpaired surrogate becomes U+FFFD and its neighbours survive; an odd last byte is dropped.
  EXPECT_EQ(Utf16LeToUtf8(std::string("\x00\xD8.\x00", 4)), "\xEF\xBF\xBD.");
  EXPECT_EQ(Utf16LeToUtf8(std::string("A\x00\x00\xDC", 4)), "A\xEF\xBF\xBD");
  EXPECT_EQ(Utf16LeToUtf8(std::string("A\x00\x42", 3)), "A");
}

TEST(TextCodec, Cp1252) {
  EXPECT_EQ(Cp1252ToUtf8("abc"), "abc");
  EXPECT_EQ(Cp1252ToUtf8("\x80\xE9\xFC"), "€éü");
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xC2\x81");
}

}  // namespace
}  // namespace orvi
