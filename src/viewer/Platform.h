#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Types.h"

namespace orvi {

class ICanvas;

// A picture opened for showing. Its size comes from its header at once; its pixels may still be
// decoding behind, and it draws what it has.
class IPicture {
 public:
  virtual ~IPicture() = default;
  // The size as shown; 0 x 0 once its decode failed.
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Takes what the decode behind it finished since the last call; true when anything changed.
  virtual bool Update() = 0;
  // Every pixel decoded, or the decode failed.
  virtual bool Complete() const = 0;
  // The part the window showed when it was opened is decoded, or it is complete: it may be
  // painted now.
  virtual bool Ready() const { return Complete(); }
  // Where the window will show this picture at actual size, when that changed after it was
  // opened (the window's size read from the settings after the first picture was opened): the
  // rows decoded before the window's first paint are then the ones it will show.
  virtual void ShowAt(TPoint /*Scroll*/, TSize /*Window*/) {}
  // Its data turned out damaged after its header was read.
  virtual bool Failed() const = 0;
  // Turns the decoded picture into the form that paints fastest; later calls do nothing.
  virtual void PrepareBitmap() = 0;
  // At actual size: the picture's pixels from From, as many as Dest holds, into Dest.
  virtual void DrawActualSize(ICanvas& Canvas, const TRect& Dest, TPoint From) = 0;
  // The whole picture, fitted into Dest.
  virtual void DrawFitted(ICanvas& Canvas, const TRect& Dest) = 0;
  // Of a moving picture whose first frame is complete: how long the shown frame stays, in
  // milliseconds; -1 for a still picture, and once the shown frame is the last for good.
  virtual int32_t FrameDelay() const { return -1; }
  // Shows the next frame if it is decoded: true when it did. The window hears when one is.
  virtual bool NextFrame() { return false; }
  // Frames are decoded ahead, or none is begun while nobody can see them.
  virtual void DecodeFrames(bool /*Ahead*/) {}
};

// Where pictures come from: decoded now or behind the window, read ahead, let go of.
class IPictureSource {
 public:
  virtual ~IPictureSource() = default;
  // The picture of FileName, a file name with any shortcut already followed. With Wait it is
  // complete on return, as when the user names a picture; without, it may still be decoding
  // (a step of the wheel), and the window hears when it is done. Throws Exception for a file it
  // cannot show.
  virtual std::unique_ptr<IPicture> Open(const std::string& FileName, bool Wait) = 0;
  // Where the window shows the pictures opened next: at actual size, Window's size of them from
  // the Scroll offsets (which each picture's size still bounds); the whole of them for an empty
  // Window (the fitted view). With Wait, Open then waits only for that part, and without, the
  // window hears once that part is decoded; the rest is decoded behind it.
  virtual void ShowNextAt(TPoint /*Scroll*/, TSize /*Window*/) {}
  // Decodes these catalogue entries ahead (shortcuts followed there, not here), each also
  // reduced to fit FitInto when that is not empty, and lets go of every other picture read ahead.
  virtual void ReadAhead(const TStringList& Entries, TSize FitInto) = 0;
};

class ICanvas {
 public:
  virtual ~ICanvas() = default;
  virtual TColor BrushColor() const = 0;
  virtual void SetBrushColor(TColor Color) = 0;
  // The brush colour as plain 24-bit RGB.
  virtual TColor BrushColorAsRGB() const = 0;
  virtual void Clear() = 0;
  // Plain copy of the source pixels, stretched when the rectangles differ; nothing for empty ones.
  virtual void CopyRect(const TRect& Dest, const TPixelView& Source, const TRect& SourceRect) = 0;
  virtual void SetFontColor(TColor Color) = 0;
  // Left and top aligned, word-wrapped, lines separated by CR LF, no opaque background.
  virtual void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) = 0;
};

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

enum class TCursor {
  crDefault,
  crSizeN,
  crSizeS,
  crSizeE,
  crSizeW,
  crSizeNE,
  crSizeNW,
  crSizeSE,
  crSizeSW,
};

// What the viewer needs of its window and of the desktop around it.
class IWindow {
 public:
  virtual ~IWindow() = default;
  virtual int32_t Left() const = 0;
  virtual int32_t Top() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void SetLeft(int32_t Value) = 0;
  virtual void SetTop(int32_t Value) = 0;
  // A value below 0 is applied as 0; a real window may bound the size further (at least one
  // pixel, at most what its screens can show), and reads back what it applied.
  virtual void SetWidth(int32_t Value) = 0;
  virtual void SetHeight(int32_t Value) = 0;
  virtual TWindowState WindowState() const = 0;
  // wsNormal always gives back the bounds from before the last maximize, also when the window
  // system has meanwhile dropped the maximized state.
  virtual void SetWindowState(TWindowState State) = 0;
  virtual void Minimize() = 0;
  virtual void SetCursor(TCursor Cursor) = 0;
  virtual void CaptureMouse() = 0;
  // Invalidates and paints before returning; does nothing while the window is not shown.
  virtual void RepaintNow() = 0;
  virtual void Close() = 0;
  // The pointer's screen position at the moment of the call.
  virtual TPoint PointerPos() const = 0;
  virtual TSize PrimaryScreenSize() const = 0;
  virtual std::string ExecutablePath() const = 0;
  virtual ICanvas& Canvas() = 0;
  // From now on reports changes of Folder's entries (files added, removed, renamed) to
  // TMainForm::FolderChanged on the UI thread, a burst of them once it has settled (TFolderSettle:
  // quiet for FolderSettleTime, or FolderSettleMost after its first change), and those of no other
  // folder; empty reports none. A folder that cannot be watched reports nothing.
  virtual void WatchFolder(const std::string& Folder) = 0;
  // Runs Task on the UI thread after the events already waiting, in the order posted. Safe to
  // call from any thread; a task posted while the window goes away may never run.
  virtual void Post(std::function<void()> Task) = 0;
  // Calls TMainForm::FrameDue on the UI thread once Milliseconds have passed; a later call
  // replaces the one waiting, and one of less than 0 just takes it back.
  virtual void SetFrameTimer(int32_t Milliseconds) = 0;
};

// The messages of the two ways a shortcut can fail to give a target.
extern const char* const ShortcutUnreadable;
extern const char* const ShortcutWithoutPath;

// What the viewer needs of the file system: one implementation per operating system.
class IFileSystem {
 public:
  virtual ~IFileSystem() = default;
  // True when a file that is not a folder exists under the name.
  virtual bool FileExists(const std::string& FileName) const = 0;
  // True when a folder exists under the name.
  virtual bool FolderExists(const std::string& Name) const = 0;
  // Adds the full names of the files directly in Folder whose names match one of the
  // ';'-separated patterns of Mask (case ignored), in NameOrderLess order. An empty Folder lists
  // nothing. Throws Exception when the folder cannot be listed.
  virtual void ScanFolder(TStringList& List, const std::string& Folder,
                          const std::string& Mask) const = 0;
};

// Reads the target out of a Windows shortcut (.lnk) file.
class IShortcutResolver {
 public:
  virtual ~IShortcutResolver() = default;
  // The target path, UTF-8. Throws Exception(ShortcutUnreadable) or
  // Exception(ShortcutWithoutPath).
  virtual std::string ReadShortcutFile(const std::string& FileName) const = 0;
};

// The settings file's content (ini) as the viewer reads and writes it.
class ISettings {
 public:
  virtual ~ISettings() = default;
  virtual int32_t ReadInteger(const std::string& Section, const std::string& Key,
                              int32_t Default) const = 0;
  // Changes the held content only.
  virtual void SetInteger(const std::string& Section, const std::string& Key, int32_t Value) = 0;
  // Replaces the file with the held content in one step; throws Exception, file unchanged.
  virtual void UpdateFile() = 0;
};

// Where the settings of the program at ExecutablePath live, and opening them.
class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;
  // Read whole now; a missing file counts as empty; an unreadable one throws Exception.
  virtual std::unique_ptr<ISettings> Open(const std::string& ExecutablePath) = 0;
};

// The three together, as the viewer is given them.
struct TSystem {
  IFileSystem& Files;
  IShortcutResolver& Shortcuts;
  ISettingsStore& Settings;
};

}  // namespace orvi
