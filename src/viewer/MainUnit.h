#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/Types.h"
#include "viewer/ConfigUnit.h"
#include "viewer/FolderReader.h"
#include "viewer/Platform.h"

namespace orvi {

// Set by FormCreate: carriage return and line feed.
extern std::string LineBreak;
// Width in pixels of the band along each window edge in which a left drag resizes.
constexpr int32_t EdgeWidth = 5;
// A drag by an edge stops at this width and height: a window that can still be seen, and
// grabbed by each of its edges and by its body between them.
constexpr int32_t SmallestDraggedSize = 8 * EdgeWidth;
// The wheel's movement for one notch; the pictures of the folder step once per whole notch.
constexpr int32_t WheelNotch = 120;

enum class TMouseButton { mbLeft, mbRight, mbMiddle, mbExtra1, mbExtra2 };

enum TShiftStateFlag : uint8_t {
  ssLeft = 1,
  ssRight = 2,
  ssMiddle = 4,
  ssDouble = 8,
};
using TShiftState = uint8_t;

enum TResizeEdge : uint8_t { reBottom = 1, reTop = 2, reRight = 4, reLeft = 8 };

// The target of a shortcut file, the name itself for any other name, empty for a shortcut name
// under which no file exists.
std::string ResolveShortcut(const TSystem& System, const std::string& FileName);

// The one viewer window: its state and the handlers of its events.
class TMainForm {
 public:
  TMainForm(IWindow& Window, IPictureSource& Pictures, const TSystem& System);
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Args are the command-line arguments after the program name.
  void FormCreate(const TStringList& Args);
  void FormDestroy();
  void FormDropFiles(const TStringList& FileNames);
  void FormMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void FormMouseMove(TShiftState Shift, int32_t X, int32_t Y);
  void FormMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void FormMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos);
  void FormPaint();

  void LoadFile(const std::string& FileName, bool Rescan);
  // The decode behind the shown picture made progress: shows it, or its failure lines when its
  // data turned out damaged. Called by the window on the UI thread.
  void PictureProgress();
  // Whether a paint now shows the picture: the part of it the window waits for, its failure, or
  // no picture at all. At the start, the work put off so as not to slow the first picture waits
  // for it.
  bool PictureShown() const;
  // The catalogue of the picture the window opens with is read once that picture is on the
  // screen, so that a large folder does not hold it up. After each paint the window asks whether
  // it is to be read now, and then reads it outside the paint. A step of the wheel before then
  // reads it first.
  bool CatalogueToRead() const;
  void ReadCatalogue();
  // The entries of the shown picture's folder changed: the catalogue is read again, in its order,
  // behind the window, and the shown picture then keeps its place among its neighbours, also
  // when it has itself gone. Called by the window on the UI thread.
  void FolderChanged();
  // The shown frame of a moving picture has stayed its time.
  void FrameDue();
  // The window was minimised or brought back: a minimised window does not animate.
  void WindowStateChanged();
  // The mouse was taken from the window (an error box): no button counts as held any more, so
  // no drag, pan or chord goes on from a press whose release went elsewhere.
  void ReleaseButtons();

  // The viewer state, in declaration order.
  std::unique_ptr<TOrviConfig> Config;
  std::unique_ptr<IPicture> Picture;
  std::string ErrorText;
  std::string InfoText;
  std::unique_ptr<TStringList> FileList;
  int32_t FileIndex = 0;
  bool ShowInfo = false;
  bool LeftDown = false;
  bool MiddleDown = false;
  bool RightDown = false;
  TPoint GrabPoint;
  TPoint PanPoint;
  uint8_t ResizeEdges = 0;
  int32_t ScrollX = 0;
  int32_t ScrollY = 0;
  uint8_t ViewMode = 0;

 private:
  void LoadSettings();
  void SaveSettings();
  void RebuildCatalogue(const std::string& FileName);
  int32_t PlaceOfShown(const std::string& Shown) const;
  void TryRebuildCatalogue(const std::string& FileName);
  TStringList CatalogueOf(const std::string& Folder) const;
  void FolderRead(const std::string& Folder, const std::optional<TStringList>& Entries);
  // The shown picture's entry in the catalogue; none while the index points at no entry.
  std::optional<std::string> ShownEntry() const;
  std::string PictureToOpen(const std::string& Name) const;
  std::string FolderNamedBy(const std::string& Name) const;
  std::string DescriptionLines(const std::string& FileName, const std::string& Resolved) const;
  std::string OverlayText() const;
  void ClampScroll();
  void TrackEdges(int32_t X, int32_t Y);
  void Drag(TPoint P);
  void PanStep(TPoint P);
  void StepCatalogue(int32_t WheelDelta);
  void StepCatalogueBy(int64_t Notches);
  void LeaveEntryIfGone(int64_t Direction);
  void ToggleViewMode(uint8_t Target);
  void ReadNeighboursAhead();
  void StartFrameClock();

  IWindow& Window;
  IPictureSource& Pictures;
  const TSystem System;
  // The name LoadFile was last given and the file it opened, for failure lines found later.
  std::string LoadedName;
  std::string LoadedTarget;
  // The settings were read and applied at start, so the exit may write the window's back.
  bool SettingsRead = false;
  // The window has been created: a picture the user names from now on is shown once the part
  // the window shows is decoded. The one it opens with is not waited for, so that the window
  // appears at once and answers the mouse while that picture decodes.
  bool Created = false;
  // The picture whose catalogue is put off until it is shown; empty when none is.
  std::string CataloguePutOff;
  // The shown frame's time is up and the next frame is still decoding: it is shown once it is.
  bool FrameWaited = false;
  // The right-button wheel's movement towards the next whole notch, in its one direction.
  int64_t WheelRemainder = 0;
  // Last: its thread, which posts to the window, ends before anything else of the form goes.
  TFolderReader FolderReader;
};

}  // namespace orvi
