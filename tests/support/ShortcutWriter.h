#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvi::test {

// Which strings a shortcut spells its path in: Windows writes both, older writers ANSI alone.
// The ANSI strings keep ASCII and put '?' for anything else.
enum class TPathStrings { AnsiAndUnicode, AnsiOnly };

// The bytes of a minimal shell link whose link info names TargetPath (UTF-8) as its local path,
// written as Windows writes it: header, link info with ANSI and Unicode paths, terminal block.
std::string MakeShortcut(const std::string& TargetPath,
                         TPathStrings Strings = TPathStrings::AnsiAndUnicode);
// A shell link whose link info names a network share, e.g. "\\\\server\\share", and the path
// Suffix below it.
std::string MakeNetworkShortcut(const std::string& NetName, const std::string& Suffix,
                                TPathStrings Strings);
// A shell link whose only target is its environment variable block. The block's fields hold 260
// characters; a longer TargetPath is cut, and one that long is stored without a terminator.
std::string MakeEnvironmentShortcut(const std::string& TargetPath, TPathStrings Strings);

// Shell items for a link target ID list, each with its size in front.
using TClassId = std::array<uint8_t, 16>;
extern const TClassId MyComputer;
// A root folder item (type 0x1F) naming a shell folder by its class id, e.g. My Computer.
std::string RootFolderItem(const TClassId& ClassId);
// An item of the volume class (types 0x20 to 0x2F) with Name where a drive keeps its name.
std::string VolumeItem(uint8_t Type, const std::string& Name);
// A drive as Windows writes it under My Computer (type 0x2F), e.g. "C:\\".
std::string DriveItem(const std::string& Drive);
// An item of the volume class that carries a class id in place of a name, as Windows writes a
// known folder such as Documents under My Computer (type 0x2E).
std::string KnownFolderItem(const TClassId& ClassId);
// A file entry item whose short name is ASCII and whose long name (UTF-8) is in its extension
// block.
std::string FileEntryItem(const std::string& LongName);

// The bytes of a shell link whose only target is the ID list made of Items.
std::string MakeIdListShortcut(const std::vector<std::string>& Items);

}  // namespace orvi::test
