#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/posix/SettingsLocation.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable, or removes it, while it lives.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* Name, const std::optional<std::string>& Value) : FName(Name) {
    if (const char* Old = std::getenv(Name)) FOld = Old;
    Set(Value);
  }
  ~EnvironmentValue() { Set(FOld); }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  void Set(const std::optional<std::string>& Value) const {
    if (Value) {
      setenv(FName, Value->c_str(), 1);
    } else {
      unsetenv(FName);
    }
  }

  const char* FName;
  std::optional<std::string> FOld;
};

enum class Layout {
  Installed,  // <prefix>/bin/orvi with the decoder program where the installed tree keeps it
  Portable,   // the viewer and the decoder program side by side in a folder of their own
  BinOnly,    // a folder named bin, but no installed tree around it
};

enum class Runner {
  Root,   // the tree's owner; root itself when the tests run as root, as on /usr
  User,   // someone else, who cannot write the tree
  Owner,  // a user who owns the tree, as a prefix in the home folder
};

// What XDG_CONFIG_HOME holds.
enum class XdgValue { Absolute, Relative, Empty, Unset };
enum class Expected { Beside, XdgFolder, DefaultFolder };

// Makes the tree the layout names under Tree and returns the viewer's path in it.
std::string MakeTree(const std::string& Tree, Layout Kind) {
  const fs::path Viewer =
      Kind == Layout::Portable ? fs::path(Tree) / "orvi" : fs::path(Tree) / "bin" / "orvi";
  fs::create_directories(Viewer.parent_path());
  test::WriteFile(Viewer, "");
  fs::path Decoder = Viewer.parent_path() / "orvi-decode";
  if (Kind == Layout::Installed) {
    Decoder = (Viewer.parent_path() / ORVI_HELPERS_FROM_BIN / "orvi-decode").lexically_normal();
  }
  if (Kind != Layout::BinOnly) {
    fs::create_directories(Decoder.parent_path());
    test::WriteFile(Decoder, "");
    chmod(Decoder.c_str(), 0755);
  }
  // Others may look in, as into /usr, but not write.
  for (const auto& Entry : fs::recursive_directory_iterator(Tree)) {
    if (Entry.is_directory()) chmod(Entry.path().c_str(), 0755);
  }
  chmod(Tree.c_str(), 0755);
  return Viewer;
}

TEST(SettingsLocation, InstalledTreeUsesTheConfigFolderAndAPortableCopyItsOwn) {
  struct Case {
    const char* What;
    Layout Kind;
    Runner Who;
    bool FileBeside;
    XdgValue Config;
    Expected Where;
  };
  using enum Layout;
  using enum Runner;
  using enum XdgValue;
  using enum Expected;
  for (const Case& C : {
           Case{"installed, run by root", Installed, Root, false, Absolute, XdgFolder},
           Case{"installed, run by root, a file beside it from an older version", Installed, Root,
                true, Absolute, XdgFolder},
           Case{"installed, run by a user", Installed, User, false, Absolute, XdgFolder},
           Case{"installed in a prefix of the user's own", Installed, Owner, false, Absolute,
                XdgFolder},
           Case{"installed, relative XDG_CONFIG_HOME", Installed, User, false, Relative,
                DefaultFolder},
           Case{"installed, empty XDG_CONFIG_HOME", Installed, Root, false, Empty, DefaultFolder},
           Case{"installed, no XDG_CONFIG_HOME", Installed, Root, false, Unset, DefaultFolder},
           Case{"portable, run by root", Portable, Root, false, Absolute, Beside},
           Case{"portable, in the user's own folder", Portable, Owner, false, Absolute, Beside},
           Case{"portable, a folder the user cannot write", Portable, User, false, Absolute,
                XdgFolder},
           Case{"portable, a folder the user cannot write, no XDG_CONFIG_HOME", Portable, User,
                false, Unset, DefaultFolder},
           Case{"portable, a folder the user cannot write, the file there", Portable, User, true,
                Absolute, Beside},
           Case{"a bin folder with no installed tree around it", BinOnly, Root, false, Absolute,
                Beside},
       }) {
    test::TempDir Tree;
    test::TempDir Home;
    const std::string Viewer = MakeTree(Tree.Path(), C.Kind);
    if (C.FileBeside) test::WriteFile(Viewer + ".ini", "");
    const EnvironmentValue HomeValue("HOME", Home.Path());
    const std::optional<std::string> ConfigValues[] = {Home / "cfg", "cfg", "", std::nullopt};
    const EnvironmentValue ConfigValue("XDG_CONFIG_HOME", ConfigValues[static_cast<int>(C.Config)]);
    std::optional<test::Unprivileged> AsUser;
    if (C.Who != Root) AsUser.emplace(C.Who == Owner ? Tree.Path() : Home.Path());

    const TSettingsLocation Got = SettingsLocationFor(Viewer);

    const std::string Config = C.Where == DefaultFolder ? Home / ".config/orvi" : Home / "cfg/orvi";
    const TSettingsLocation Want = C.Where == Beside
                                       ? TSettingsLocation{Viewer + ".ini", {}}
                                       : TSettingsLocation{Config + "/orvi.ini", Config};
    EXPECT_EQ(std::pair(Got.FileName, Got.Folder), std::pair(Want.FileName, Want.Folder)) << C.What;
  }
}

}  // namespace
}  // namespace orvi
