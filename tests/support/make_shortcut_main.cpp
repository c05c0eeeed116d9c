// Writes a shortcut to a target path: make_shortcut LINK TARGET. For the end-to-end tests.
#include <cstdio>

#include "support/ShortcutWriter.h"
#include "support/TempDir.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_shortcut LINK TARGET\n");
    return 2;
  }
  orvi::test::WriteFile(argv[1], orvi::test::MakeShortcut(argv[2]));
  return 0;
}
