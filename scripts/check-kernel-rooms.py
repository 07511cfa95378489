#!/usr/bin/env python3
"""Fails when a file of the kernel includes a header of a room above its own.

The rooms and their order come from the table in kernel/README.md, bottom
to top: a room may include headers of its own room and of the rooms listed
before it. Every file under kernel/<room>/ (its tests, benchmarks and fuzz
targets included) belongs to <room>.

Usage: scripts/check-kernel-rooms.py [tree]   (tree defaults to the checkout)
"""
import pathlib
import re
import sys

ROOM_ROW = re.compile(r"^\|\s*((?:`[a-z_]+/`(?:,\s*)?)+)\s*\|")
ROOM_NAME = re.compile(r"`([a-z_]+)/`")
KERNEL_INCLUDE = re.compile(r'^\s*#\s*include\s+"kernel/([a-z_]+)/([^"]+)"')


def room_ranks(readme):
    """Each room's rank, from the table's rows in order; rooms named in one
    row share a rank."""
    ranks = {}
    for line in readme.read_text(encoding="utf-8").splitlines():
        row = ROOM_ROW.match(line)
        if not row:
            continue
        rank = len(set(ranks.values()))
        for name in ROOM_NAME.findall(row.group(1)):
            ranks[name] = rank
    return ranks


def main():
    tree = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent)
    kernel = tree / "kernel"
    ranks = room_ranks(kernel / "README.md")
    if not ranks:
        print(f"{kernel / 'README.md'}: no table of rooms found", file=sys.stderr)
        return 1

    faults = []
    for path in sorted(kernel.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(tree)
        room = relative.parts[1]
        if room not in ranks:
            faults.append(f"{relative}: room '{room}' is not in kernel/README.md's table")
            continue
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            include = KERNEL_INCLUDE.match(line)
            if not include:
                continue
            used = include.group(1)
            header = f"kernel/{used}/{include.group(2)}"
            if used not in ranks:
                faults.append(f"{relative}:{number}: includes {header}, "
                              f"of a room not in kernel/README.md's table")
            elif ranks[used] > ranks[room]:
                faults.append(f"{relative}:{number}: includes {header}; "
                              f"room '{used}' is above room '{room}'")

    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
