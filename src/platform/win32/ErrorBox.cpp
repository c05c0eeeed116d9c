/*
 * Shows a modal error box with OK and Cancel, first taking the window out of the topmost band so
 * that it cannot cover the box.
 */
#include "platform/win32/ErrorBox.h"

#include "platform/ErrorText.h"
#include "platform/win32/WideText.h"

namespace orvi {
namespace {

void SetTopMost(HWND Window, bool On) {
  if (!Window) return;
  SetWindowPos(Window, On ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// A message box takes its lines broken by CR LF.
std::wstring WithCrLf(const std::string& Text) {
  std::string Lines;
  for (const char C : Text) {
    // A line break that is already CR LF stays as it is; a lone LF gains its CR.
    if (C == '\n' && (Lines.empty() || Lines.back() != '\r')) Lines += '\r';
    Lines += C;
  }
  return Utf8ToWide(Lines);
}

}  // namespace

bool ShowErrorBox(HWND Window, const std::string& Message) {
  SetTopMost(Window, false);
  const int Answer = MessageBoxW(Window, WithCrLf(ErrorBoxText(Message)).c_str(), L"Orvi",
                                 MB_ICONERROR | MB_OKCANCEL);
  // A box that could not be shown returns 0, which counts as OK.
  const bool Ok = Answer != IDCANCEL;
  if (Ok) SetTopMost(Window, true);
  return Ok;
}

}  // namespace orvi
