/*
 * Turns the arguments into one decision for the caller to act on, and holds the help and version
 * texts. The first argument decides, and the second is read only after "--". Picture names pass
 * through PictureNameOf in Posix style, so a file: URI arrives as a plain path.
 */
#include "app/CommandLine.h"

#include "base/FileUri.h"

namespace orvi {
namespace {

// The argument as it goes into the one line of the report: a control character would break it.
std::string Printable(std::string Text) {
  for (char& C : Text) {
    const unsigned char Byte = static_cast<unsigned char>(C);
    // Bytes from 0x80 up are kept, so a UTF-8 name stays readable; as a signed char they would be
    // negative and count as below 0x20.
    if (Byte < 0x20 || Byte == 0x7f) C = '?';
  }
  return Text;
}

TCommandLine Picture(const std::string& Name) {
  return {TCommandLine::TAction::Open, PictureNameOf(Name, TPathStyle::Posix), {}};
}

}  // namespace

TCommandLine ReadCommandLine(const TStringList& Args,
                             const std::function<bool(const std::string&)>& IsFile) {
  if (Args.empty()) return {};
  const std::string& First = Args[0];
  if (First == "--help") return {TCommandLine::TAction::Help, {}, {}};
  if (First == "--version") return {TCommandLine::TAction::Version, {}, {}};
  if (First == "--") return Args.size() > 1 ? Picture(Args[1]) : TCommandLine{};
  // IsFile is asked only about a name that begins with a dash. A lone "-" is refused too, unless a
  // file has that name.
  if (!First.starts_with('-') || IsFile(First)) return Picture(First);
  return {TCommandLine::TAction::Refuse,
          {},
          "orvi: unknown option \"" + Printable(First) + "\"; see orvi --help"};
}

std::string UsageText() {
  return "Usage: orvi [--] [picture]\n"
         "       orvi --help | --version\n"
         "Shows the picture in a frameless window that stays above all others, driven\n"
         "by the mouse alone (man orvi lists the gestures). A picture whose name begins\n"
         "with \"-\" is named after -- or as ./-name.\n"
         "\n"
         "  --help     print this text and exit\n"
         "  --version  print the version and exit\n"
         "  --         end of the options: the next argument is the picture\n";
}

std::string VersionText() { return std::string("orvi ") + ORVI_VERSION + "\n"; }

}  // namespace orvi
