/*
 * Converts a UTF-8 name to UTF-16 and adds the extended prefix only to full names that need no
 * resolving.
 */
#include "platform/win32/FileApiName.h"

#include "platform/win32/WideText.h"

namespace orvi {
namespace {

bool IsDriveAbsolute(const std::wstring& Name) {
  return Name.size() >= 3 &&
         ((Name[0] >= L'A' && Name[0] <= L'Z') || (Name[0] >= L'a' && Name[0] <= L'z')) &&
         Name[1] == L':' && Name[2] == L'\\';
}

bool IsUnc(const std::wstring& Name) {
  return Name.size() > 2 && Name[0] == L'\\' && Name[1] == L'\\' && Name[2] != L'?' &&
         Name[2] != L'.';
}

// Steps the plain form resolves and the extended one takes literally.
bool NeedsResolving(const std::wstring& Name) {
  if (Name.find(L'/') != std::wstring::npos) return true;
  // The search starts at 2 so that the leading pair of a UNC name does not count.
  if (Name.size() > 2 && Name.find(L"\\\\", 2) != std::wstring::npos) return true;
  const std::wstring Padded = Name + L'\\';
  return Padded.find(L"\\.\\") != std::wstring::npos ||
         Padded.find(L"\\..\\") != std::wstring::npos;
}

}  // namespace

std::wstring FileApiName(const std::string& Name) {
  const std::wstring Wide = Utf8ToWide(Name);
  if (NeedsResolving(Wide)) return Wide;
  if (IsDriveAbsolute(Wide)) return L"\\\\?\\" + Wide;
  if (IsUnc(Wide)) return L"\\\\?\\UNC\\" + Wide.substr(2);
  return Wide;
}

}  // namespace orvi
