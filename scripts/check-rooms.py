#!/usr/bin/env python3
"""Fails when a file includes a header that its folder or room may not use.

The layout comes from tables in the tree's READMEs, read bottom to top:

- README.md's table of folders (columns "folder" and "uses"): a folder may
  include headers of its own and of the folders its "uses" column names,
  all of which stand before it. After a ";", "tests also ..." names what the
  folder's tests, benchmarks and fuzz targets may use besides.
- <folder>/README.md's table of rooms (columns "room" and "uses"), where a
  folder has one: a file under <folder>/<room>/ (its tests, benchmarks and
  fuzz targets included) may include headers of its own room and of the
  rooms and folders its room's "uses" column names, all standing before it.

A "uses" column holds names separated by commas: a room, a folder
("platform/os" or "os" alike), a room of another folder ("interface/include"),
"X to Y" for the rooms from X to Y, "every room before it", "every room";
remarks in parentheses and names from outside the tree (std, Qt) are skipped.

Every include of a header of the tree counts, however it is written:
"kernel/data/x.h" and <kernel/data/x.h> from the tree's top, "../data/x.h"
and "x.h" beside the including file, "linkora.h" from a folder's include/.
Each fault names file, line, the header and why.

Usage: scripts/check-rooms.py [TREE]   (TREE defaults to the checkout)
"""
import os
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}
TEST_FOLDERS = {"tests", "bench", "fuzz"}
OUTSIDE_NAMES = {"std", "std only", "qt", "nothing", "none", "-", "—", ""}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


class TableFault(Exception):
    pass


def table_rows(readme, first_column):
    """The rows of the first table in `readme` whose header starts with
    `first_column` and has a "uses" column: (names, uses text) each, in order."""
    lines = readme.read_text(encoding="utf-8").splitlines()
    for index, line in enumerate(lines):
        cells = split_row(line)
        if not cells or cells[0].lower() != first_column:
            continue
        headers = [cell.lower() for cell in cells]
        if "uses" not in headers:
            continue
        uses_column = headers.index("uses")
        rows = []
        for row_line in lines[index + 2:]:
            row = split_row(row_line)
            if row is None:
                break
            names = re.findall(r"`([^`]+?)/?`", row[0])
            if not names:
                raise TableFault(f"{readme}: row without a `folder/` name: {row_line}")
            rows.append((names, row[uses_column] if uses_column < len(row) else ""))
        return rows
    return None


def split_row(line):
    line = line.strip()
    if not line.startswith("|"):
        return None
    return [cell.strip() for cell in line.strip("|").split("|")]


class Unit:
    """A folder of the layout table or a room of a folder."""

    def __init__(self, name, rank, uses_text):
        self.name = name
        self.rank = rank
        self.uses_text = uses_text
        self.uses = set()        # folder names, and "folder/room" for one room
        self.test_uses = set()
        self.rooms = None        # room name -> Unit, for folders with a table


class Layout:
    def __init__(self, tree):
        self.tree = tree
        self.folders = {}
        rows = table_rows(tree / "README.md", "folder")
        if not rows:
            raise TableFault(f"{tree / 'README.md'}: no table of folders with a \"uses\" column")
        for rank, (names, uses) in enumerate(rows):
            for name in names:
                self.folders[name] = Unit(name, rank, uses)
        for folder in self.folders.values():
            readme = tree / folder.name / "README.md"
            room_rows = table_rows(readme, "room") if readme.is_file() else None
            if room_rows:
                folder.rooms = {}
                for rank, (names, uses) in enumerate(room_rows):
                    for name in names:
                        folder.rooms[name] = Unit(name, rank, uses)
        for folder in self.folders.values():
            folder.uses, folder.test_uses = self.parse_uses(folder, None)
            for room in (folder.rooms or {}).values():
                room.uses, room.test_uses = self.parse_uses(folder, room)
                if room.test_uses:
                    raise TableFault(f"{folder.name}/README.md: room {room.name}: "
                                     "\"tests also\" belongs in README.md's table")

    def folder_named(self, name):
        for candidate in (name, f"platform/{name}"):
            if candidate in self.folders:
                return candidate
        return None

    def parse_uses(self, folder, room):
        """The names `room`'s (or, without a room, `folder`'s) uses column
        allows, checked against the order; (uses, test uses)."""
        unit = room or folder
        where = f"{folder.name}/README.md, room {room.name}" if room else f"README.md, {folder.name}"
        parts = [part.strip() for part in unit.uses_text.replace("`", "").split(";")]
        uses = set()
        test_uses = set()
        for part_index, part in enumerate(parts):
            into = uses
            if part_index > 0:
                if not part.startswith("tests also"):
                    raise TableFault(f"{where}: after \";\" only \"tests also ...\": {part}")
                into = test_uses
                part = part[len("tests also"):]
            part = re.sub(r"\([^)]*\)", "", part)
            for item in part.split(","):
                item = item.strip().rstrip("/")
                into.update(self.resolve_item(folder, room, item, where,
                                              ordered=into is uses))
        return uses, test_uses

    def resolve_item(self, folder, room, item, where, ordered):
        if item.lower() in OUTSIDE_NAMES:
            return set()
        siblings = folder.rooms if room else None
        if item.startswith("every room"):
            if not siblings:
                raise TableFault(f"{where}: \"{item}\" outside a table of rooms")
            before = item.endswith("before it")
            names = {name for name, other in siblings.items()
                     if not before or other.rank < room.rank}
            return {f"{folder.name}/{name}" for name in names} | set(folder.uses)
        span = re.fullmatch(r"(\w+) to (\w+)", item)
        if span and siblings and span.group(1) in siblings and span.group(2) in siblings:
            low, high = siblings[span.group(1)].rank, siblings[span.group(2)].rank
            found = {f"{folder.name}/{name}" for name, other in siblings.items()
                     if low <= other.rank <= high}
            self.check_order(where, room, [siblings[span.group(2)]], ordered)
            return found | set(folder.uses)
        if siblings and item in siblings:
            self.check_order(where, room, [siblings[item]], ordered)
            return {f"{folder.name}/{item}"}
        named = self.folder_named(item)
        if named:
            self.check_order(where, None if room else folder, [self.folders[named]], ordered)
            if room and ordered and named not in set(folder.uses):
                raise TableFault(f"{where}: {named} is not among the uses of {folder.name}")
            return {named}
        # A room of another folder: "interface/include".
        for name, other in self.folders.items():
            if item.startswith(name + "/") and other.rooms and item[len(name) + 1:] in other.rooms:
                self.check_order(where, None if room else folder, [other], ordered)
                return {item}
        raise TableFault(f"{where}: unknown name \"{item}\" in the uses column")

    def check_order(self, where, unit, used, ordered):
        if not ordered or unit is None:
            return
        for other in used:
            if other.rank >= unit.rank and other is not unit:
                raise TableFault(f"{where}: uses {other.name}, which does not stand before it")

    def locate(self, relative):
        """(folder, room or None, is a test file) of a path in the tree."""
        text = relative.as_posix()
        best = None
        for name in self.folders:
            if text.startswith(name + "/") and (best is None or len(name) > len(best)):
                best = name
        if best is None:
            return None, None, False
        folder = self.folders[best]
        inner = pathlib.PurePosixPath(text[len(best) + 1:]).parts
        is_test = any(part in TEST_FOLDERS for part in inner[:-1])
        room = None
        if folder.rooms is not None and len(inner) > 1:
            room = folder.rooms.get(inner[0])
        return folder, room, is_test


def public_include_folders(tree, layout):
    return [tree / name / "include" for name in layout.folders
            if (tree / name / "include").is_dir()]


def resolve(tree, including, kind, name, public):
    """The tree's header that `#include <kind>name` from `including` reads,
    or None for a header from outside the tree."""
    candidates = []
    if kind == '"':
        candidates.append(including.parent / name)
    if ".." not in pathlib.PurePosixPath(name).parts:
        candidates.append(tree / name)
        candidates.extend(folder / name for folder in public)
    for candidate in candidates:
        path = pathlib.Path(os.path.normpath(candidate))
        if path.is_file():
            try:
                return path.relative_to(tree)
            except ValueError:
                return None
    return None


def sources(tree):
    for root, folders, files in os.walk(tree):
        folders[:] = sorted(f for f in folders if not f.startswith((".", "build")))
        for file in sorted(files):
            path = pathlib.Path(root) / file
            if path.suffix in SOURCE_SUFFIXES:
                yield path


def check_include(layout, relative, header):
    """Why `relative` may not include `header`, or None."""
    folder, room, is_test = layout.locate(relative)
    target, target_room, _ = layout.locate(header)
    if folder is None or target is None:
        return None
    if folder.rooms is not None and room is None:
        return None  # reported once per file
    if target is folder:
        if folder.rooms is None or target_room is room:
            return None
        if target_room is None:
            return f"{header.parent.as_posix()}/ is not a room of {folder.name}/README.md's table"
        if f"{folder.name}/{target_room.name}" in room.uses:
            return None
        if target_room.rank > room.rank:
            return f"room {target_room.name} stands above room {room.name}"
        return f"room {target_room.name} is not among room {room.name}'s uses"
    allowed = set(room.uses if room else folder.uses)
    if is_test:
        allowed |= folder.test_uses
    if target.name in allowed:
        return None
    if target_room is not None and f"{target.name}/{target_room.name}" in allowed:
        return None
    user = f"room {folder.name}/{room.name}" if room else f"folder {folder.name}"
    if target.rank > folder.rank:
        return f"folder {target.name} stands above folder {folder.name}"
    if target_room is not None and any(name.startswith(target.name + "/") for name in allowed):
        return f"room {target.name}/{target_room.name} is not among {user}'s uses"
    return f"folder {target.name} is not among {user}'s uses"


def main():
    tree = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent).resolve()
    try:
        layout = Layout(tree)
    except TableFault as fault:
        print(fault, file=sys.stderr)
        return 1
    public = public_include_folders(tree, layout)

    faults = []
    for path in sources(tree):
        relative = path.relative_to(tree)
        folder, room, _ = layout.locate(relative)
        if folder is None:
            faults.append(f"{relative}: in no folder of README.md's table")
            continue
        if folder.rooms is not None and room is None:
            faults.append(f"{relative}: in no room of {folder.name}/README.md's table")
            continue
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            include = INCLUDE.match(line)
            if not include:
                continue
            header = resolve(tree, path, include.group(1), include.group(2), public)
            if header is None:
                continue
            why = check_include(layout, relative, header)
            if why:
                kind, name = include.group(1), include.group(2)
                written = kind + name + (">" if kind == "<" else '"')
                faults.append(f"{relative}:{number}: includes {written}"
                              f" ({header.as_posix()}): {why}")

    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
