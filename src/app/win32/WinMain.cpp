#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <exception>

#include "platform/win32/ComPtr.h"
#include "platform/win32/ErrorBox.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32PictureHost.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Window.h"

namespace {

// The arguments after the program name, UTF-8, as Windows splits its command line. The first,
// the picture to show, is made a full path, so a name relative to the current folder keeps its
// folder, and so its catalogue.
orvi::TStringList Arguments() {
  int Count = 0;
  wchar_t** Words = CommandLineToArgvW(GetCommandLineW(), &Count);
  orvi::TStringList Args;
  for (int I = 1; Words && I < Count; ++I) {
    std::wstring Word = Words[I];
    if (I == 1 && !Word.empty()) {
      const DWORD Length = GetFullPathNameW(Word.c_str(), 0, nullptr, nullptr);
      std::wstring Full(Length, L'\0');
      const DWORD Written = GetFullPathNameW(Word.c_str(), Length, Full.data(), nullptr);
      if (Written > 0 && Written < Length) Word = Full.substr(0, Written);
    }
    Args.push_back(orvi::WideToUtf8(Word));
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
