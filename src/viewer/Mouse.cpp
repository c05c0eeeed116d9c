#include <algorithm>
#include <limits>

#include "viewer/MainUnit.h"

namespace orvi {
namespace {

// Stops at the 32-bit limits instead of wrapping: 2147483647 + 120 stays 2147483647.
int32_t Saturate(int64_t Value) {
  return static_cast<int32_t>(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

TCursor CursorForEdges(uint8_t Edges) {
  switch (Edges) {
    case reBottom:
      return TCursor::crSizeS;
    case reTop:
      return TCursor::crSizeN;
    case reRight:
      return TCursor::crSizeE;
    case reRight | reBottom:
      return TCursor::crSizeSE;
    case reRight | reTop:
      return TCursor::crSizeNE;
    case reLeft:
      return TCursor::crSizeW;
    case reLeft | reBottom:
      return TCursor::crSizeSW;
    case reLeft | reTop:
      return TCursor::crSizeNW;
    default:
      return TCursor::crDefault;
  }
}

}  // namespace

void TMainForm::FormMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // The second press of a double click marks no button as held, so moving before its release
  // starts no drag or pan.
  if (Shift & ssDouble) {
    if (Shift & ssLeft) {
      ToggleViewMode(1);
    } else if (Shift & ssMiddle) {
      ToggleViewMode(2);
    } else if (Shift & ssRight) {
      Window.Minimize();
    }
    return;
  }
  switch (Button) {
    case TMouseButton::mbLeft:
      LeftDown = true;
      // Relative to the window, while Drag gets the pointer in screen coordinates: grabbed at 30,
      // a pointer at 530 puts the left side at 500.
      GrabPoint = {X, Y};
      break;
    case TMouseButton::mbRight:
      RightDown = true;
      PanPoint = Window.PointerPos();
      // Part of a notch left from an earlier hold must not count towards this one.
      WheelRemainder = 0;
      break;
    case TMouseButton::mbMiddle:
      MiddleDown = true;
      break;
    default:
      break;
  }
  Window.CaptureMouse();
}

void TMainForm::ToggleViewMode(uint8_t Target) {
  if (ViewMode == Target) {
    Window.SetWindowState(TWindowState::wsNormal);
    ViewMode = 0;
  } else {
    Window.SetWindowState(TWindowState::wsMaximized);
    ViewMode = Target;
  }
  Window.RepaintNow();
  // The neighbours are made ready for the view now shown.
  ReadNeighboursAhead();
}

void TMainForm::FormMouseMove(TShiftState, int32_t X, int32_t Y) {
  const TPoint P = Window.PointerPos();
  // Tracking during a drag would lose the edge once the pointer left its band, and turn a resize
  // into a move.
  if (!LeftDown) TrackEdges(X, Y);
  Window.SetCursor(CursorForEdges(ResizeEdges));
  if (LeftDown && !MiddleDown && !RightDown) {
    Drag(P);
  } else {
    PanStep(P);
  }
}

void TMainForm::TrackEdges(int32_t X, int32_t Y) {
  // One horizontal and one vertical bit make a corner: in a normal window the point 2, 3 gives
  // reLeft | reTop, 8 | 2 = 10.
  ResizeEdges = 0;
  if (Window.WindowState() == TWindowState::wsNormal) {
    if (X < EdgeWidth) {
      ResizeEdges |= reLeft;
    } else if (X > static_cast<int64_t>(Window.Width()) - EdgeWidth) {
      ResizeEdges |= reRight;
    }
  }
  if (Y < EdgeWidth) {
    ResizeEdges |= reTop;
  } else if (Y > static_cast<int64_t>(Window.Height()) - EdgeWidth) {
    ResizeEdges |= reBottom;
  }
}

// Each change reads the bounds as the changes before it left them.
void TMainForm::Drag(TPoint P) {
  const auto Left = [this] { return static_cast<int64_t>(Window.Left()); };
  const auto Top = [this] { return static_cast<int64_t>(Window.Top()); };
  const auto Width = [this] { return static_cast<int64_t>(Window.Width()); };
  const auto Height = [this] { return static_cast<int64_t>(Window.Height()); };
  constexpr int64_t Min = SmallestDraggedSize;
  const uint8_t Horizontal = ResizeEdges & (reLeft | reRight);
  const uint8_t Vertical = ResizeEdges & (reTop | reBottom);
  // No edge, an unknown bit or two opposite edges all count as a move of the whole window.
  const bool Known = ResizeEdges != 0 && ResizeEdges == (Horizontal | Vertical) &&
                     Horizontal != (reLeft | reRight) && Vertical != (reTop | reBottom);
  if (!Known) {
    Window.SetLeft(Saturate(static_cast<int64_t>(P.X) - GrabPoint.X));
    Window.SetTop(Saturate(static_cast<int64_t>(P.Y) - GrabPoint.Y));
    return;
  }
  // An edge dragged up to or past the opposite one stops short of it.
  if (Horizontal == reRight) Window.SetWidth(Saturate(std::max<int64_t>(P.X - Left(), Min)));
  if (Horizontal == reLeft) {
    // The right side is worked out before either bound changes, and stays put. With left 100 and
    // width 300 it is 400; a pointer at 390 is held to 360, which leaves the smallest width, 40.
    const int64_t Right = Left() + Width();
    const int64_t NewLeft = std::min<int64_t>(P.X, Right - Min);
    Window.SetWidth(Saturate(Right - NewLeft));
    Window.SetLeft(Saturate(NewLeft));
  }
  if (Vertical == reBottom) Window.SetHeight(Saturate(std::max<int64_t>(P.Y - Top(), Min)));
  if (Vertical == reTop) {
    const int64_t Bottom = Top() + Height();
    const int64_t NewTop = std::min<int64_t>(P.Y, Bottom - Min);
    Window.SetHeight(Saturate(Bottom - NewTop));
    Window.SetTop(Saturate(NewTop));
  }
}

void TMainForm::PanStep(TPoint P) {
  if (LeftDown || MiddleDown || !RightDown) return;
  ScrollX = Saturate(static_cast<int64_t>(ScrollX) - (static_cast<int64_t>(P.X) - PanPoint.X));
  ScrollY = Saturate(static_cast<int64_t>(ScrollY) - (static_cast<int64_t>(P.Y) - PanPoint.Y));
  // The next move then counts only its own distance, not the whole way from the press.
  PanPoint = P;
  Window.RepaintNow();
}

void TMainForm::FormMouseUp(TMouseButton Button, TShiftState, int32_t, int32_t) {
  // Tested before the flags are cleared, as the button being released belongs to the chord.
  if (LeftDown && MiddleDown && RightDown) {
    Window.Close();
  } else if (LeftDown && RightDown) {
    ShowInfo = !ShowInfo;
    Window.RepaintNow();
  }
  if (Button == TMouseButton::mbLeft) LeftDown = false;
  if (Button == TMouseButton::mbRight) RightDown = false;
  if (Button == TMouseButton::mbMiddle) MiddleDown = false;
}

void TMainForm::ReleaseButtons() {
  LeftDown = false;
  MiddleDown = false;
  RightDown = false;
}

void TMainForm::FormMouseWheel(TShiftState, int32_t WheelDelta, TPoint) {
  if (LeftDown) return;
  if (RightDown) {
    StepCatalogue(WheelDelta);
    return;
  }
  if (MiddleDown) {
    ScrollX = Saturate(static_cast<int64_t>(ScrollX) - WheelDelta);
  } else {
    ScrollY = Saturate(static_cast<int64_t>(ScrollY) - WheelDelta);
  }
  Window.RepaintNow();
}

// A touchpad or a free-spinning wheel reports a notch in many small parts; an ordinary wheel
// reports each notch whole, and steps one picture a notch.
void TMainForm::StepCatalogue(int32_t WheelDelta) {
  // A catalogue still put off holds just the opening picture, so there would be nothing to step
  // to.
  ReadCatalogue();
  if (FileList->empty()) return;
  // Turning back drops the part gathered the other way, so it does not delay the first step.
  if ((WheelDelta < 0 && WheelRemainder > 0) || (WheelDelta > 0 && WheelRemainder < 0)) {
    WheelRemainder = 0;
  }
  WheelRemainder += WheelDelta;
  // Division rounds toward zero, so the remainder keeps its sign: -150 gives -1 notch and leaves
  // -30.
  const int64_t Notches = WheelRemainder / WheelNotch;
  WheelRemainder -= Notches * WheelNotch;
  if (Notches != 0) StepCatalogueBy(Notches);
}

// The first step wraps from either end, also from a position outside the catalogue; every
// further notch moves one more entry round. The picture reached is the only one opened.
void TMainForm::StepCatalogueBy(int64_t Notches) {
  const int64_t Direction = Notches < 0 ? -1 : 1;
  LeaveEntryIfGone(Direction);
  const auto Count = static_cast<int64_t>(FileList->size());
  int64_t Index = FileIndex + Direction;
  if (Index < 0) {
    Index = Count - 1;
  } else if (Index >= Count) {
    Index = 0;
  }
  Index = ((Index + (Notches - Direction) % Count) % Count + Count) % Count;
  FileIndex = static_cast<int32_t>(Index);
  const std::string FileName = (*FileList)[static_cast<size_t>(Index)];
  LoadFile(FileName, false);
}

// A shown entry whose file has gone is dropped as the wheel leaves it: coming back to it would
// only tell that it cannot be opened. The step then goes on to the neighbour it had on that side.
// It stays while it is all there is, so that its folder is still watched.
void TMainForm::LeaveEntryIfGone(int64_t Direction) {
  const std::optional<std::string> Shown = ShownEntry();
  if (!Shown || FileList->size() < 2 || System.Files.FileExists(*Shown)) return;
  FileList->erase(FileList->begin() + FileIndex);
  if (Direction > 0) --FileIndex;
}

}  // namespace orvi
