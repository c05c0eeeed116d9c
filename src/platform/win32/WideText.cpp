/*
 * Converts text between UTF-8 and UTF-16 a code point at a time. Towards UTF-16, a strict decoder
 * takes one code point off the bytes, and those from U+10000 up are split into a surrogate pair;
 * the way back joins pairs before encoding them. A surrogate without its partner goes through as a
 * code point of its own, while malformed UTF-8 turns into U+FFFD, so only the latter loses its
 * bytes.
 */
#include "platform/win32/WideText.h"

#include <cstdint>

#include "base/TextCodec.h"

namespace orvi {
namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsContinuation(uint8_t Byte) { return (Byte & 0xC0) == 0x80; }

// One code point from Text at Pos, moving Pos past it; a malformed sequence is U+FFFD and
// consumes one byte. Encoded surrogates are kept: they stand for unpaired ones in a name.
char32_t NextCodePoint(std::string_view Text, size_t& Pos) {
  // Pos must lie inside Text; the caller's loop condition sees to that.
  const auto Lead = static_cast<uint8_t>(Text[Pos]);
  int Length = 0;
  char32_t Point = 0;
  if (Lead < 0x80) {
    ++Pos;
    return Lead;
  } else if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
    Point = Lead & 0x1F;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    Point = Lead & 0x0F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    Point = Lead & 0x07;
  } else {
    // Stray continuation bytes end here, as do C0, C1 and F5 upwards, which can start no valid
    // sequence.
    ++Pos;
    return Replacement;
  }
  if (Text.size() - Pos < static_cast<size_t>(Length)) {
    ++Pos;
    return Replacement;
  }
  for (int I = 1; I < Length; ++I) {
    const auto Byte = static_cast<uint8_t>(Text[Pos + I]);
    if (!IsContinuation(Byte)) {
      ++Pos;
      return Replacement;
    }
    Point = (Point << 6) | (Byte & 0x3F);
  }
  // Indexed by Length, this refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 that
  // three bytes must reach.
  constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (Point < Smallest[Length] || Point > 0x10FFFF) {
    ++Pos;
    return Replacement;
  }
  Pos += static_cast<size_t>(Length);
  return Point;
}

bool IsHighSurrogate(char32_t Unit) { return Unit >= 0xD800 && Unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t Unit) { return Unit >= 0xDC00 && Unit <= 0xDFFF; }

}  // namespace

std::wstring Utf8ToWide(std::string_view Text) {
  std::wstring Wide;
  Wide.reserve(Text.size());
  size_t Pos = 0;
  while (Pos < Text.size()) {
    const char32_t Point = NextCodePoint(Text, Pos);
    if (Point >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give D83D and its low ten, 0x200,
      // give DE00.
      Wide += static_cast<wchar_t>(0xD800 + ((Point - 0x10000) >> 10));
      Wide += static_cast<wchar_t>(0xDC00 + ((Point - 0x10000) & 0x3FF));
    } else {
      Wide += static_cast<wchar_t>(Point);
    }
  }
  return Wide;
}

std::string WideToUtf8(std::wstring_view Text) {
  std::string Out;
  Out.reserve(Text.size() * 3);
  for (size_t I = 0; I < Text.size(); ++I) {
    const auto Unit = static_cast<char32_t>(static_cast<uint16_t>(Text[I]));
    if (IsHighSurrogate(Unit) && I + 1 < Text.size()) {
      const auto Next = static_cast<char32_t>(static_cast<uint16_t>(Text[I + 1]));
      if (IsLowSurrogate(Next)) {
        AppendUtf8(Out, 0x10000 + ((Unit - 0xD800) << 10) + (Next - 0xDC00));
        // The low half is already written with its high half, so it must not be encoded again.
        ++I;
        continue;
      }
    }
    AppendUtf8(Out, Unit);
  }
  return Out;
}

}  // namespace orvi
