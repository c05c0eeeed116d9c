#include "support/ShortcutWriter.h"

#include <algorithm>
#include <cstdint>

#include "base/TextCodec.h"

namespace orvi::test {
namespace {

constexpr uint32_t HasLinkTargetIdList = 0x1;
constexpr uint32_t HasLinkInfo = 0x2;
constexpr uint32_t IsUnicode = 0x80;

void PutU16(std::string& Out, uint32_t V) {
  Out += static_cast<char>(V & 0xFF);
  Out += static_cast<char>((V >> 8) & 0xFF);
}

void PutU32(std::string& Out, uint32_t V) {
  PutU16(Out, V & 0xFFFF);
  PutU16(Out, V >> 16);
}

bool IsAscii(char C) { return static_cast<unsigned char>(C) < 0x80; }

std::string AsciiOnly(std::string Text) {
  for (char& C : Text) C = IsAscii(C) ? C : '?';
  return Text;
}

// Pieces joined with one allocation: the tests write shortcuts with targets of megabytes, and
// every needless copy of those shows in the tests' time.
std::string Joined(std::initializer_list<std::string_view> Pieces) {
  size_t Size = 0;
  for (std::string_view Piece : Pieces) Size += Piece.size();
  std::string Out;
  Out.reserve(Size);
  for (std::string_view Piece : Pieces) Out += Piece;
  return Out;
}

std::string AnsiZ(const std::string& Text) {
  std::string Out(Text.size() + 1, '\0');
  std::transform(Text.begin(), Text.end(), Out.begin(),
                 [](char C) { return IsAscii(C) ? C : '?'; });
  return Out;
}

// ASCII is widened directly, for the same reason: the general conversion takes seconds over
// megabytes.
std::string UnicodeZ(const std::string& Text) {
  if (!std::all_of(Text.begin(), Text.end(), IsAscii)) {
    return Utf8ToUtf16Le(Text) + std::string(2, '\0');
  }
  std::string Out(2 * Text.size() + 2, '\0');
  for (size_t I = 0; I < Text.size(); ++I) Out[2 * I] = Text[I];
  return Out;
}

std::string U32(uint32_t V) {
  std::string Out;
  PutU32(Out, V);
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

// A piece of a structure placed after its header, its offset written into header field Field.
struct TPart {
  size_t Field;
  std::string_view Bytes;
};

// A header of 32-bit fields, the first being the size of the whole, followed by Parts in order,
// as link info and its network part are laid out.
std::string WithParts(std::vector<uint32_t> Fields, std::initializer_list<TPart> Parts) {
  auto At = static_cast<uint32_t>(4 * Fields.size());
  for (const TPart& Part : Parts) {
    Fields[Part.Field] = At;
    At += static_cast<uint32_t>(Part.Bytes.size());
  }
  Fields[0] = At;
  std::string Out;
  Out.reserve(At);
  for (uint32_t V : Fields) PutU32(Out, V);
  for (const TPart& Part : Parts) Out += Part.Bytes;
  return Out;
}

std::string VolumeId() {
  std::string Volume;
  PutU32(Volume, 0x11);
  PutU32(Volume, 3);
  PutU32(Volume, 0x12345678);
  PutU32(Volume, 0x10);
  return Volume + '\0';
}

// Link info naming a local path: size, header size, flags (volume id and local base path), then
// the offsets of the volume id, base path, network part, suffix and the Unicode base and suffix.
std::string LocalLinkInfo(const std::string& TargetPath, TPathStrings Strings) {
  if (Strings == TPathStrings::AnsiOnly) {
    return WithParts({0, 0x1C, 1, 0, 0, 0, 0},
                     {{3, VolumeId()}, {4, AnsiZ(TargetPath)}, {6, AnsiZ("")}});
  }
  return WithParts({0, 0x24, 1, 0, 0, 0, 0, 0, 0}, {{3, VolumeId()},
                                                    {4, AnsiZ(TargetPath)},
                                                    {6, AnsiZ("")},
                                                    {7, UnicodeZ(TargetPath)},
                                                    {8, UnicodeZ("")}});
}

// The network part of link info: size, flags, net name offset, device name offset, provider
// type, then with Unicode the offsets of the Unicode net and device names.
std::string NetworkLink(const std::string& NetName, TPathStrings Strings) {
  if (Strings == TPathStrings::AnsiOnly) return WithParts({0, 0, 0, 0, 0}, {{2, AnsiZ(NetName)}});
  return WithParts({0, 0, 0, 0, 0, 0, 0}, {{2, AnsiZ(NetName)}, {5, UnicodeZ(NetName)}});
}

std::string NetworkLinkInfo(const std::string& NetName, const std::string& Suffix,
                            TPathStrings Strings) {
  const std::string Network = NetworkLink(NetName, Strings);
  if (Strings == TPathStrings::AnsiOnly) {
    return WithParts({0, 0x1C, 2, 0, 0, 0, 0}, {{5, Network}, {6, AnsiZ(Suffix)}});
  }
  return WithParts({0, 0x24, 2, 0, 0, 0, 0, 0, 0},
                   {{5, Network}, {6, AnsiZ(Suffix)}, {8, UnicodeZ(Suffix)}});
}

// The text in a fixed field of Size bytes, cut or padded with NULs.
std::string Field(std::string Bytes, size_t Size) {
  Bytes.resize(Size, '\0');
  return Bytes;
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
  std::string List;
  for (const std::string& Item : Items) List += Item;
  List += std::string(2, '\0');
  std::string Link = Header(HasLinkTargetIdList | IsUnicode);
  PutU16(Link, static_cast<uint32_t>(List.size()));
  Link += List;
  PutU32(Link, 0);
  return Link;
}

std::string MakeShortcut(const std::string& TargetPath, TPathStrings Strings) {
  return Joined({Header(HasLinkInfo | IsUnicode), LocalLinkInfo(TargetPath, Strings), U32(0)});
}

std::string MakeNetworkShortcut(const std::string& NetName, const std::string& Suffix,
                                TPathStrings Strings) {
  return Joined(
      {Header(HasLinkInfo | IsUnicode), NetworkLinkInfo(NetName, Suffix, Strings), U32(0)});
}

std::string MakeEnvironmentShortcut(const std::string& TargetPath, TPathStrings Strings) {
  constexpr uint32_t HasExpString = 0x200;
  std::string Link = Header(IsUnicode | HasExpString);
  PutU32(Link, 0x314);
  PutU32(Link, 0xA0000001);
  Link += Field(AsciiOnly(TargetPath), 260);
  Link += Field(Strings == TPathStrings::AnsiOnly ? "" : Utf8ToUtf16Le(TargetPath), 520);
  PutU32(Link, 0);
  return Link;
}

}  // namespace orvi::test
