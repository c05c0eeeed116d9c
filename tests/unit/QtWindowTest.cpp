/*
 * Drives a main window with made-up input and checks what it does in answer: opening dropped
 * files, choosing a cursor, clamping its size, running posted tasks and putting off its icon.
 * Events go straight to the window through sendEvent, while posted tasks and paints happen only
 * when a test pumps processEvents on its own thread. Each window is built over a set of jobs
 * declared before it, so the jobs are destroyed after it. The brush colour and the error text are
 * checked without a window.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <cstdint>
#include <thread>

#include "platform/ErrorText.h"
#include "platform/qt/ErrorBox.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtMainWindow.h"
#include "support/Eventually.h"
#include "support/HostSystem.h"
#include "support/ObservedJobs.h"
#include "support/Pictures.h"
#include "support/RowGate.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

// sendEvent returns only after the window has handled the event, so a caller can check the outcome
// on its next line. It does not take ownership, which lets the events live on the caller's stack.
void Send(QWindow& Window, QEvent& Event) { QCoreApplication::sendEvent(&Window, &Event); }

// The button argument proper stays NoButton, as no press or release causes a move; Buttons tells
// which are held during it, by default none, a plain hover.
void MoveTo(QWindow& Window, QPoint At, Qt::MouseButtons Buttons = Qt::NoButton) {
  QMouseEvent Move(QEvent::MouseMove, At, Window.mapToGlobal(At), Qt::NoButton, Buttons,
                   Qt::NoModifier);
  Send(Window, Move);
}

TEST(QtWindow, DropOpensTheFirstFile) {
  test::TempDir Dir;
  test::WritePicture(Dir / "a.png", "png", 7, 5);
  test::WritePicture(Dir / "b.png", "png", 3, 3);
  PictureJobs Jobs{test::HostSystem(), test::PictureHost()};
  QtMainWindow Window(Jobs, test::HostSystem());
  Window.Create({});
  QMimeData Data;
  Data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Dir / "a.png")),
                QUrl::fromLocalFile(QString::fromStdString(Dir / "b.png"))});
  QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Data, Qt::NoButton, Qt::NoModifier);
  Send(Window, Enter);
  EXPECT_TRUE(Enter.isAccepted());
  // The toolkit drops a drag whose moves over the window are not taken too.
  QDragMoveEvent Move(QPoint(12, 12), Qt::CopyAction, &Data, Qt::NoButton, Qt::NoModifier);
  Send(Window, Move);
  EXPECT_TRUE(Move.isAccepted());
  QDropEvent Drop(QPointF(10, 10), Qt::CopyAction, &Data, Qt::NoButton, Qt::NoModifier);
  Send(Window, Drop);
  // Read straight after the drop, with no events pumped between. The size tells the files apart: 7
  // x 5 is a.png, while b.png is 3 x 3.
  EXPECT_EQ(Window.Form().InfoText, "File: " + (Dir / "a.png") + "\r\nWidth: 7\r\nHeight: 5\r\n");
  EXPECT_EQ(Window.Form().FileList->size(), 2u);
}

TEST(QtWindow, TextWithoutUrlsIsNoDrop) {
  PictureJobs Jobs{test::HostSystem(), test::PictureHost()};
  QtMainWindow Window(Jobs, test::HostSystem());
  Window.Create({});
  QMimeData Data;
  Data.setText(QStringLiteral("not a file"));
  QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Data, Qt::NoButton, Qt::NoModifier);
  Send(Window, Enter);
  EXPECT_FALSE(Enter.isAccepted());
}

TEST(QtWindow, PostedTaskRunsOnTheWindowsThread) {
  PictureJobs Jobs{test::HostSystem(), test::PictureHost()};
  QtMainWindow Window(Jobs, test::HostSystem());
  std::thread::id RanOn;
  // Joining first makes RanOn safe to read here, and shows that Post returns without waiting for
  // the task to run.
  std::thread([&] { Window.Post([&] { RanOn = std::this_thread::get_id(); }); }).join();
  EXPECT_EQ(RanOn, std::thread::id()) << "not before the window's thread gets to it";
  QCoreApplication::processEvents();
  EXPECT_EQ(RanOn, std::this_thread::get_id());
}

// The icon, like the decodes and programs held back, comes once the picture is on the screen, not
// at a first paint of the background alone while the picture's part still decodes.
TEST(QtWindow, WorkPutOffForTheStartWaitsForThePaintThatShowsThePicture) {
  test::TempDir Dir;
  test::WritePicture(Dir / "tall.png", "png", 64, 1000);
  // Before the jobs, which may still hand it rows until they stop.
  test::RowGate Gate;
  test::TObservedJobs Jobs;
  Jobs.OnRows([&](const TPictureJob& Job, int32_t Rows) { Gate.Hold(Job, Rows); });
  // Set before Create starts the decode, so that it is held as soon as it reports rows and cannot
  // finish before the first paint.
  Gate.Allow(1);
  QtMainWindow Window(Jobs, test::HostSystem());
  Window.Create({Dir / "tall.png"});
  Window.show();
  ASSERT_TRUE(Gate.AwaitReached(Dir / "tall.png", 1));
  ASSERT_TRUE(test::Eventually([&] {
    QCoreApplication::processEvents();
    return Window.isExposed();
  }));
  // The first paint, and whatever it left to follow it.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ASSERT_FALSE(Window.Form().PictureShown());
  EXPECT_TRUE(Window.icon().isNull()) << "set behind a paint of the background alone";
  // Lifts the limit, so the decode runs to its end; events must still be pumped for this thread to
  // paint and then set the icon.
  Gate.Allow(INT32_MAX);
  EXPECT_TRUE(test::Eventually([&] {
    QCoreApplication::processEvents();
    return !Window.icon().isNull();
  }));
  EXPECT_TRUE(Window.Form().PictureShown());
}

TEST(QtWindow, CursorFollowsTheEdgeBands) {
  PictureJobs Jobs{test::HostSystem(), test::PictureHost()};
  QtMainWindow Window(Jobs, test::HostSystem());
  Window.Create({});
  Window.SetWidth(673);
  Window.SetHeight(240);
  struct Case {
    QPoint At;
    Qt::CursorShape Shape;
  };
  // In a window of 673 x 240, (300, 238) lies 2 pixels from the bottom and (670, 2) lies 3 from
  // the right and 2 from the top. Where two bands meet, the corner's diagonal cursor wins over
  // either edge's.
  for (const Case& C : {Case{{2, 100}, Qt::SizeHorCursor}, Case{{300, 238}, Qt::SizeVerCursor},
                        Case{{2, 2}, Qt::SizeFDiagCursor}, Case{{670, 2}, Qt::SizeBDiagCursor},
                        Case{{300, 100}, Qt::ArrowCursor}}) {
    MoveTo(Window, C.At);
    EXPECT_EQ(Window.cursor().shape(), C.Shape) << C.At.x() << "," << C.At.y();
  }
}

TEST(QtWindow, SizeStaysWithinOnePixelAndTheDesktop) {
  PictureJobs Jobs{test::HostSystem(), test::PictureHost()};
  QtMainWindow Window(Jobs, test::HostSystem());
  const QSize Desktop = QGuiApplication::primaryScreen()->virtualSize();
  struct Case {
    int32_t Asked;
    int32_t Width;
    int32_t Height;
  };
  // Each value is asked for both ways, but width and height are clamped separately: 40000 ends as
  // the desktop's width and its height. The 300 case needs a desktop at least that large.
  for (const Case& C : {Case{-5, 1, 1}, Case{0, 1, 1}, Case{1, 1, 1}, Case{300, 300, 300},
                        Case{40000, Desktop.width(), Desktop.height()},
                        Case{INT32_MAX, Desktop.width(), Desktop.height()}}) {
    Window.SetWidth(C.Asked);
    Window.SetHeight(C.Asked);
    EXPECT_EQ(Window.Width(), C.Width) << C.Asked;
    EXPECT_EQ(Window.Height(), C.Height) << C.Asked;
  }
}

TEST(QtWindow, BrushColourAsPlainRgb) {
  QtCanvas Canvas;
  struct Case {
    uint32_t Stored;
    TColor Rgb;
  };
  // Only the low 24 bits are kept: 305419896 is 0x12345678, which gives 0x345678, or 3430008.
  for (const Case& C : {Case{16711680, 16711680}, Case{305419896, 3430008}, Case{0, 0}}) {
    Canvas.SetBrushColor(static_cast<TColor>(C.Stored));
    EXPECT_EQ(Canvas.BrushColorAsRGB(), C.Rgb);
  }
  // With the top bit set no exact colour is expected, only a result that fits in 24 bits and is
  // not negative.
  Canvas.SetBrushColor(static_cast<TColor>(0x80000005u));
  EXPECT_GE(Canvas.BrushColorAsRGB(), 0);
  EXPECT_LE(Canvas.BrushColorAsRGB(), 0xFFFFFF);
}

TEST(QtWindow, ErrorBoxText) {
  // A full stop is added even after the full-width exclamation mark; a message that already ends
  // in one, as below, gets no second.
  EXPECT_EQ(ErrorBoxText("IPFile.Load()に失敗！"),
            "IPFile.Load()に失敗！.\n\nPress OK to ignore and risk data corruption.\n"
            "Press Cancel to kill the program.");
  EXPECT_EQ(ErrorBoxText("Done."),
            "Done.\n\nPress OK to ignore and risk data corruption.\n"
            "Press Cancel to kill the program.");
  // An empty message gets no full stop, so the text begins with the line breaks.
  EXPECT_EQ(ErrorBoxText(""),
            "\n\nPress OK to ignore and risk data corruption.\n"
            "Press Cancel to kill the program.");
}

}  // namespace
}  // namespace orvi
