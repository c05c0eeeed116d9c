#include "support/ShortcutWriter.h"

#include <cstdint>

#include "platform/TextCodec.h"

namespace orvi::test {
namespace {

void PutU16(std::string& Out, uint32_t V) {
  Out += static_cast<char>(V & 0xFF);
  Out += static_cast<char>((V >> 8) & 0xFF);
}

void PutU32(std::string& Out, uint32_t V) {
  PutU16(Out, V & 0xFFFF);
  PutU16(Out, V >> 16);
}

std::string AsciiOnly(const std::string& Text) {
  std::string Out;
  for (char C : Text) Out += (static_cast<unsigned char>(C) < 0x80) ? C : '?';
  return Out;
}

std::string Header(uint32_t Flags) {
  std::string H;
  PutU32(H, 0x4C);
  const unsigned char Clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  H.append(reinterpret_cast<const char*>(Clsid), sizeof Clsid);
  PutU32(H, Flags);
  H.append(0x4C - H.size(), '\0');
  return H;
}

std::string LinkInfo(const std::string& TargetPath) {
  std::string Volume;
  PutU32(Volume, 0x11);
  PutU32(Volume, 3);
  PutU32(Volume, 0x12345678);
  PutU32(Volume, 0x10);
  Volume += '\0';
  const std::string Ansi = AsciiOnly(TargetPath) + '\0';
  const std::string Unicode = Utf8ToUtf16Le(TargetPath) + std::string(2, '\0');
  const uint32_t VolumeAt = 0x24;
  const auto BaseAt = static_cast<uint32_t>(VolumeAt + Volume.size());
  const auto SuffixAt = static_cast<uint32_t>(BaseAt + Ansi.size());
  const uint32_t UnicodeBaseAt = SuffixAt + 1;
  const auto UnicodeSuffixAt = static_cast<uint32_t>(UnicodeBaseAt + Unicode.size());
  const uint32_t Size = UnicodeSuffixAt + 2;
  std::string Info;
  for (uint32_t V :
       {Size, 0x24u, 1u, VolumeAt, BaseAt, 0u, SuffixAt, UnicodeBaseAt, UnicodeSuffixAt}) {
    PutU32(Info, V);
  }
  Info += Volume + Ansi + '\0' + Unicode + std::string(2, '\0');
  return Info;
}

}  // namespace

std::string MakeShortcut(const std::string& TargetPath) {
  constexpr uint32_t HasLinkInfo = 0x2;
  constexpr uint32_t IsUnicode = 0x80;
  std::string Link = Header(HasLinkInfo | IsUnicode) + LinkInfo(TargetPath);
  PutU32(Link, 0);
  return Link;
}

}  // namespace orvi::test
