#include "platform/qt/QtMainWindow.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/FileUri.h"
#include "pictures/JobPicture.h"
#include "platform/posix/DecoderProcess.h"
#include "platform/qt/AppIcon.h"
#include "platform/qt/ErrorBox.h"
#include "viewer/ViewGeometry.h"

namespace orvi {
namespace {

// The toolkit's own bound on a window's side.
constexpr int LargestWindowSide = (1 << 24) - 1;

// The size of the desktop the screens make together.
QSize DesktopSize() {
  const QScreen* Screen = QGuiApplication::primaryScreen();
  return Screen ? Screen->virtualSize() : QSize(LargestWindowSide, LargestWindowSide);
}

// A window of no width or height is unmapped and lost to the mouse, and one larger than the
// desktop only costs memory: a size is kept between one pixel and what the screens can show.
int32_t BoundedSize(int32_t Value, int32_t DesktopSize) {
  return std::clamp(Value, 1, std::max(DesktopSize, 1));
}

TMouseButton ToButton(Qt::MouseButton Button) {
  switch (Button) {
    case Qt::RightButton:
      return TMouseButton::mbRight;
    case Qt::MiddleButton:
      return TMouseButton::mbMiddle;
    case Qt::BackButton:
      return TMouseButton::mbExtra1;
    case Qt::ForwardButton:
      return TMouseButton::mbExtra2;
    default:
      return TMouseButton::mbLeft;
  }
}

bool IsViewerButton(Qt::MouseButton Button) {
  return Button == Qt::LeftButton || Button == Qt::RightButton || Button == Qt::MiddleButton ||
         Button == Qt::BackButton || Button == Qt::ForwardButton;
}

TShiftState ToShift(Qt::MouseButtons Buttons) {
  TShiftState Shift = 0;
  if (Buttons & Qt::LeftButton) Shift |= ssLeft;
  if (Buttons & Qt::RightButton) Shift |= ssRight;
  if (Buttons & Qt::MiddleButton) Shift |= ssMiddle;
  return Shift;
}

Qt::CursorShape ToShape(TCursor Cursor) {
  switch (Cursor) {
    case TCursor::crSizeN:
    case TCursor::crSizeS:
      return Qt::SizeVerCursor;
    case TCursor::crSizeE:
    case TCursor::crSizeW:
      return Qt::SizeHorCursor;
    case TCursor::crSizeNE:
    case TCursor::crSizeSW:
      return Qt::SizeBDiagCursor;
    case TCursor::crSizeNW:
    case TCursor::crSizeSE:
      return Qt::SizeFDiagCursor;
    default:
      return Qt::ArrowCursor;
  }
}

}  // namespace

QtMainWindow::QtMainWindow(PictureJobs& Jobs, const TSystem& System)
    : FJobs(Jobs),
      FPictures(Jobs),
      FFolderWatch([this] { Guarded([this] { FForm.FolderChanged(); }); }),
      FForm(*this, FPictures, System) {
  // A picture decoded behind the window is shown once the UI thread gets to it.
  FJobs.SetNotify([this] {
    QMetaObject::invokeMethod(
        this, [this] { Guarded([this] { FForm.PictureProgress(); }); }, Qt::QueuedConnection);
  });
  // A frame's time is kept to the millisecond, not to the toolkit's coarse default.
  FFrameTimer.setSingleShot(true);
  FFrameTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FFrameTimer, &QTimer::timeout, this,
                   [this] { Guarded([this] { FForm.FrameDue(); }); });
  QObject::connect(this, &QWindow::windowStateChanged, this,
                   [this] { Guarded([this] { FForm.WindowStateChanged(); }); });
  setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setTitle(QStringLiteral("Orvi"));
  setPosition(0, 236);
  resize(673, 240);
}

void QtMainWindow::Create(const TStringList& Args) {
  Guarded([&] { FForm.FormCreate(Args); });
}

QtMainWindow::~QtMainWindow() { FJobs.SetNotify(nullptr); }

void QtMainWindow::BringOntoScreen() {
  const QRect Bounds = geometry();
  for (const QScreen* Screen : QGuiApplication::screens()) {
    if (Screen->geometry().intersects(Bounds)) return;
  }
  const QScreen* Primary = QGuiApplication::primaryScreen();
  if (!Primary) return;
  const QRect Area = Primary->geometry();
  setPosition(Area.x() + HalfTowardZero(static_cast<int64_t>(Area.width()) - Bounds.width()),
              Area.y() + HalfTowardZero(static_cast<int64_t>(Area.height()) - Bounds.height()));
}

void QtMainWindow::Destroy() {
  try {
    FForm.FormDestroy();
  } catch (const std::exception&) {
    // The window is closed: there is nobody left to tell.
  }
}

void QtMainWindow::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& Failure) {
    Report(Failure.what());
  }
}

void QtMainWindow::Report(const std::string& Message) {
  // The box must answer the mouse: a grab left from the press would keep every click from it,
  // and the release it swallows would leave the button held in the viewer's eyes.
  setMouseGrabEnabled(false);
  FForm.ReleaseButtons();
  // Cancel kills the program on the spot: nothing more runs, nothing is written.
  if (!ShowErrorBox(this, Message)) std::_Exit(EXIT_FAILURE);
}

void QtMainWindow::SetLeft(int32_t Value) { setPosition(Value, y()); }
void QtMainWindow::SetTop(int32_t Value) { setPosition(x(), Value); }
void QtMainWindow::SetWidth(int32_t Value) {
  resize(BoundedSize(Value, DesktopSize().width()), height());
}
void QtMainWindow::SetHeight(int32_t Value) {
  resize(width(), BoundedSize(Value, DesktopSize().height()));
}

TWindowState QtMainWindow::WindowState() const {
  if (windowState() & Qt::WindowMinimized) return TWindowState::wsMinimized;
  if (windowState() & Qt::WindowMaximized) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void QtMainWindow::SetWindowState(TWindowState State) {
  if (State == TWindowState::wsNormal) return RestoreNormalBounds();
  if (State == WindowState()) return;
  if (!FNormalBounds) FNormalBounds = geometry();
  if (State == TWindowState::wsMaximized) {
    showMaximized();
  } else {
    showMinimized();
  }
}

// The window manager drops the maximized state when a maximized window is moved or resized;
// the normal view still returns to the bounds from before the maximize.
void QtMainWindow::RestoreNormalBounds() {
  if (WindowState() != TWindowState::wsNormal) showNormal();
  if (FNormalBounds) setGeometry(*FNormalBounds);
  FNormalBounds.reset();
}

void QtMainWindow::SetFrameTimer(int32_t Milliseconds) {
  if (Milliseconds < 0) {
    FFrameTimer.stop();
  } else {
    FFrameTimer.start(Milliseconds);
  }
}

void QtMainWindow::SetCursor(TCursor Cursor) {
  if (Cursor == FCursor) return;
  FCursor = Cursor;
  setCursor(ToShape(Cursor));
}

// Painted and handed to the window system before this returns, as a drag or a step needs: an
// update request alone would wait for the toolkit's next frame.
void QtMainWindow::RepaintNow() {
  if (!isExposed()) return;
  update();
  QEvent Request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(this, &Request);
}

void QtMainWindow::Post(std::function<void()> Task) {
  // Queued on the window: a task still waiting when the window goes is dropped with it.
  QMetaObject::invokeMethod(
      this, [this, Task = std::move(Task)] { Guarded(Task); }, Qt::QueuedConnection);
}

TPoint QtMainWindow::PointerPos() const {
  const QPoint P = QCursor::pos();
  return {P.x(), P.y()};
}

TSize QtMainWindow::PrimaryScreenSize() const {
  const QScreen* Screen = QGuiApplication::primaryScreen();
  if (!Screen) return {};
  return {Screen->size().width(), Screen->size().height()};
}

std::string QtMainWindow::ExecutablePath() const {
  return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

void QtMainWindow::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  FCanvas.BeginPaint(&Painter, width(), height());
  try {
    FForm.FormPaint();
  } catch (const std::exception& Failure) {
    // No modal box inside a paint: report it once the paint is over.
    const std::string Message = Failure.what();
    QTimer::singleShot(0, this, [this, Message] { Report(Message); });
  }
  FCanvas.EndPaint();
  // The decodes and decoder programs held until the first paint that shows the picture start
  // once that paint has been handed to the window system, not while it is still being flushed to
  // it, and not while the picture's part is still decoding behind a first paint of the background
  // alone; so is the icon drawn, which took a few milliseconds of the start.
  if (!FPictureShown && FForm.PictureShown()) {
    FPictureShown = true;
    QTimer::singleShot(0, this, [this] {
      FJobs.Resume();
      ReleaseWaitingDecoders();
      setIcon(AppIcon());
    });
  }
  if (FForm.CatalogueToRead()) {
    QTimer::singleShot(0, this, [this] { Guarded([this] { FForm.ReadCatalogue(); }); });
  }
}

void QtMainWindow::mousePressEvent(QMouseEvent* Event) {
  if (!IsViewerButton(Event->button())) return;
  Guarded([&] {
    FForm.FormMouseDown(ToButton(Event->button()), ToShift(Event->buttons()),
                        Event->position().toPoint().x(), Event->position().toPoint().y());
  });
}

void QtMainWindow::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (!IsViewerButton(Event->button())) return;
  Guarded([&] {
    FForm.FormMouseDown(ToButton(Event->button()), ToShift(Event->buttons()) | ssDouble,
                        Event->position().toPoint().x(), Event->position().toPoint().y());
  });
}

void QtMainWindow::mouseMoveEvent(QMouseEvent* Event) {
  Guarded([&] {
    FForm.FormMouseMove(ToShift(Event->buttons()), Event->position().toPoint().x(),
                        Event->position().toPoint().y());
  });
}

void QtMainWindow::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->buttons() == Qt::NoButton) setMouseGrabEnabled(false);
  if (!IsViewerButton(Event->button())) return;
  Guarded([&] {
    FForm.FormMouseUp(ToButton(Event->button()), ToShift(Event->buttons()),
                      Event->position().toPoint().x(), Event->position().toPoint().y());
  });
}

void QtMainWindow::wheelEvent(QWheelEvent* Event) {
  const int Delta = Event->angleDelta().y();
  if (Delta == 0 && Event->angleDelta().x() != 0) return;
  const QPoint At = Event->position().toPoint();
  Guarded([&] { FForm.FormMouseWheel(ToShift(Event->buttons()), Delta, {At.x(), At.y()}); });
}

// A window of the toolkit's own has no drag handlers: the drag's events come here.
bool QtMainWindow::event(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
      DragEnter(static_cast<QDragMoveEvent&>(*Event));
      return true;
    case QEvent::Drop:
      Drop(static_cast<QDropEvent&>(*Event));
      return true;
    // Nothing here takes the keyboard; the toolkit would only tell the accessibility bridge,
    // starting it (and, where there is no session bus, a bus of its own) for a window that has
    // no text or control for a screen reader.
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      return true;
    default:
      return QRasterWindow::event(Event);
  }
}

void QtMainWindow::DragEnter(QDragMoveEvent& Event) {
  if (Event.mimeData()->hasUrls()) {
    Event.acceptProposedAction();
  } else {
    Event.ignore();
  }
}

void QtMainWindow::Drop(QDropEvent& Event) {
  TStringList Names;
  // Read as a URI named on the command line is: a file: URI names its file, any other is
  // refused by name.
  for (const QUrl& Url : Event.mimeData()->urls()) {
    Names.push_back(
        PictureNameOf(Url.toString(QUrl::FullyEncoded).toStdString(), TPathStyle::Posix));
  }
  if (Names.empty()) return Event.ignore();
  Event.acceptProposedAction();
  Guarded([&] { FForm.FormDropFiles(Names); });
}

}  // namespace orvi
