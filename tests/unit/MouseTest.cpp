/*
 * Drives the form's mouse handlers as a window would, and checks moving and resizing the window,
 * panning, view modes, button chords and the wheel. Presses set flags that later moves, wheel
 * turns and releases are judged by, so the order of events within a test matters. Drags and pans
 * follow the screen position in Window.Pointer, while the edge under the mouse is found from the
 * event's window coordinates. The fake window logs its calls, and tests clear that log before the
 * step they examine.
 */
#include <gtest/gtest.h>

#include "support/FakeWindow.h"
#include "support/HostSystem.h"
#include "support/TempDir.h"
#include "viewer/MainUnit.h"

namespace orvi {
namespace {

using Calls = std::vector<std::string>;
using enum TMouseButton;

class Mouse : public testing::Test {
 protected:
  void SetUp() override {
    Form.FormCreate({});
    // Left, top, width and height: Right and Bottom hold the size here, not the far edges.
    Window.Bounds = {100, 200, 673, 240};
    Window.Calls.clear();
  }
  void Press(TMouseButton Button, int32_t X = 10, int32_t Y = 10) {
    Form.FormMouseDown(Button, 0, X, Y);
  }
  // The button argument is mbLeft whichever button is meant, since the form goes by the buttons in
  // the shift state.
  void DoubleClick(TShiftState Buttons) {
    Form.FormMouseDown(mbLeft, static_cast<TShiftState>(Buttons | ssDouble), 10, 10);
  }
  // Catalogue entries that name files of no picture: each step's open fails, and the wheel keeps
  // them, as they are there.
  TStringList NoPictures(std::initializer_list<const char*> Names) const {
    TStringList Entries;
    for (const char* Name : Names) {
      Entries.push_back(Dir / Name);
      test::WriteFile(Entries.back(), "no picture");
    }
    return Entries;
  }
  // Gives the same point as screen position and as window coordinates. The subtraction is in
  // int32_t, so with these bounds a position near INT32_MIN would overflow.
  void MoveTo(int32_t ScreenX, int32_t ScreenY) {
    Window.Pointer = {ScreenX, ScreenY};
    Form.FormMouseMove(0, ScreenX - Window.Bounds.Left, ScreenY - Window.Bounds.Top);
  }

  test::TempDir Dir;
  test::FakeWindow Window;
  TMainForm Form{Window, Window.Pictures, test::HostSystem()};
};

// ResizeEdges is a sum of 8 for left, 4 for right, 2 for top and 1 for bottom, so the bottom left
// corner is 9.
TEST_F(Mouse, EdgeBandsAndCursors) {
  struct Case {
    int32_t W, H;
    TWindowState State;
    int32_t X, Y;
    uint8_t Edges;
    TCursor Cursor;
  };
  using enum TCursor;
  const auto N = TWindowState::wsNormal;
  const auto M = TWindowState::wsMaximized;
  // At a width of 673 the left band is X up to 4 and the right one X from 673 - 4 = 669. At 8 by 8
  // both bands hold 4, and left and top win. Points outside the window count as on its edge, and a
  // maximised window has no side bands.
  for (const Case& C : {
           Case{673, 240, N, 4, 100, 8, crSizeW},     Case{673, 240, N, 5, 100, 0, crDefault},
           Case{673, 240, N, 668, 100, 0, crDefault}, Case{673, 240, N, 669, 100, 4, crSizeE},
           Case{673, 240, N, 672, 100, 4, crSizeE},   Case{673, 240, N, 300, 0, 2, crSizeN},
           Case{673, 240, N, 300, 4, 2, crSizeN},     Case{673, 240, N, 300, 5, 0, crDefault},
           Case{673, 240, N, 300, 235, 0, crDefault}, Case{673, 240, N, 300, 236, 1, crSizeS},
           Case{673, 240, N, 2, 237, 9, crSizeSW},    Case{673, 240, N, 2, 2, 10, crSizeNW},
           Case{673, 240, N, 670, 2, 6, crSizeNE},    Case{673, 240, N, 670, 238, 5, crSizeSE},
           Case{673, 240, N, -20, 500, 9, crSizeSW},  Case{8, 8, N, 4, 4, 10, crSizeNW},
           Case{8, 8, N, 5, 5, 5, crSizeSE},          Case{1920, 1080, M, 2, 500, 0, crDefault},
           Case{1920, 1080, M, 1919, 2, 2, crSizeN},  Case{1920, 1080, M, 2, 1078, 1, crSizeS},
       }) {
    Window.Bounds = {0, 0, C.W, C.H};
    Window.State = C.State;
    Form.FormMouseMove(0, C.X, C.Y);
    EXPECT_EQ(Form.ResizeEdges, C.Edges) << C.W << "x" << C.H << " at " << C.X << "," << C.Y;
    EXPECT_EQ(Window.Cursor, C.Cursor) << C.X << "," << C.Y;
  }
}

TEST_F(Mouse, DragByEachEdgeInItsOrderOfCalls) {
  struct Case {
    int32_t X, Y;  // window coordinates of the last move before the press
    Calls Expected;
  };
  // The pointer goes to (400, 300). Inside, the pressed point stays under it: Left = 400 - 50 and
  // Top = 300 - 30. The right edge gives a width of 400 - 100 = 300. The left one gives 773 - 400
  // = 373, set before Left, and the top one 440 - 300 = 140, set before Top.
  for (const Case& C : {
           Case{50, 30, {"Left=350", "Top=270"}},
           Case{300, 238, {"Height=100"}},
           Case{300, 2, {"Height=140", "Top=300"}},
           Case{670, 100, {"Width=300"}},
           Case{670, 238, {"Width=300", "Height=100"}},
           Case{670, 2, {"Width=300", "Height=140", "Top=300"}},
           Case{2, 100, {"Width=373", "Left=400"}},
           Case{2, 237, {"Width=373", "Left=400", "Height=100"}},
           Case{2, 2, {"Width=373", "Left=400", "Height=140", "Top=300"}},
       }) {
    Window.Bounds = {100, 200, 673, 240};
    // This move, with no button down, finds the edges that the press then takes hold of.
    Form.FormMouseMove(0, C.X, C.Y);
    Press(mbLeft, C.X, C.Y);
    Window.Calls.clear();
    Window.Pointer = {400, 300};
    Form.FormMouseMove(0, 300, 100);
    EXPECT_EQ(Window.Calls, C.Expected) << C.X << "," << C.Y;
    // With the button still down, the next case's first move would drag instead of finding its
    // edges.
    Form.FormMouseUp(mbLeft, 0, 0, 0);
  }
}

// The window starts at (100, 200), 673 x 240: its right edge is at 773, its bottom at 440.
TEST_F(Mouse, DraggingAnEdgePastTheOtherStopsAtTheSmallestSize) {
  constexpr int32_t Min = SmallestDraggedSize;
  struct Case {
    int32_t X, Y;  // window coordinates of the press
    TPoint To;     // screen position dragged to
    TRect Bounds;  // left, top, width, height after the drag
  };
  // The edge opposite the dragged one stays in place, so Left stops at 773 - Min. The second and
  // third cases lie one pixel either side of that limit, and the last checks that it also holds
  // for positions as far off as INT32_MAX.
  for (const Case& C : {
           Case{2, 100, {800, 300}, {773 - Min, 200, Min, 240}},
           Case{2, 100, {773 - Min + 1, 300}, {773 - Min, 200, Min, 240}},
           Case{2, 100, {773 - Min - 1, 300}, {773 - Min - 1, 200, Min + 1, 240}},
           Case{670, 100, {-5000, 300}, {100, 200, Min, 240}},
           Case{300, 2, {300, 9000}, {100, 440 - Min, 673, Min}},
           Case{300, 238, {300, 0}, {100, 200, 673, Min}},
           Case{2, 2, {INT32_MAX, INT32_MAX}, {773 - Min, 440 - Min, Min, Min}},
       }) {
    Window.Bounds = {100, 200, 673, 240};
    Form.FormMouseMove(0, C.X, C.Y);
    Press(mbLeft, C.X, C.Y);
    MoveTo(C.To.X, C.To.Y);
    EXPECT_EQ(Window.Bounds, C.Bounds) << C.X << "," << C.Y << " to " << C.To.X << "," << C.To.Y;
    EXPECT_NE(Form.ResizeEdges, 0) << "frozen while the left button is held";
    Form.FormMouseUp(mbLeft, 0, 0, 0);
  }
}

// Window X 670 is screen X 770, so the pointer has not moved since the press. The width still
// becomes 770 - 100 = 670, as the 3 pixels between pointer and edge are not kept.
TEST_F(Mouse, RightEdgeNarrowsAtTheFirstMove) {
  Form.FormMouseMove(0, 670, 100);
  Press(mbLeft, 670, 100);
  MoveTo(770, 300);
  EXPECT_EQ(Window.Bounds.Right, 670);
}

TEST_F(Mouse, DragWaitsWhileAnotherButtonIsHeld) {
  Press(mbLeft, 50, 30);
  Press(mbRight);
  Window.Calls.clear();
  MoveTo(400, 300);
  EXPECT_EQ(Window.Calls, Calls{});
  Form.FormMouseUp(mbRight, 0, 0, 0);
  // The drag goes on from the left press at (50, 30): 410 - 50 = 360. Had the right press at (10,
  // 10) replaced that point, Left would be 400.
  MoveTo(410, 310);
  EXPECT_EQ(Window.Bounds.Left, 360);
  EXPECT_EQ(Window.Bounds.Top, 280);
}

// A left double click leads to mode 1 and a middle one to mode 2, or back to 0 if that mode is
// already on. With several buttons, left counts before middle and middle before right.
TEST_F(Mouse, DoubleClickTransitions) {
  struct Case {
    uint8_t Before;
    TShiftState Buttons;
    uint8_t After;
    const char* StateCall;
  };
  for (const Case& C : {
           Case{0, ssLeft, 1, "Maximize"},
           Case{1, ssLeft, 0, "Normal"},
           Case{2, ssLeft, 1, "Maximize"},
           Case{0, ssMiddle, 2, "Maximize"},
           Case{1, ssMiddle, 2, "Maximize"},
           Case{2, ssMiddle, 0, "Normal"},
           Case{0, ssLeft | ssRight, 1, "Maximize"},
           Case{0, ssLeft | ssMiddle, 1, "Maximize"},
           Case{0, ssRight | ssMiddle, 2, "Maximize"},
       }) {
    Form.ViewMode = C.Before;
    Window.Calls.clear();
    DoubleClick(C.Buttons);
    EXPECT_EQ(Form.ViewMode, C.After) << int(C.Before) << " buttons " << int(C.Buttons);
    EXPECT_EQ(Window.Calls, (Calls{C.StateCall, "Repaint"}));
    // A double click sets no flag, so a move after it neither drags nor pans.
    EXPECT_FALSE(Form.LeftDown || Form.MiddleDown || Form.RightDown);
  }
}

TEST_F(Mouse, RightDoubleClickMinimisesAndSideButtonsDoNothing) {
  Form.ViewMode = 1;
  DoubleClick(ssRight);
  EXPECT_EQ(Window.Calls, Calls{"Minimize"});
  EXPECT_EQ(Form.ViewMode, 1);
  Window.Calls.clear();
  Form.FormMouseDown(mbExtra1, ssDouble, 1, 1);
  EXPECT_EQ(Window.Calls, Calls{});
  Form.FormMouseDown(mbExtra2, 0, 1, 1);
  EXPECT_EQ(Window.Calls, Calls{"CaptureMouse"});
  EXPECT_FALSE(Form.LeftDown || Form.MiddleDown || Form.RightDown);
}

// The flags must be read before the released button's own is cleared. The right release finds both
// set and inverts ShowInfo, and the left one then finds only its own.
TEST_F(Mouse, ChordsReadTheFlagsBeforeTheRelease) {
  Press(mbLeft);
  Press(mbRight);
  Form.FormMouseUp(mbRight, 0, 0, 0);
  EXPECT_TRUE(Form.ShowInfo);
  Form.FormMouseUp(mbLeft, 0, 0, 0);
  EXPECT_TRUE(Form.ShowInfo) << "the second release inverts nothing";

  Press(mbLeft);
  Press(mbRight);
  Press(mbExtra1);
  Form.FormMouseUp(mbExtra1, 0, 0, 0);
  EXPECT_FALSE(Form.ShowInfo) << "a side button completes the chord too";
  EXPECT_TRUE(Form.LeftDown && Form.RightDown);

  // Left and right are still down, yet the middle release only closes the window and does not
  // invert ShowInfo.
  Press(mbMiddle);
  Window.Calls.clear();
  Form.FormMouseUp(mbMiddle, 0, 0, 0);
  EXPECT_EQ(Window.Calls, Calls{"Close"});
  EXPECT_FALSE(Form.ShowInfo);
  EXPECT_FALSE(Form.MiddleDown);
}

TEST_F(Mouse, PanFollowsThePointer) {
  Window.Pointer = {500, 300};
  Press(mbRight);
  EXPECT_EQ(Form.PanPoint, (TPoint{500, 300}));
  MoveTo(510, 305);
  EXPECT_EQ(Form.ScrollX, -10);
  EXPECT_EQ(Form.ScrollY, -5);
  EXPECT_EQ(Form.PanPoint, (TPoint{510, 305}));
  EXPECT_EQ(Window.Repaints, 1);

  Press(mbMiddle);
  // PanPoint stays at (510, 305) meanwhile, so the next pan makes up the whole way: -10 - (540 -
  // 510) = -40.
  MoveTo(530, 315);
  EXPECT_EQ(Form.ScrollX, -10) << "no pan while the middle button is held";
  Form.FormMouseUp(mbMiddle, 0, 0, 0);
  MoveTo(540, 320);
  EXPECT_EQ(Form.ScrollX, -40);
  EXPECT_EQ(Form.ScrollY, -20);
}

// The delta is subtracted, so -120 - (-240) = 120. The middle button turns the movement to
// ScrollX, and left and middle together stop it.
TEST_F(Mouse, WheelScrolls) {
  Form.FormMouseWheel(0, 120, {});
  EXPECT_EQ(Form.ScrollY, -120);
  Form.FormMouseWheel(0, -240, {});
  EXPECT_EQ(Form.ScrollY, 120);
  Press(mbMiddle);
  Form.FormMouseWheel(0, 120, {});
  EXPECT_EQ(Form.ScrollX, -120);
  EXPECT_EQ(Window.Repaints, 3);
  Press(mbLeft);
  Form.FormMouseWheel(0, 120, {});
  EXPECT_EQ(Form.ScrollX, -120);
  EXPECT_EQ(Window.Repaints, 3);
}

TEST_F(Mouse, OffsetsSaturateInsteadOfOverflowing) {
  Form.ScrollY = INT32_MAX - 10;
  Form.FormMouseWheel(0, -120, {});
  EXPECT_EQ(Form.ScrollY, INT32_MAX);
  Form.ScrollY = INT32_MIN + 10;
  Form.FormMouseWheel(0, 120, {});
  EXPECT_EQ(Form.ScrollY, INT32_MIN);
  // From here to INT32_MAX is 2^32 - 1, so the distance itself does not fit an int32_t, not only
  // the new offset.
  Window.Pointer = {INT32_MIN, INT32_MIN};
  Press(mbRight);
  Form.ScrollX = 0;
  MoveTo(INT32_MAX, INT32_MAX);
  EXPECT_EQ(Form.ScrollX, INT32_MIN);
}

TEST_F(Mouse, WheelWithTheRightButtonStepsTheCatalogueWithWrap) {
  struct Case {
    int32_t From;
    int32_t Delta;
    int32_t To;
  };
  *Form.FileList = NoPictures({"a.png", "b.png", "c.png"});
  Press(mbMiddle);
  // The result is that of single steps: past the end comes 0, below 0 the last entry. So 10 leads
  // to 0 both ways, not to 11 % 3 = 2, and the 83 whole notches in 9999 end at 83 % 3 = 2.
  for (const Case& C : {Case{2, 120, 0}, Case{0, -120, 2}, Case{-1, 120, 0}, Case{-1, -120, 2},
                        Case{10, 120, 0}, Case{10, -120, 0}, Case{0, 240, 2}, Case{0, 9999, 2}}) {
    // A new press starts the wheel's sum anew, so no case inherits part of a notch.
    Press(mbRight);
    Form.FileIndex = C.From;
    Window.Repaints = 0;
    Form.FormMouseWheel(0, C.Delta, {});
    EXPECT_EQ(Form.FileIndex, C.To) << C.From << " by " << C.Delta;
    EXPECT_EQ(Form.ErrorText,
              "Cannot open \"" + (*Form.FileList)[static_cast<size_t>(C.To)] + "\".");
    // Even 83 steps repaint once, as only the entry arrived at is opened.
    EXPECT_EQ(Window.Repaints, 1);
  }
  Form.FileList->clear();
  Window.Repaints = 0;
  Form.FormMouseWheel(0, 120, {});
  EXPECT_EQ(Window.Repaints, 0);
}

// Touchpads and free-spinning wheels report a notch in many small parts: one picture is one whole
// notch of movement in one direction, opened once.
TEST_F(Mouse, WheelStepsOncePerWholeNotch) {
  struct Case {
    const char* What;
    std::vector<int32_t> Deltas;
    int32_t To;     // from 0 of five entries
    int32_t Opens;  // pictures opened on the way
  };
  // A step is due at a sum of 120, so 60 + 59 = 119 gives none. After -100 the sum restarts, and
  // 100 + 30 = 130 gives a step where a running sum would hold only 30. Eight times -15 is one
  // step back, from 0 round to 4.
  for (const Case& C : {
           Case{"three thirds of a notch", {40, 40, 40}, 1, 1},
           Case{"short of a notch", {60, 59}, 0, 0},
           Case{"no movement", {0, 0}, 0, 0},
           Case{"a change of direction starts the sum anew", {-100, 100, 30}, 1, 1},
           Case{"a notch and a half, then the rest", {60, 60, 60, 60}, 2, 2},
           Case{"backwards in eighths", {-15, -15, -15, -15, -15, -15, -15, -15}, 4, 1},
           Case{"two notches in one report", {-240}, 3, 1},
       }) {
    *Form.FileList = NoPictures({"a.png", "b.png", "c.png", "d.png", "e.png"});
    Form.FileIndex = 0;
    Press(mbRight);
    Window.Repaints = 0;
    for (const int32_t Delta : C.Deltas) Form.FormMouseWheel(0, Delta, {});
    EXPECT_EQ(Form.FileIndex, C.To) << C.What;
    EXPECT_EQ(Window.Repaints, C.Opens) << C.What;
    Form.FormMouseUp(mbRight, 0, 0, 0);
  }
  // If the first 100 outlived the release, the second would make 200 and step to entry 1.
  Form.FileIndex = 0;
  Press(mbRight);
  Form.FormMouseWheel(0, 100, {});
  Form.FormMouseUp(mbRight, 0, 0, 0);
  Press(mbRight);
  Form.FormMouseWheel(0, 100, {});
  EXPECT_EQ(Form.FileIndex, 0) << "a new press of the right button starts the sum anew";
}

}  // namespace
}  // namespace orvi
