/*
 * Pins down, mostly with tables of input and expected output, the rules for file names: endings,
 * masks, folders, absolute names and sort order. Two ways of comparing must not be mixed up:
 * endings are matched with case, while masks, SameText and IndexOfText ignore it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/StringOps.h"
#include "platform/FolderName.h"
#include "platform/FolderOrder.h"
#include "platform/posix/FileAccess.h"
#include "viewer/ConfigUnit.h"

namespace orvi {
namespace {

TEST(StringOps, EndsWithTextIsExact) {
  struct Case {
    const char* Text;
    const char* Ending;
    bool Expected;
  };
  // An ending longer than the text does not match, one equal to the whole text does, and an empty
  // ending matches everything. A trailing blank is part of the text, so it spoils the match.
  for (const Case& C : {Case{"a.jpg", ".jpg", true}, Case{"a.JPG", ".jpg", false},
                        Case{"jpg", ".jpg", false}, Case{"", "", true}, Case{"abc", "", true},
                        Case{".lnk", ".lnk", true}, Case{"x.lnk ", ".lnk", false}}) {
    EXPECT_EQ(EndsWithText(C.Text, C.Ending), C.Expected) << C.Text << " / " << C.Ending;
  }
}

TEST(StringOps, HasImageExtensionUsesTheConfiguredEndings) {
  const TOrviConfig Config;
  EXPECT_EQ(Config.Extensions(),
            (TStringList{".bmp", ".png", ".gif", ".jpg", ".jpeg", ".ico", ".webp", ".tif", ".tiff",
                         ".tga", ".avif", ".heic", ".heif", ".jxl", ".svg"}));
  for (const char* Yes :
       {"a.bmp", "/x/b.png", "c.gif", "d.jpg", "e.jpeg", "f.ico", "g.webp", "h.tif", "i.tiff",
        "j.tga", "k.avif", "l.heic", "m.heif", "n.jxl", "o.svg"}) {
    EXPECT_TRUE(HasImageExtension(Yes, Config.Extensions())) << Yes;
  }
  for (const char* No : {"a.JPG", "b.ppm", "c.lnk", "d.jpg.txt", "jpg", "e.svgz", ""}) {
    EXPECT_FALSE(HasImageExtension(No, Config.Extensions())) << No;
  }
  // Without configured endings no name counts as a picture; there is no built-in list to fall back
  // on.
  EXPECT_FALSE(HasImageExtension("a.jpg", {}));
}

TEST(StringOps, BuildMaskJoinsWithoutLeadingOrTrailingSeparator) {
  // The third and fourth arguments go around each item and the separator only between items, so
  // the caller adds ";*.lnk" itself. An empty list gives an empty mask.
  EXPECT_EQ(BuildMask(TOrviConfig().Extensions(), ";", "*", "") + ";*.lnk",
            "*.bmp;*.png;*.gif;*.jpg;*.jpeg;*.ico;*.webp;*.tif;*.tiff;*.tga;*.avif;*.heic;*.heif;"
            "*.jxl;*.svg;*.lnk");
  EXPECT_EQ(BuildMask({}, ";", "*", ""), "");
  EXPECT_EQ(BuildMask({"a", "b"}, ", ", "<", ">"), "<a>, <b>");
}

TEST(StringOps, ExtractFolder) {
  struct Case {
    const char* Name;
    const char* Folder;
  };
  // The folder ends at the last slash, which is dropped unless it opens the name or follows
  // another slash: /x/ gives /x, but /a.jpg gives / and /x//a.jpg keeps /x//. Backslashes and
  // drive colons are ordinary characters here.
  for (const Case& C :
       {Case{"/home/u/a.jpg", "/home/u"}, Case{"/a.jpg", "/"}, Case{"a.jpg", ""}, Case{"", ""},
        Case{"pics/a.jpg", "pics"}, Case{"//a.jpg", "//"}, Case{"/x//a.jpg", "/x//"},
        Case{"/x/", "/x"}, Case{"/x/y\\z.jpg", "/x"}, Case{"c:a.jpg", ""}}) {
    EXPECT_EQ(ExtractFolder(C.Name), C.Folder) << C.Name;
  }
}

TEST(StringOps, SameTextAndIndexOfTextIgnoreAsciiCase) {
  EXPECT_TRUE(SameText("/X/A.Jpg", "/x/a.jPG"));
  EXPECT_FALSE(SameText("a.jpg", "a.jpeg"));
  const TStringList List{"/p/a.jpg", "/p/B.png", "/p/b.PNG"};
  // Entries 1 and 2 both match when case is ignored; the first one wins.
  EXPECT_EQ(IndexOfText(List, "/p/b.png"), 1);
  EXPECT_EQ(IndexOfText(List, "/p/c.png"), -1);
}

TEST(FolderSearch, MaskMatchesWholeNamesIgnoringCase) {
  const std::string Mask = "*.bmp;*.png;*.gif;*.jpg;*.jpeg;*.ico;*.lnk";
  for (const char* Yes : {"a.JPG", "b.Lnk", "c.jpeg", ".png", "x.y.gif", "ICON.ICO"}) {
    EXPECT_TRUE(MatchesMask(Yes, Mask)) << Yes;
  }
  for (const char* No : {"d.jpg.txt", "e.tif", "jpg", "f.jp", ""}) {
    EXPECT_FALSE(MatchesMask(No, Mask)) << No;
  }
  EXPECT_TRUE(MatchesPattern("abc", "a*c"));
  EXPECT_TRUE(MatchesPattern("ac", "a*c"));
  EXPECT_FALSE(MatchesPattern("abd", "a*c"));
}

TEST(FolderSearch, NormaliseFolder) {
  struct Case {
    const char* Folder;
    const char* Normalised;
  };
  // The result ends in exactly one slash, with repeated slashes, "." and ".." worked out from the
  // text. A relative folder stays relative, and one that cancels itself out becomes "./" rather
  // than an empty string.
  for (const Case& C :
       {Case{"/home/u", "/home/u/"}, Case{"/home/u/", "/home/u/"}, Case{"/home//u///", "/home/u/"},
        Case{"/a/./b/../c", "/a/c/"}, Case{"/..", "/"},
        // Blanks at either end belong to a Linux folder's name.
        Case{"/tmp/holiday ", "/tmp/holiday /"}, Case{" /x", " /x/"}, Case{"/", "/"},
        Case{"pics", "pics/"}, Case{"../pics", "../pics/"}, Case{"a/..", "./"}}) {
    EXPECT_EQ(NormaliseFolder(C.Folder), C.Normalised) << C.Folder;
  }
}

TEST(FileNames, CommandLineNameMadeAbsolute) {
  struct Case {
    const char* Name;
    const char* Current;
    const char* Absolute;
  };
  // An empty name stays empty instead of turning into the current folder, and an empty current
  // folder leaves the name as it is.
  for (const Case& C : {
           Case{"img1.jpg", "/home/u/pics", "/home/u/pics/img1.jpg"},
           Case{"./img1.jpg", "/p", "/p/img1.jpg"},
           Case{"../q/a.png", "/p/r", "/p/q/a.png"},
           Case{"/abs//x/./a.png", "/p", "/abs/x/a.png"},
           Case{"holiday /x.png", "/p", "/p/holiday /x.png"},
           Case{"a.png", "/", "/a.png"},
           Case{"", "/p", ""},
           Case{"a.png", "", "a.png"},
       }) {
    EXPECT_EQ(AbsoluteFileName(C.Name, C.Current), C.Absolute) << C.Name << " in " << C.Current;
  }
}

TEST(FolderSearch, NameOrderIsAFileManagersOrder) {
  // Each row is in order: every name comes before the ones after it.
  const std::vector<TStringList> Rows = {
      {"img1.png", "img2.png", "img10.png", "img100.png"},
      {"a.png", "B.png", "c.png"},
      {"A.png", "a.png"},
      {"img02.png", "img2.png", "img3.png"},
      {"x.png", "x1.png", "x9.png", "x10.png"},
      {"a123.png", "a99999999999999999999999999999.png"},
      {"9 lives.jpg", "10 lives.jpg", "lives.jpg"},
      {"0.png", "00.png", "1.png"},
      {"z.png", "\xc3\xa9t\xc3\xa9.png"},
  };
  // All pairs are tried in both directions, and each name against itself, because a sort needs an
  // order in which nothing precedes itself. Digit runs compare by value, even where they are too
  // long for a 64-bit integer. Names that differ only in case or leading zeros still need a fixed
  // order: A before a, img02 before img2, 0 before 00.
  for (const TStringList& Row : Rows) {
    for (size_t I = 0; I < Row.size(); ++I) {
      for (size_t J = 0; J < Row.size(); ++J) {
        EXPECT_EQ(NameOrderLess(Row[I], Row[J]), I < J) << Row[I] << " / " << Row[J];
      }
    }
  }
}

}  // namespace
}  // namespace orvi
