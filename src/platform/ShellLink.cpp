#include "platform/ShellLink.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base/TextCodec.h"
#include "base/Types.h"

namespace orvi {

const char* const ShortcutUnreadable = "IPFile.Load()に失敗！";
const char* const ShortcutWithoutPath = "ISLink.GetPath()に失敗！";

namespace {

// Windows hands a target out through IShellLinkW::GetPath into a buffer of MAX_PATH UTF-16 code
// units, its NUL included; what it gives, we give.
constexpr size_t MaxPathUnits = 259;
// Strings are read one unit beyond the cut, so that a surrogate pair across it is seen whole and
// dropped whole instead of being halved into a replacement character.
constexpr size_t ReadUnits = MaxPathUnits + 1;
constexpr uint32_t HeaderSize = 0x4C;
constexpr std::array<uint8_t, 16> ShellLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::array<uint8_t, 16> MyComputerClsid = {
    0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10, 0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};

enum LinkFlag : uint32_t {
  HasLinkTargetIdList = 0x1,
  HasLinkInfo = 0x2,
  HasName = 0x4,
  HasRelativePath = 0x8,
  HasWorkingDir = 0x10,
  HasArguments = 0x20,
  HasIconLocation = 0x40,
  IsUnicode = 0x80,
  ForceNoLinkInfo = 0x100,
};

constexpr uint32_t EnvironmentBlockSignature = 0xA0000001;
constexpr uint32_t EnvironmentBlockSize = 0x314;
constexpr uint32_t FileEntryExtensionSignature = 0xBEEF0004;
constexpr uint8_t KnownFolderItemType = 0x2E;

[[noreturn]] void Unreadable() { throw Exception(ShortcutUnreadable); }

// Bounds-checked little-endian reads over one region of the file.
class TBytes {
 public:
  explicit TBytes(std::string_view Data) : FData(Data) {}
  size_t Size() const { return FData.size(); }
  uint8_t U8(size_t At) const { return static_cast<uint8_t>(Slice(At, 1)[0]); }
  uint16_t U16(size_t At) const { return static_cast<uint16_t>(U8(At) | (U8(At + 1) << 8)); }
  uint32_t U32(size_t At) const {
    return static_cast<uint32_t>(U16(At)) | (static_cast<uint32_t>(U16(At + 2)) << 16);
  }
  std::string_view Slice(size_t At, size_t Length) const {
    if (At > FData.size() || Length > FData.size() - At) Unreadable();
    return FData.substr(At, Length);
  }
  bool Equals(size_t At, const std::array<uint8_t, 16>& Expected) const {
    const std::string_view Got = Slice(At, Expected.size());
    for (size_t I = 0; I < Expected.size(); ++I) {
      if (static_cast<uint8_t>(Got[I]) != Expected[I]) return false;
    }
    return true;
  }
  // A NUL-terminated 8-bit string at At, at most MaxChars long; without a terminator it runs to
  // the region's end. The bound keeps a string of megabytes from being walked to its end.
  std::string_view AnsiZ(size_t At, size_t MaxChars) const {
    const std::string_view Rest = Tail(At).substr(0, MaxChars);
    return Rest.substr(0, Rest.find('\0'));
  }
  // A NUL-terminated UTF-16 string at At, at most MaxUnits long, as raw bytes without the
  // terminator.
  std::string_view UnicodeZ(size_t At, size_t MaxUnits) const {
    const std::string_view Rest = Tail(At).substr(0, 2 * MaxUnits);
    size_t End = 0;
    while (End + 1 < Rest.size() && (Rest[End] != '\0' || Rest[End + 1] != '\0')) End += 2;
    return Rest.substr(0, End);
  }

 private:
  std::string_view Tail(size_t At) const {
    return Slice(At, FData.size() - std::min(At, FData.size()));
  }
  std::string_view FData;
};

struct TLinkParts {
  std::string_view IdList;
  std::string_view LinkInfo;
  std::string_view EnvironmentBlock;
};

// Walks every structure of the file so that a truncated or overrunning one is found.
TLinkParts SplitLink(const TBytes& File) {
  if (File.U32(0) != HeaderSize || !File.Equals(4, ShellLinkClsid)) Unreadable();
  const uint32_t Flags = File.U32(20);
  TLinkParts Parts;
  size_t Pos = HeaderSize;
  if (Flags & HasLinkTargetIdList) {
    const uint16_t Size = File.U16(Pos);
    Parts.IdList = File.Slice(Pos + 2, Size);
    Pos += 2 + Size;
  }
  if (Flags & HasLinkInfo) {
    const uint32_t Size = File.U32(Pos);
    if (Size < 4) Unreadable();
    Parts.LinkInfo = File.Slice(Pos, Size);
    Pos += Size;
  }
  const size_t CharSize = (Flags & IsUnicode) ? 2 : 1;
  for (uint32_t Flag : {HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation}) {
    if (!(Flags & Flag)) continue;
    const size_t Length = File.U16(Pos) * CharSize;
    File.Slice(Pos + 2, Length);
    Pos += 2 + Length;
  }
  while (Pos + 4 <= File.Size()) {
    const uint32_t BlockSize = File.U32(Pos);
    if (BlockSize < 4) break;
    if (BlockSize < 8) Unreadable();
    const std::string_view Block = File.Slice(Pos, BlockSize);
    if (File.U32(Pos + 4) == EnvironmentBlockSignature && BlockSize >= EnvironmentBlockSize) {
      Parts.EnvironmentBlock = Block;
    }
    Pos += BlockSize;
  }
  return Parts;
}

std::string StringAt(const TBytes& Region, uint32_t UnicodeOffset, uint32_t AnsiOffset) {
  if (UnicodeOffset != 0) return Utf16LeToUtf8(Region.UnicodeZ(UnicodeOffset, ReadUnits));
  if (AnsiOffset != 0) return Cp1252ToUtf8(Region.AnsiZ(AnsiOffset, ReadUnits));
  return {};
}

// The path cut as GetPath cuts it: at most MaxPathUnits UTF-16 code units, a surrogate pair kept
// or dropped whole. In UTF-8 a pair is one four-byte character; every other character is one
// unit, an unpaired surrogate too, having become U+FFFD.
std::string CutToMaxPath(std::string Path) {
  size_t Units = 0;
  for (size_t At = 0; At < Path.size(); ++At) {
    const auto Byte = static_cast<uint8_t>(Path[At]);
    if ((Byte & 0xC0) == 0x80) continue;
    Units += Byte >= 0xF0 ? 2 : 1;
    if (Units > MaxPathUnits) {
      Path.resize(At);
      break;
    }
  }
  return Path;
}

std::string NetworkPath(const TBytes& Info, uint32_t Offset, const std::string& Suffix) {
  const TBytes Link(Info.Slice(Offset, Info.Size() - std::min<size_t>(Offset, Info.Size())));
  const TBytes Relative(Link.Slice(0, Link.U32(0)));
  const uint32_t NetNameOffset = Relative.U32(8);
  const uint32_t UnicodeOffset = NetNameOffset > 0x14 ? Relative.U32(20) : 0;
  const std::string NetName = StringAt(Relative, UnicodeOffset, NetNameOffset);
  if (NetName.empty()) return {};
  return Suffix.empty() ? NetName : NetName + "\\" + Suffix;
}

// An offset into the link info must point past its header; 0 means the field is absent.
uint32_t FieldOffset(const TBytes& Info, size_t At, uint32_t HeaderSize) {
  const uint32_t Offset = Info.U32(At);
  if (Offset != 0 && Offset < HeaderSize) Unreadable();
  return Offset;
}

std::string LinkInfoPath(std::string_view LinkInfo) {
  const TBytes Info(LinkInfo);
  const uint32_t InfoHeaderSize = Info.U32(4);
  if (InfoHeaderSize < 0x1C) Unreadable();
  const uint32_t InfoFlags = Info.U32(8);
  const bool HasUnicode = InfoHeaderSize >= 0x24;
  const auto Field = [&](size_t At) { return FieldOffset(Info, At, InfoHeaderSize); };
  const std::string Suffix = StringAt(Info, HasUnicode ? Field(32) : 0, Field(24));
  if (InfoFlags & 0x2) {
    const uint32_t RelativeLinkAt = Field(20);
    if (RelativeLinkAt == 0) Unreadable();
    std::string Network = NetworkPath(Info, RelativeLinkAt, Suffix);
    if (!Network.empty()) return Network;
  }
  if (InfoFlags & 0x1) {
    const std::string Base = StringAt(Info, HasUnicode ? Field(28) : 0, Field(16));
    if (!Base.empty()) return Base + Suffix;
  }
  return {};
}

// The long name stored in a file entry's extension block, or its primary name.
std::string FileEntryName(const TBytes& Item) {
  const bool UnicodeName = Item.U8(2) & 0x04;
  constexpr size_t NameAt = 14;
  if (UnicodeName) return Utf16LeToUtf8(Item.UnicodeZ(NameAt, ReadUnits));
  // The extension block follows the whole primary name, so its end is looked for through the
  // item, whose size is 16-bit; only the part within the cut is kept.
  const std::string_view Primary = Item.AnsiZ(NameAt, Item.Size());
  size_t Extension = NameAt + Primary.size() + 1;
  Extension += Extension % 2;
  if (Extension + 8 <= Item.Size() && Item.U32(Extension + 4) == FileEntryExtensionSignature) {
    const uint16_t Version = Item.U16(Extension + 2);
    size_t LongNameAt = 18;
    if (Version >= 7) LongNameAt += 18;
    if (Version >= 3) LongNameAt += 2;
    if (Version >= 9) LongNameAt += 4;
    if (Version >= 8) LongNameAt += 4;
    const TBytes Block(Item.Slice(Extension, Item.U16(Extension)));
    if (LongNameAt < Block.Size()) return Utf16LeToUtf8(Block.UnicodeZ(LongNameAt, ReadUnits));
  }
  return Cp1252ToUtf8(Primary.substr(0, ReadUnits));
}

// "C:\" and the like: the name a drive item under My Computer holds.
bool IsDriveRoot(std::string_view Name) {
  if (Name.size() != 3 || Name.substr(1) != ":\\") return false;
  const char Letter = static_cast<char>(Name[0] | 0x20);
  return Letter >= 'a' && Letter <= 'z';
}

// The drive an item right under My Computer names, or empty. Known folders such as Documents or
// Pictures share the volume class but carry a class id where a drive keeps its name; they, and
// any other item that is not a drive, have no file-system path in the list.
std::string DriveName(const TBytes& Item) {
  const uint8_t Type = Item.U8(2);
  if ((Type & 0x70) != 0x20 || Type == KnownFolderItemType) return {};
  const std::string_view Name = Item.AnsiZ(3, ReadUnits);
  return IsDriveRoot(Name) ? std::string(Name) : std::string();
}

// The drive and file entries under My Computer, joined; empty for any other kind of list.
std::string IdListPath(std::string_view IdList) {
  const TBytes List(IdList);
  std::string Path;
  size_t Pos = 0;
  for (int Index = 0; Pos + 2 <= List.Size(); ++Index) {
    const uint16_t Size = List.U16(Pos);
    if (Size == 0) break;
    if (Size < 3) Unreadable();
    const TBytes Item(List.Slice(Pos, Size));
    const uint8_t Type = Item.U8(2);
    if (Index == 0) {
      if (Type != 0x1F || !Item.Equals(4, MyComputerClsid)) return {};
    } else if (Index == 1) {
      Path = DriveName(Item);
      if (Path.empty()) return {};
    } else {
      if ((Type & 0x70) != 0x30) return {};
      if (!Path.empty() && Path.back() != '\\') Path += '\\';
      Path += FileEntryName(Item);
    }
    Pos += Size;
  }
  return Path;
}

std::string EnvironmentPath(std::string_view Block) {
  const TBytes Env(Block);
  std::string Path = Utf16LeToUtf8(Env.Slice(268, 520));
  Path = Path.substr(0, Path.find('\0'));
  if (Path.empty()) Path = Cp1252ToUtf8(Env.AnsiZ(8, 260));
  return Path;
}

}  // namespace

std::string ReadShortcutTarget(std::string_view Bytes) {
  const TBytes File(Bytes);
  const TLinkParts Parts = SplitLink(File);
  const uint32_t Flags = File.U32(20);
  std::string Path;
  if (!Parts.LinkInfo.empty() && !(Flags & ForceNoLinkInfo)) Path = LinkInfoPath(Parts.LinkInfo);
  if (Path.empty() && !Parts.IdList.empty()) Path = IdListPath(Parts.IdList);
  if (Path.empty() && !Parts.EnvironmentBlock.empty())
    Path = EnvironmentPath(Parts.EnvironmentBlock);
  if (Path.empty()) throw Exception(ShortcutWithoutPath);
  return CutToMaxPath(std::move(Path));
}

}  // namespace orvi
