/*
 * Loads damaged, oversized, empty and misleading files through the real form and checks that each
 * ends in a known message or a shown picture. Outcome turns every load into one string, so that a
 * table of files can be compared with plain text. The tests write their files into a temporary
 * directory and load them one after another into the same form, so a load must also leave it fit
 * for the next.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/FakeWindow.h"
#include "support/HostSystem.h"
#include "support/Pictures.h"
#include "support/ShortcutWriter.h"
#include "support/TempDir.h"
#include "viewer/MainUnit.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;

class HostileFiles : public testing::Test {
 protected:
  void SetUp() override { Form.FormCreate({}); }
  // Tells three endings apart: "opens", the form's own ErrorText, or "escaped: " and the message
  // of an exception that LoadFile let through. Since Form is reused, "opens" also requires that
  // ErrorText from an earlier failure is gone.
  std::string Outcome(const std::string& Name) {
    try {
      Form.LoadFile(Name, true);
    } catch (const Exception& Failure) {
      return std::string("escaped: ") + Failure.what();
    }
    return Form.ErrorText.empty() ? "opens" : Form.ErrorText;
  }
  static std::string CannotOpen(const std::string& Name) { return "Cannot open \"" + Name + "\"."; }

  test::TempDir Dir;
  test::FakeWindow Window;
  TMainForm Form{Window, Window.Pictures, test::HostSystem()};
};

TEST_F(HostileFiles, EveryOneFailsCleanlyOrOpens) {
  const std::string Png = test::PictureBytes("png", 40, 30);
  const std::string Jpeg = test::PictureBytes("jpeg", 40, 30);
  const std::string Bmp = test::PictureBytes("bmp", 40, 30);
  const std::string Ico = test::PictureBytes("ico", 16, 16);
  struct Case {
    std::string Name;
    std::string Bytes;
    bool Opens = false;
  };
  // Opens is false unless given. The PNG bomb is a mere header, yet its 100000 x 100000 pixels
  // would take 40 GB at four bytes each. The last file holds a whole picture and only its name is
  // odd, so it must open.
  std::vector<Case> Cases = {
      {"truncated.png", Png.substr(0, Png.size() / 2)},
      {"truncated.gif", test::TinyGif().substr(0, 20)},
      {"truncated.bmp", Bmp.substr(0, 40)},
      {"truncated.ico", Ico.substr(0, 30)},
      {"truncated-header.jpg", Jpeg.substr(0, 100)},
      {"bomb.png", test::PngHeaderOnly(100000, 100000)},
      {"bomb.gif", test::GifClaiming(65535, 65535)},
      {"offsets.tif", test::TiffWithOffsetPastEnd()},
      {"text.jpg", "Dear diary, today I saved a picture as text."},
      {std::string("bytes-\xff\xfe-not-utf8.png"), Png, true},
  };
  for (const char* Ending : {"bmp", "png", "gif", "jpg", "jpeg", "ico", "cur", "icns", "jpe",
                             "jfif", "tif", "tiff", "xpm", "pbm", "pgm", "ppm"}) {
    // An empty file must fail with the same message whichever decoder its ending may lead to.
    Cases.push_back({std::string("empty.") + Ending, ""});
  }
  for (const Case& C : Cases) {
    test::WriteFile(Dir / C.Name, C.Bytes);
    EXPECT_EQ(Outcome(Dir / C.Name), C.Opens ? "opens" : CannotOpen(Dir / C.Name)) << C.Name;
    EXPECT_EQ(Window.Repaints, 1) << C.Name;
    // Reset for each file, so that the check above counts the repaints of one load: exactly one,
    // whether it failed or not.
    Window.Repaints = 0;
  }
}

TEST_F(HostileFiles, Shortcuts) {
  test::WritePicture(Dir / "real.png", "png", 5, 5);
  // A directory with a shortcut's ending, which cannot be read as a file.
  fs::create_directory(Dir / "folder.lnk");
  test::WriteFile(Dir / "self.lnk", test::MakeShortcut(Dir / "self.lnk"));
  std::string Past = test::MakeShortcut(Dir / "real.png");
  Past[0x4C] = '\x7f';  // the link info's size now points far past the end
  test::WriteFile(Dir / "past.lnk", Past);
  EXPECT_EQ(Outcome(Dir / "folder.lnk"),
            CannotOpen("") + "\r\n  @ \"" + (Dir / "folder.lnk") + "\".");
  EXPECT_EQ(Outcome(Dir / "self.lnk"), CannotOpen(Dir / "self.lnk")) << "followed one step only";
  // A broken shortcut is reported by an exception out of LoadFile, unlike a broken picture, whose
  // message goes to ErrorText.
  EXPECT_EQ(Outcome(Dir / "past.lnk"), std::string("escaped: ") + ShortcutUnreadable);
  EXPECT_EQ(Outcome(Dir / "real.png"), "opens");
  EXPECT_EQ(*Form.FileList, TStringList{Dir / "real.png"})
      << "the folder, the self-link and the broken link are no pictures";
}

TEST_F(HostileFiles, ShortcutCutShortAtEveryOffset) {
  test::WritePicture(Dir / "real.png", "png", 5, 5);
  const std::string Link = test::MakeShortcut(Dir / "real.png");
  for (size_t Length = 0; Length < Link.size(); ++Length) {
    test::WriteFile(Dir / "cut.lnk", Link.substr(0, Length));
    const std::string Got = Outcome(Dir / "cut.lnk");
    // Losing up to four bytes at the end does no harm: of a 200-byte link, the cuts to 196 to 199
    // bytes open and those to 0 to 195 are unreadable.
    const bool Whole = Length + 4 >= Link.size();
    EXPECT_EQ(Got, Whole ? "opens" : std::string("escaped: ") + ShortcutUnreadable) << Length;
  }
}

}  // namespace
}  // namespace orvi
