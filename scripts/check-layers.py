#!/usr/bin/env python3
"""Refuses includes that go the wrong way between the tree's directories.

Usage: check-layers.py ROOT
Scans every .cc and .h file below ROOT (build trees and this check's own
fixtures left out) and prints each quoted include that its directory may not
make, as FILE:LINE: "INCLUDE" (DIRECTORY may not include AREA). Exits 1 when
it printed any, 0 otherwise. The build runs it, so a wrong-way include fails
the build.
"""
import os
import re
import sys

# Directory of the including file -> areas it may include. The longest
# matching directory wins; an area is a directory prefix of the included path.
# Every directory may include itself and platform/.
RULES = {
    "platform": [],
    "prim": ["coreapi"],
    "coreapi": ["prim"],
    "weblib": ["prim", "coreapi"],
    "daemon": ["weblib", "prim", "coreapi"],
    "user": ["weblib", "prim", "coreapi"],
    "tools": [],
    "site": [],
    "qdb/core": ["coreapi", "prim"],
    "qdb/engine": [],
    "qdb/backend": ["qdb/engine"],
    "qdb/zoom": ["qdb/backend", "qdb/engine"],
    "qdb/z3950": ["qdb/backend", "qdb/engine"],
    "qdb/accounts": ["qdb/engine"],
    "qdb/protocol": ["qdb/backend", "qdb/engine"],
    "qdb/wrap": ["qdb/protocol", "qdb/backend", "qdb/accounts", "qdb/engine",
                 "coreapi", "prim"],
    "qdb/server": ["qdb/protocol", "qdb/backend", "qdb/accounts", "qdb/engine"],
    "qdb/tools": ["qdb/protocol", "qdb/backend", "qdb/accounts", "qdb/engine"],
    # Tests and benchmarks reach into what they measure, but only the tests
    # of qdb/tools include qdb/tools.
    "tests": ["*", "!qdb/tools"],
    "tests/qdb/tools": ["*"],
    "bench": ["*", "!qdb/tools"],
}

# Areas an include can name; anything else (a system or generated header
# outside them) is not ours to judge.
AREAS = ["platform", "prim", "coreapi", "weblib", "daemon", "user", "tools",
         "qdb/core", "qdb/engine", "qdb/backend", "qdb/zoom", "qdb/z3950", "qdb/accounts",
         "qdb/protocol", "qdb/wrap", "qdb/server", "qdb/tools", "tests",
         "bench"]

SKIP_DIRS = {".git", "node_modules"}
FIXTURES = os.path.join("tests", "tree", "layer_fixture")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def under(path, prefix):
    return path == prefix or path.startswith(prefix + "/")


def longest(path, prefixes):
    best = None
    for p in prefixes:
        if under(path, p) and (best is None or len(p) > len(best)):
            best = p
    return best


def allowed(rule_dir, area):
    if area == rule_dir or area == "platform":
        return True
    rules = RULES[rule_dir]
    if "!" + area in rules:
        return False
    return "*" in rules or area in rules


def check_file(root, rel):
    rule_dir = longest(rel, RULES.keys())
    if rule_dir is None:
        return []
    problems = []
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            area = longest(m.group(1), AREAS)
            if area is None or allowed(rule_dir, area):
                continue
            problems.append('%s:%d: "%s" (%s may not include %s)'
                            % (rel, number, m.group(1), rule_dir, area))
    return problems


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: check-layers.py ROOT\n")
        return 2
    root = argv[1]
    problems = []
    for top, dirs, files in os.walk(root):
        rel_top = os.path.relpath(top, root)
        dirs[:] = sorted(d for d in dirs
                         if d not in SKIP_DIRS and not d.startswith("build")
                         and os.path.join(rel_top, d) != FIXTURES
                         and not (rel_top == "." and d.startswith("demo-run")))
        for name in sorted(files):
            if name.endswith((".cc", ".h")):
                rel = os.path.normpath(os.path.join(rel_top, name))
                problems.extend(check_file(root, rel))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
