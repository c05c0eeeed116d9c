#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <exception>

#include "base/FileUri.h"
#include "platform/win32/ComPtr.h"
#include "platform/win32/ErrorBox.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32PictureHost.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Window.h"

namespace {

std::wstring FullPath(const std::wstring& Name) {
  const DWORD Length = GetFullPathNameW(Name.c_str(), 0, nullptr, nullptr);
  std::wstring Full(Length, L'\0');
  const DWORD Written = GetFullPathNameW(Name.c_str(), Length, Full.data(), nullptr);
  return Written > 0 && Written < Length ? Full.substr(0, Written) : Name;
}

// The picture named first: the file a file: URI names, a URI that names no file of this
// machine as it is (the window says it cannot open it), and any other name made a full path, so
// that a name relative to the current folder keeps its folder, and so its catalogue.
std::string PictureArgument(const std::wstring& Word) {
  const std::string Name = orvi::PictureNameOf(orvi::WideToUtf8(Word), orvi::TPathStyle::Windows);
  if (Name.empty() || orvi::IsUri(Name)) return Name;
  return orvi::WideToUtf8(FullPath(orvi::Utf8ToWide(Name)));
}

// The arguments after the program name, UTF-8, as Windows splits its command line.
orvi::TStringList Arguments() {
  int Count = 0;
  wchar_t** Words = CommandLineToArgvW(GetCommandLineW(), &Count);
  orvi::TStringList Args;
  for (int I = 1; Words && I < Count; ++I) {
    Args.push_back(I == 1 ? PictureArgument(Words[I]) : orvi::WideToUtf8(Words[I]));
  }
  LocalFree(Words);
  return Args;
}

int RunMessageLoop() {
  MSG Message{};
  while (GetMessageW(&Message, nullptr, 0, 0) > 0) {
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
  }
  return static_cast<int>(Message.wParam);
}

int Run(HINSTANCE Instance) {
  const orvi::TComScope Com;
  orvi::TWin32FileSystem Files;
  orvi::TShellLinkResolver Shortcuts;
  orvi::TWin32SettingsStore Settings;
  const orvi::TSystem System{Files, Shortcuts, Settings};
  orvi::TWin32PictureHost Host;
  orvi::PictureJobs Jobs(System, Host);
  int ExitCode = 0;
  {
    orvi::TWin32Window Window(Instance, Jobs, System);
    Window.Create(Arguments());
    Window.BringOntoScreen();
    Window.Show();
    ExitCode = RunMessageLoop();
    Window.Destroy();
    // Whatever is still decoding is abandoned; the workers end before the window and COM go.
    Jobs.Stop();
  }
  return ExitCode;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int) {
  try {
    return Run(Instance);
  } catch (const std::exception& Failure) {
    // Nothing to show the picture in: the failure is all there is to say.
    orvi::ShowErrorBox(nullptr, Failure.what());
    return 1;
  }
}
