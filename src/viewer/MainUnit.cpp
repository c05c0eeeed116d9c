#include "viewer/MainUnit.h"

#include <algorithm>
#include <utility>

#include "base/FileUri.h"
#include "base/StringOps.h"
#include "platform/FolderOrder.h"
#include "viewer/ViewGeometry.h"

namespace orvi {

std::string LineBreak;

namespace {

constexpr TColor DefaultBackground = 16711680;

// A stored size of no pixels counts as absent. One of a few pixels, as a drag past the opposite
// edge once left behind, grows to the smallest a drag leaves: a window that can be seen and
// grabbed.
int32_t StoredSize(const ISettings& Settings, const std::string& Key, int32_t Default) {
  const int32_t Value = Settings.ReadInteger("form", Key, Default);
  return Value > 0 ? std::max(Value, SmallestDraggedSize) : Default;
}

std::string FailureLines(const std::string& FileName, const std::string& Resolved) {
  std::string Lines = "Cannot open \"" + Resolved + "\".";
  if (FileName != Resolved) Lines += LineBreak + "  @ \"" + FileName + "\".";
  return Lines;
}

// What a failed open leaves: a picture of no size that draws nothing.
class TEmptyPicture : public IPicture {
 public:
  int32_t Width() const override { return 0; }
  int32_t Height() const override { return 0; }
  bool Update() override { return false; }
  bool Complete() const override { return true; }
  bool Failed() const override { return false; }
  void PrepareBitmap() override {}
  void DrawActualSize(ICanvas&, const TRect&, TPoint) override {}
  void DrawFitted(ICanvas&, const TRect&) override {}
};

// Where FileName is in Entries, -1 where it is not. Linux keeps a.png and A.png apart: the file
// itself first, a case-blind match only without it.
int32_t IndexOfEntry(const TStringList& Entries, const std::string& FileName) {
  const auto Exact = std::find(Entries.begin(), Entries.end(), FileName);
  return Exact != Entries.end() ? static_cast<int32_t>(Exact - Entries.begin())
                                : IndexOfText(Entries, FileName);
}

bool ShortcutToPicture(const TSystem& System, const TStringList& Extensions,
                       const std::string& Shortcut) {
  try {
    return HasImageExtension(ResolveShortcut(System, Shortcut), Extensions);
  } catch (const Exception&) {
    // An unreadable shortcut in the folder is no picture; it must not spoil the open.
    return false;
  }
}

// The pictures of Folder and the shortcuts to pictures in it, in the order the folder gives.
// Reads nothing of a form: the folder reader's thread calls it too.
TStringList CatalogueIn(const TSystem& System, const TStringList& Extensions,
                        const std::string& Folder) {
  const std::string Mask = BuildMask(Extensions, ";", "*", "") + ";*.lnk";
  TStringList Entries;
  System.Files.ScanFolder(Entries, Folder, Mask);
  std::erase_if(Entries, [&](const std::string& Entry) {
    return EndsWithText(Entry, ".lnk") && !ShortcutToPicture(System, Extensions, Entry);
  });
  return Entries;
}

}  // namespace

std::string ResolveShortcut(const TSystem& System, const std::string& FileName) {
  // A URI is never read as a name relative to the current folder.
  if (!EndsWithText(FileName, ".lnk") || IsUri(FileName)) return FileName;
  if (!System.Files.FileExists(FileName)) return {};
  return System.Shortcuts.ReadShortcutFile(FileName);
}

TMainForm::TMainForm(IWindow& Window, IPictureSource& Pictures, const TSystem& System)
    : Window(Window),
      Pictures(Pictures),
      System(System),
      FolderReader([this](const std::string& Folder, std::optional<TStringList> Entries) {
        this->Window.Post(
            [this, Folder, Entries = std::move(Entries)] { FolderRead(Folder, Entries); });
      }) {}

TMainForm::~TMainForm() = default;

void TMainForm::FormCreate(const TStringList& Args) {
  Config = std::make_unique<TOrviConfig>();
  FileList = std::make_unique<TStringList>();
  FileIndex = -1;
  LineBreak = "\r\n";
  SettingsRead = false;
  if (!Args.empty()) LoadFile(PictureToOpen(Args[0]), true);
  LoadSettings();
  if (Picture) Picture->ShowAt({ScrollX, ScrollY}, {Window.Width(), Window.Height()});
  Created = true;
}

void TMainForm::LoadSettings() {
  const std::unique_ptr<ISettings> Settings = System.Settings.Open(Window.ExecutablePath());
  const TSize Screen = Window.PrimaryScreenSize();
  Window.SetWidth(StoredSize(*Settings, "width", 320));
  Window.SetHeight(StoredSize(*Settings, "height", 240));
  Window.SetLeft(Settings->ReadInteger(
      "form", "left", HalfTowardZero(static_cast<int64_t>(Screen.Width) - Window.Width())));
  Window.SetTop(Settings->ReadInteger(
      "form", "top", HalfTowardZero(static_cast<int64_t>(Screen.Height) - Window.Height())));
  Window.Canvas().SetBrushColor(Settings->ReadInteger("form", "color", DefaultBackground));
  Config->LoadSettings(*Settings);
  SettingsRead = true;
}

void TMainForm::SaveSettings() {
  // A start that failed before the settings were read shows the built-in window and colour;
  // writing those would throw away what the user had stored.
  if (!SettingsRead) return;
  // Read again, so that what another program wrote meanwhile survives.
  const std::unique_ptr<ISettings> Settings = System.Settings.Open(Window.ExecutablePath());
  // All five values reach the file in one replacement, so a failure cannot leave some keys
  // new and others old.
  Settings->SetInteger("form", "left", Window.Left());
  Settings->SetInteger("form", "top", Window.Top());
  Settings->SetInteger("form", "width", Window.Width());
  Settings->SetInteger("form", "height", Window.Height());
  Settings->SetInteger("form", "color", Window.Canvas().BrushColorAsRGB());
  Config->SaveSettings(*Settings);
  Settings->UpdateFile();
}

void TMainForm::FormDestroy() {
  SaveSettings();
  FileList.reset();
  Config.reset();
  Picture.reset();
}

void TMainForm::FormDropFiles(const TStringList& FileNames) {
  if (!FileNames.empty()) LoadFile(PictureToOpen(FileNames[0]), true);
}

void TMainForm::LoadFile(const std::string& FileName, bool Rescan) {
  const std::string Resolved = ResolveShortcut(System, FileName);
  ErrorText.clear();
  InfoText.clear();
  LoadedName = FileName;
  LoadedTarget = Resolved;
  bool Opened = false;
  try {
    Picture.reset();
    // A picture the user names is shown once the part the window shows is decoded; a step of the
    // wheel shows it when that part is done, so that a fast run of steps never waits for the
    // pictures it passes over. The rest is decoded behind the window.
    Pictures.ShowNextAt({ScrollX, ScrollY},
                        ViewMode == 2 ? TSize{} : TSize{Window.Width(), Window.Height()});
    if (IsUri(Resolved)) throw Exception("No file of this machine: " + Resolved);
    Picture = Pictures.Open(Resolved, Rescan && Created);
    Opened = true;
    InfoText = DescriptionLines(FileName, Resolved);
    if (Rescan) RebuildCatalogue(FileName);
  } catch (const std::exception&) {
    // Out of memory while decoding counts as a failed open, like damaged data.
    if (!Picture) Picture = std::make_unique<TEmptyPicture>();
    ErrorText = FailureLines(FileName, Resolved);
    // The wheel would have nowhere to go from a first picture that cannot be opened, although
    // its folder may hold others; a catalogue that exists is the user's way back and stays. A
    // folder without pictures, no name at all or a URI has no folder of pictures around it.
    if (Rescan && !Opened && FileList->empty() && !FileName.empty() && !IsUri(FileName) &&
        !System.Files.FolderExists(Resolved)) {
      TryRebuildCatalogue(FileName);
    }
  }
  // Until the part of a stepped-to picture the window shows is decoded, the window keeps showing
  // the one before it.
  if (Picture->Ready()) Window.RepaintNow();
  FrameWaited = false;
  StartFrameClock();
  ReadNeighboursAhead();
}

void TMainForm::PictureProgress() {
  if (!Picture) return;
  if (FrameWaited) {
    FrameDue();
    return;
  }
  if (!Picture->Update()) return;
  if (Picture->Failed()) {
    InfoText.clear();
    ErrorText = FailureLines(LoadedName, LoadedTarget);
  } else if (!InfoText.empty()) {
    // A picture taken before its header tells its size once its decoder has said it.
    InfoText = DescriptionLines(LoadedName, LoadedTarget);
  }
  Window.RepaintNow();
  StartFrameClock();
}

void TMainForm::FrameDue() {
  FrameWaited = false;
  if (!Picture || Window.WindowState() == TWindowState::wsMinimized) return;
  if (!Picture->NextFrame()) {
    FrameWaited = true;
    return;
  }
  Window.RepaintNow();
  StartFrameClock();
}

void TMainForm::WindowStateChanged() {
  FrameWaited = false;
  if (Picture) StartFrameClock();
}

// The shown frame stays its full time from now; a minimised window neither shows nor decodes
// frames, and a still picture has no clock.
void TMainForm::StartFrameClock() {
  const bool Seen = Window.WindowState() != TWindowState::wsMinimized;
  Picture->DecodeFrames(Seen);
  Window.SetFrameTimer(Seen && Picture->Complete() ? Picture->FrameDelay() : -1);
}

// The catalogue entries on either side of the shown one are decoded ahead, for the view shown,
// so that the wheel's next step finds them ready.
void TMainForm::ReadNeighboursAhead() {
  const auto Count = static_cast<int64_t>(FileList ? FileList->size() : 0);
  TStringList Neighbours;
  if (FileIndex >= 0 && FileIndex < Count && Count >= 2) {
    for (const int64_t Step : {int64_t{1}, Count - 1}) {
      const std::string& Entry = (*FileList)[static_cast<size_t>((FileIndex + Step) % Count)];
      if (std::find(Neighbours.begin(), Neighbours.end(), Entry) == Neighbours.end()) {
        Neighbours.push_back(Entry);
      }
    }
  }
  const TSize Fitted = ViewMode == 2 ? TSize{Window.Width(), Window.Height()} : TSize{};
  Pictures.ReadAhead(Neighbours, Fitted);
}

std::string TMainForm::DescriptionLines(const std::string& FileName,
                                        const std::string& Resolved) const {
  std::string Lines = "File: " + Resolved + LineBreak;
  if (FileName != Resolved) Lines += "  @ \"" + FileName + "\"." + LineBreak;
  Lines += "Width: " + std::to_string(Picture->Width()) + LineBreak;
  Lines += "Height: " + std::to_string(Picture->Height()) + LineBreak;
  return Lines;
}

TStringList TMainForm::CatalogueOf(const std::string& Folder) const {
  return CatalogueIn(System, Config->Extensions(), Folder);
}

// A folder named or dropped, or a shortcut to one, stands for the first picture of that folder's
// catalogue; one without pictures is opened as it is, and fails as any file that is no picture.
std::string TMainForm::PictureToOpen(const std::string& Name) const {
  const std::string Folder = FolderNamedBy(Name);
  if (Folder.empty()) return Name;
  try {
    const TStringList Entries = CatalogueOf(Folder);
    return Entries.empty() ? Name : Entries.front();
  } catch (const Exception&) {
    return Name;
  }
}

// The folder itself, or the folder a shortcut points at; empty for anything else.
std::string TMainForm::FolderNamedBy(const std::string& Name) const {
  if (IsUri(Name)) return {};
  if (System.Files.FolderExists(Name)) return Name;
  if (!EndsWithText(Name, ".lnk")) return {};
  try {
    const std::string Target = ResolveShortcut(System, Name);
    return !Target.empty() && System.Files.FolderExists(Target) ? Target : std::string{};
  } catch (const Exception&) {
    // The open reads the shortcut again and reports why it cannot.
    return {};
  }
}

void TMainForm::TryRebuildCatalogue(const std::string& FileName) {
  try {
    RebuildCatalogue(FileName);
  } catch (const std::exception&) {
    // An unlistable folder leaves no catalogue, as before; the failure lines already say enough.
  }
}

void TMainForm::RebuildCatalogue(const std::string& FileName) {
  if (!Created) {
    // Until then the catalogue is the picture alone.
    *FileList = {FileName};
    FileIndex = 0;
    CataloguePutOff = FileName;
    return;
  }
  CataloguePutOff.clear();
  FileList->clear();
  const std::string Folder = ExtractFolder(FileName);
  *FileList = CatalogueOf(Folder);
  FileIndex = IndexOfEntry(*FileList, FileName);
  if (FileIndex == -1) {
    FileIndex = static_cast<int32_t>(FileList->size());
    FileList->push_back(FileName);
  }
  Window.WatchFolder(Folder);
}

bool TMainForm::PictureShown() const { return !Picture || Picture->Ready(); }

bool TMainForm::CatalogueToRead() const { return !CataloguePutOff.empty() && PictureShown(); }

void TMainForm::ReadCatalogue() {
  if (CataloguePutOff.empty()) return;
  const std::string FileName = CataloguePutOff;
  try {
    RebuildCatalogue(FileName);
  } catch (const std::exception&) {
    // As for a catalogue read with its picture: none, and the picture's failure lines.
    CataloguePutOff.clear();
    FileIndex = -1;
    ErrorText = FailureLines(LoadedName, LoadedTarget);
  }
  ReadNeighboursAhead();
  Window.RepaintNow();
}

std::optional<std::string> TMainForm::ShownEntry() const {
  const auto Count = static_cast<int64_t>(FileList ? FileList->size() : 0);
  if (FileIndex < 0 || FileIndex >= Count) return std::nullopt;
  return (*FileList)[static_cast<size_t>(FileIndex)];
}

void TMainForm::FolderChanged() {
  const std::optional<std::string> Shown = ShownEntry();
  if (!Shown) return;
  FolderReader.Read(ExtractFolder(*Shown), [System = System, Extensions = Config->Extensions()](
                                               const std::string& Listed) {
    return CatalogueIn(System, Extensions, Listed);
  });
}

// A folder that could not be listed just now keeps the catalogue it had, and a reading of a folder
// the wheel has meanwhile left is of no use. One that finds the catalogue as it was (a folder kept
// busy by files that are no pictures is read once a second) changes nothing on the screen.
void TMainForm::FolderRead(const std::string& Folder, const std::optional<TStringList>& Entries) {
  const std::optional<std::string> Shown = ShownEntry();
  if (!Entries || !Shown || ExtractFolder(*Shown) != Folder) return;
  const TStringList Before = std::exchange(*FileList, *Entries);
  const int32_t IndexBefore = std::exchange(FileIndex, PlaceOfShown(*Shown));
  if (*FileList == Before && FileIndex == IndexBefore) return;
  ReadNeighboursAhead();
  Window.RepaintNow();
}

// The shown picture's index in the catalogue just read. One that has gone from the folder stays
// on the screen, and in the catalogue at the place its name has in the folder's order, so that
// the wheel goes on from it as it would have.
int32_t TMainForm::PlaceOfShown(const std::string& Shown) const {
  const int32_t Found = IndexOfEntry(*FileList, Shown);
  if (Found != -1) return Found;
  const auto Place = std::lower_bound(FileList->begin(), FileList->end(), Shown, NameOrderLess);
  const auto Inserted = FileList->insert(Place, Shown);
  return static_cast<int32_t>(Inserted - FileList->begin());
}

}  // namespace orvi
