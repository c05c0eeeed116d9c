"""Prints the id of every end-to-end case (module.Class.test_name), one a line, so CTest can run
each one as a test of its own. Every e2e_*.py module beside this script is searched, so a case or
module added later is found without touching the build. Finding them needs no display: the
modules are only imported.

Fails, saying why, if a module does not import or no case is found at all: either would otherwise
quietly leave cases unrun."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # the modules are imported from the source tree


def cases(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from cases(item)
        else:
            yield item


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    loader = unittest.TestLoader()
    suite = loader.discover(here, pattern="e2e_*.py", top_level_dir=here)
    if loader.errors:
        for error in loader.errors:
            print(error, file=sys.stderr)
        return 1
    # A class imported into a second module is found twice under one id; it is one case.
    ids = sorted({case.id() for case in cases(suite)})
    if not ids:
        print(f"no end-to-end cases in {here}/e2e_*.py", file=sys.stderr)
        return 1
    print("\n".join(ids))
    return 0


if __name__ == "__main__":
    sys.exit(main())
