#!/usr/bin/env python3
"""Fails when a registered test has no time-out, or its labels swallowed one.

A test without a time-out that hangs holds the whole run. The tests of an
executable are registered with their properties as one flat list, where an
empty label takes the word TIMEOUT as its value and the limit is lost.

Usage: scripts/check-test-time-outs.py BUILD-FOLDER
"""
import json
import subprocess
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    listing = subprocess.run(
        ["ctest", "--test-dir", sys.argv[1], "--show-only=json-v1"],
        check=True, capture_output=True, text=True).stdout
    faults = []
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        timeout = properties.get("TIMEOUT")
        if not isinstance(timeout, (int, float)) or timeout <= 0:
            faults.append(f"{test['name']}: no time-out")
        if "TIMEOUT" in properties.get("LABELS", []):
            faults.append(f"{test['name']}: label TIMEOUT")
    if faults:
        print(f"{len(faults)} test(s) without a proper time-out:", file=sys.stderr)
        for fault in faults[:20]:
            print(f"  {fault}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
