#!/usr/bin/env python3
"""The layering check on scratch trees: a tree that keeps the order passes,
and each kind of wrong include fails with file, line and header named.

Usage: scripts/tests/check_rooms_test.py   (scripts/test.sh runs it)
"""
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = pathlib.Path(__file__).resolve().parent.parent / "check-rooms.py"

FOLDERS = """\
| folder | what | uses |
|---|---|---|
| `base/` | the bottom | std only |
| `lib/` | a folder in rooms | base |
| `side/` | a folder beside | base |
| `app/` | the top | base, lib/include; tests also side |
"""

ROOMS = """\
| room | what it holds | uses |
|---|---|---|
| `include/` | public headers | std only |
| `low/` | the bottom room | base |
| `mid/` | a room on low | low, base |
| `other/` | a room on low alone | low |
| `top/` | the top room | every room before it |
| `tests/` | the tests | every room |
"""

# A tree that keeps every rule, written every way an include may be written.
GOOD_TREE = {
    "README.md": FOLDERS,
    "lib/README.md": ROOMS,
    "base/base.h": "#pragma once\n#include <vector>\n",
    "side/side.h": '#pragma once\n#include "base/base.h"\n',
    "lib/include/public.h": "#pragma once\n",
    "lib/low/low.h": '#pragma once\n#include "base/base.h"\n#include "low_part.h"\n',
    "lib/low/low_part.h": "#pragma once\n",
    "lib/mid/mid.h": '#pragma once\n#include "lib/low/low.h"\n#include <base/base.h>\n',
    "lib/other/other.h": '#pragma once\n#include "../low/low.h"\n',
    "lib/top/top.cpp": ('#include "lib/mid/mid.h"\n#include "../other/other.h"\n'
                        "#include <lib/low/low.h>\n#include <gtest/gtest.h>\n"),
    "lib/tests/top_test.cpp": '#include "lib/top/../mid/mid.h"\n',
    "app/main.cpp": '#include "public.h"\n#include "base/base.h"\n#include "generated/absent.h"\n',
    "app/tests/app_test.cpp": '#include "side/side.h"\n#include "lib/include/public.h"\n',
}


class CheckRoomsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.tree = pathlib.Path(self.folder.name)
        self.write(GOOD_TREE)

    def tearDown(self):
        self.folder.cleanup()

    def write(self, files):
        for name, text in files.items():
            path = self.tree / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")

    def check(self):
        run = subprocess.run([sys.executable, str(CHECK), str(self.tree)],
                             capture_output=True, text=True, timeout=60)
        return run.returncode, run.stderr

    def test_a_tree_that_keeps_the_order_passes(self):
        self.assertEqual(self.check(), (0, ""))

    def test_each_wrong_include_fails_with_file_line_and_header(self):
        cases = [
            # (file, its text, what the fault must say)
            ("lib/low/up.h", '#pragma once\n#include "lib/mid/mid.h"\n',
             'lib/low/up.h:2: includes "lib/mid/mid.h" (lib/mid/mid.h): '
             "room mid stands above room low"),
            ("lib/mid/relative.h", '#pragma once\n\n#include "../top/top.cpp"\n',
             'lib/mid/relative.h:3: includes "../top/top.cpp" (lib/top/top.cpp): '
             "room top stands above room mid"),
            ("lib/low/angle.h", "#include <lib/other/other.h>\n",
             "lib/low/angle.h:1: includes <lib/other/other.h> (lib/other/other.h): "
             "room other stands above room low"),
            ("lib/other/not_used.h", '#include "base/base.h"\n',
             'lib/other/not_used.h:1: includes "base/base.h" (base/base.h): '
             "folder base is not among room lib/other's uses"),
            ("lib/top/every_room_before_it.cpp", "#include <lib/include/public.h>\n", None),
            ("lib/mid/room_not_used.h", '#include "../include/public.h"\n',
             'lib/mid/room_not_used.h:1: includes "../include/public.h" '
             "(lib/include/public.h): room include is not among room mid's uses"),
            ("base/up.h", '#include "side/side.h"\n',
             'base/up.h:1: includes "side/side.h" (side/side.h): '
             "folder side stands above folder base"),
            ("side/not_used.h", '#include "lib/low/low.h"\n',
             'side/not_used.h:1: includes "lib/low/low.h" (lib/low/low.h): '
             "folder lib is not among folder side's uses"),
            ("app/inner.cpp", '#include "lib/low/low.h"\n',
             'app/inner.cpp:1: includes "lib/low/low.h" (lib/low/low.h): '
             "room lib/low is not among folder app's uses"),
            ("app/not_a_test.cpp", '#include "side/side.h"\n',
             'app/not_a_test.cpp:1: includes "side/side.h" (side/side.h): '
             "folder side is not among folder app's uses"),
            ("lib/loose.h", "#pragma once\n",
             "lib/loose.h: in no room of lib/README.md's table"),
            ("tools/tool.cpp", "int main() {}\n",
             "tools/tool.cpp: in no folder of README.md's table"),
        ]
        for name, text, fault in cases:
            with self.subTest(name):
                self.write({name: text})
                code, errors = self.check()
                if fault is None:
                    self.assertEqual((code, errors), (0, ""))
                else:
                    self.assertEqual(code, 1)
                    self.assertEqual(errors.strip(), fault)
                (self.tree / name).unlink()

    def test_tables_that_break_the_order_fail(self):
        cases = [
            ("lib/README.md", ROOMS.replace("| low, base |", "| other, base |"),
             "room mid: uses other, which does not stand before it"),
            ("README.md", FOLDERS.replace("| base |\n| `side/`", "| base, app |\n| `side/`"),
             "lib: uses app, which does not stand before it"),
            ("lib/README.md", ROOMS.replace("| low, base |", "| low, base, side |"),
             "side is not among the uses of lib"),
            ("README.md", FOLDERS.replace("| base |\n| `side/`", "| base, nowhere |\n| `side/`"),
             'unknown name "nowhere"'),
        ]
        for name, text, fault in cases:
            with self.subTest(fault):
                before = (self.tree / name).read_text(encoding="utf-8")
                self.write({name: text})
                code, errors = self.check()
                self.assertEqual(code, 1)
                self.assertIn(fault, errors)
                self.write({name: before})


if __name__ == "__main__":
    unittest.main()
