#include "platform/win32/FileApiName.h"

#include <algorithm>
#include <cwctype>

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

bool StartsWithText(const std::wstring& Name, const std::wstring& Start) {
  return Name.size() >= Start.size() &&
         std::equal(Start.begin(), Start.end(), Name.begin(),
                    [](wchar_t A, wchar_t B) { return std::towupper(A) == std::towupper(B); });
}

// The part after the last delimiter or drive colon, up to its first full stop or stream colon,
// without the blanks before that: what the system compares with its device names.
std::wstring DeviceCandidate(const std::wstring& Name) {
  const size_t Last = Name.find_last_of(L"\\/:");
  std::wstring Part = Last == std::wstring::npos ? Name : Name.substr(Last + 1);
  Part = Part.substr(0, Part.find_first_of(L".:"));
  Part.erase(Part.find_last_not_of(L' ') + 1);
  return Part;
}

bool IsDosDevice(const std::wstring& Part) {
  static const std::wstring Plain[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const std::wstring& Device : Plain) {
    if (Part.size() == Device.size() && StartsWithText(Part, Device)) return true;
  }
  if (Part.size() != 4 || !(StartsWithText(Part, L"COM") || StartsWithText(Part, L"LPT"))) {
    return false;
  }
  // COM0 to COM9 and the superscript digits one to three, as the system reads them.
  const wchar_t Digit = Part[3];
  return (Digit >= L'0' && Digit <= L'9') || Digit == L'\u00B9' || Digit == L'\u00B2' ||
         Digit == L'\u00B3';
}

}  // namespace

bool NamesDevice(const std::string& Name) {
  std::wstring Api = FileApiName(Name);
  std::replace(Api.begin(), Api.end(), L'/', L'\\');
  if (StartsWithText(Api, L"\\\\?\\") || StartsWithText(Api, L"\\??\\")) {
    const std::wstring Rest = Api.substr(4);
    return !IsDriveAbsolute(Rest) && !StartsWithText(Rest, L"UNC\\");
  }
  if (StartsWithText(Api, L"\\\\.\\")) return true;
  return IsDosDevice(DeviceCandidate(Api));
}

std::wstring FileApiName(const std::string& Name) {
  const std::wstring Wide = Utf8ToWide(Name);
  if (NeedsResolving(Wide)) return Wide;
  if (IsDriveAbsolute(Wide)) return L"\\\\?\\" + Wide;
  if (IsUnc(Wide)) return L"\\\\?\\UNC\\" + Wide.substr(2);
  return Wide;
}

}  // namespace orvi
