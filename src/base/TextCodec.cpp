/*
 * Converts text held in byte strings between UTF-8, UTF-16 little-endian and Windows-1252, with
 * single code points as the step in between. Both conversions to UTF-8 work out one code point at
 * a time and append it through AppendUtf8; the opposite direction alternates NextUtf8 and
 * AppendUtf16 until the input ends. Malformed input never stops a conversion: a replacement
 * character goes out and reading continues. No state is kept between calls.
 */
#include "base/TextCodec.h"

#include <array>
#include <cstdint>

namespace orvi {
namespace {

constexpr char32_t Replacement = 0xFFFD;

// Low byte first. Above 0xFFFF a surrogate pair is written: 0x1F600 less 0x10000 is 0xF600, giving
// 0xD83D and 0xDE00.
void AppendUtf16(std::string& Out, char32_t C) {
  auto Unit = [&Out](uint32_t U) {
    Out += static_cast<char>(U & 0xFF);
    Out += static_cast<char>(U >> 8);
  };
  if (C >= 0x10000) {
    Unit(0xD800 + ((C - 0x10000) >> 10));
    Unit(0xDC00 + ((C - 0x10000) & 0x3FF));
  } else {
    Unit(C);
  }
}

// Code points of 0x80 .. 0x9F in Windows-1252.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at Pos, advancing it; Replacement for anything malformed.
char32_t NextUtf8(std::string_view Text, size_t& Pos) {
  // Pos must be inside Text. It moves at least one byte even on failure, which is what ends the
  // caller's loop.
  const auto Lead = static_cast<unsigned char>(Text[Pos++]);
  if (Lead < 0x80) return Lead;
  int Extra = 0;
  char32_t C = 0;
  if ((Lead & 0xE0) == 0xC0) {
    Extra = 1;
    C = Lead & 0x1F;
  } else if ((Lead & 0xF0) == 0xE0) {
    Extra = 2;
    C = Lead & 0x0F;
  } else if ((Lead & 0xF8) == 0xF0) {
    Extra = 3;
    C = Lead & 0x07;
  } else {
    return Replacement;
  }
  for (int I = 0; I < Extra; ++I) {
    // The byte that breaks a sequence is not consumed, so it is read next as a lead: E2 41 gives
    // U+FFFD, then "A".
    if (Pos >= Text.size() || (static_cast<unsigned char>(Text[Pos]) & 0xC0) != 0x80) {
      return Replacement;
    }
    C = (C << 6) | (static_cast<unsigned char>(Text[Pos++]) & 0x3F);
  }
  return C > 0x10FFFF ? Replacement : C;
}

}  // namespace

void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    // For example, 0x20AC becomes E2 82 AC.
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

std::string Utf16LeToUtf8(std::string_view Bytes) {
  std::string Out;
  // An odd last byte is left out.
  const size_t Units = Bytes.size() / 2;
  auto UnitAt = [&Bytes](size_t I) {
    return static_cast<uint32_t>(static_cast<unsigned char>(Bytes[2 * I])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(Bytes[2 * I + 1])) << 8);
  };
  for (size_t I = 0; I < Units; ++I) {
    const uint32_t U = UnitAt(I);
    if (U >= 0xD800 && U < 0xDC00 && I + 1 < Units && UnitAt(I + 1) >= 0xDC00 &&
        UnitAt(I + 1) < 0xE000) {
      AppendUtf8(Out, 0x10000 + ((U - 0xD800) << 10) + (UnitAt(I + 1) - 0xDC00));
      // The low surrogate is already used.
      ++I;
    } else if (U >= 0xD800 && U < 0xE000) {
      AppendUtf8(Out, Replacement);
    } else {
      AppendUtf8(Out, U);
    }
  }
  return Out;
}

std::string Cp1252ToUtf8(std::string_view Bytes) {
  std::string Out;
  for (char B : Bytes) {
    // Where char is signed, bytes from 0x80 up would otherwise be negative and miss the table's
    // range.
    const auto U = static_cast<unsigned char>(B);
    AppendUtf8(Out, (U >= 0x80 && U < 0xA0) ? Cp1252High[U - 0x80] : U);
  }
  return Out;
}

std::string Utf8ToUtf16Le(std::string_view Text) {
  std::string Out;
  size_t Pos = 0;
  while (Pos < Text.size()) AppendUtf16(Out, NextUtf8(Text, Pos));
  return Out;
}

}  // namespace orvi
