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

// Size field in front, as every shell item has it.
std::string SizedItem(const std::string& Body) {
  std::string Item;
  PutU16(Item, static_cast<uint32_t>(Body.size() + 2));
  return Item + Body;
}

std::string ClassIdBytes(const TClassId& ClassId) {
  return std::string(ClassId.begin(), ClassId.end());
}

// The extension block (0xBEEF0004, version 9) holding a file entry's long name.
std::string LongNameBlock(const std::string& LongName, uint32_t ItemOffset) {
  std::string Block;
  PutU16(Block, 9);
  PutU32(Block, 0xBEEF0004);
  Block.append(8, '\0');   // creation and access times
  PutU16(Block, 0x2E);     // identifier
  Block.append(18, '\0');  // file reference and unknowns of version 7
  PutU16(Block, 0);        // no localized name
  Block.append(8, '\0');   // unknowns of versions 8 and 9
  Block += Utf8ToUtf16Le(LongName) + std::string(2, '\0');
  PutU16(Block, ItemOffset);
  std::string Sized;
  PutU16(Sized, static_cast<uint32_t>(Block.size() + 2));
  return Sized + Block;
}

}  // namespace

const TClassId MyComputer = {0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                             0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};

std::string RootFolderItem(const TClassId& ClassId) {
  return SizedItem(std::string("\x1F\x50", 2) + ClassIdBytes(ClassId));
}

std::string VolumeItem(uint8_t Type, const std::string& Name) {
  std::string Padded = Name;
  Padded.resize(22, '\0');
  return SizedItem(static_cast<char>(Type) + Padded);
}

std::string DriveItem(const std::string& Drive) { return VolumeItem(0x2F, Drive); }

std::string KnownFolderItem(const TClassId& ClassId) {
  return SizedItem(std::string("\x2E\x80", 2) + ClassIdBytes(ClassId));
}

std::string FileEntryItem(const std::string& LongName) {
  std::string Body("\x32\0", 2);
  Body.append(10, '\0');  // file size, modification time, attributes
  Body += AsciiOnly(LongName) + '\0';
  if (Body.size() % 2) Body += '\0';
  return SizedItem(Body + LongNameBlock(LongName, static_cast<uint32_t>(Body.size() + 2)));
}

std::string MakeIdListShortcut(const std::vector<std::string>& Items) {
  constexpr uint32_t HasLinkTargetIdList = 0x1;
  constexpr uint32_t IsUnicode = 0x80;
  std::string List;
  for (const std::string& Item : Items) List += Item;
  List += std::string(2, '\0');
  std::string Link = Header(HasLinkTargetIdList | IsUnicode);
  PutU16(Link, static_cast<uint32_t>(List.size()));
  Link += List;
  PutU32(Link, 0);
  return Link;
}

std::string MakeShortcut(const std::string& TargetPath) {
  constexpr uint32_t HasLinkInfo = 0x2;
  constexpr uint32_t IsUnicode = 0x80;
  std::string Link = Header(HasLinkInfo | IsUnicode) + LinkInfo(TargetPath);
  PutU32(Link, 0);
  return Link;
}

}  // namespace orvi::test
