#!/usr/bin/env python3
"""Checks that the guides name every setting the code reads.

Usage: check-settings.py ROOT [--list]
The names the code reads are found by these patterns, in the shipped code
(daemon/, user/, weblib/, qdb/, tools/, platform/; tests and benchmarks
left out):
  - a settings read with a literal name: Setting("NAME", GetItem("NAME",
    GetNamedItem("NAME" (settings files, the session's variables, database
    information items);
  - an environment variable: getenv("NAME");
  - a key of the mail program's settings file: name == "NAME" in
    tools/MailSettings.cc;
  - a command-line option: a row {"NAME", 'x' or 0, ... of an option table
    (platform/CommandLine.h), written --NAME in the guides;
  - a setting the shipped settings files set: each NAME=VALUE line that is
    not a comment in site/nimbald.cfg, site/nimbal_user.cfg and
    packaging/etc/qdbd.conf, and each "#NAME=" example line of
    packaging/etc/nimbal-mail.cfg.
The guides list a name in the first cell of a table row, in backticks
(`www.port`, `--port=N`, `NIMBAL_HOME`), in docs/admin-guide.md or
docs/site-guide.md; names compare without regard to case. Exits 1 and lists
every name that no guide lists, with where the code reads it and where it
belongs; 0 otherwise. --list prints every name found in the code.
"""
import os
import re
import sys

CODE_DIRS = ["daemon", "user", "weblib", "qdb", "tools", "platform"]
GUIDES = ["docs/admin-guide.md", "docs/site-guide.md"]
# file -> whether its commented-out "#NAME=value" lines are examples to count
SETTINGS_FILES = {
    "site/nimbald.cfg": False,
    "site/nimbal_user.cfg": False,
    "packaging/etc/qdbd.conf": False,
    "packaging/etc/nimbal-mail.cfg": True,
}
ASSIGNMENT = re.compile(r"^\s*([A-Za-z_][A-Za-z0-9_.]*)\s*=")
EXAMPLE = re.compile(r"^#([A-Za-z_][A-Za-z0-9_.]*)=")

READ = re.compile(r'\b(?:Setting|GetItem|GetNamedItem)\(\s*"([^"]+)"')
ENV = re.compile(r'\bgetenv\(\s*"([^"]+)"')
MAIL_KEY = re.compile(r'\bname\s*==\s*"([^"]+)"')
OPTION = re.compile(r'^\s*\{"([a-z][a-z0-9-]*)",\s*(?:\'.\'|0),')
CELL = re.compile(r"`([^`]+)`")


def where_it_belongs(kind, path):
    if kind == "option":
        return "the options table of its program in docs/admin-guide.md (\"Command lines\")"
    if kind == "environment":
        return "\"Environment variables\" in docs/admin-guide.md"
    if kind == "mail":
        return "the nimbal-mail.cfg table in docs/admin-guide.md (\"Configuration reference\")"
    if path.startswith("site/") or path.startswith("packaging/"):
        return ("the table of %s in docs/admin-guide.md (\"Configuration reference\")"
                % os.path.basename(path.split(":")[0]))
    if path.startswith("daemon/"):
        return "the nimbald.cfg table in docs/admin-guide.md (\"Configuration reference\")"
    if path.startswith("qdb/wrap/db/"):
        return ("the nimbal_user.cfg table, or \"Items of a database definition\", in "
                "docs/admin-guide.md")
    return ("the nimbal_user.cfg table in docs/admin-guide.md (\"Configuration reference\"), "
            "or, for a variable the request or the pages set, \"Variables a page sees\" in "
            "docs/site-guide.md")


def code_names(root):
    """name (lower case) -> (name as written, kind, first place read)"""
    found = {}
    for top in CODE_DIRS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for f in sorted(filenames):
                if not f.endswith((".cc", ".h")):
                    continue
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        hits = [(m, "setting") for m in READ.findall(line)]
                        hits += [(m, "environment") for m in ENV.findall(line)]
                        if rel == "tools/MailSettings.cc":
                            hits += [(m, "mail") for m in MAIL_KEY.findall(line)]
                        m = OPTION.match(line)
                        if m:
                            hits.append((m.group(1), "option"))
                        for name, kind in hits:
                            key = ("--" + name if kind == "option" else name).lower()
                            found.setdefault(key, (name, kind, "%s:%d" % (rel, number)))
    for rel, examples in SETTINGS_FILES.items():
        path = os.path.join(root, rel)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                m = ASSIGNMENT.match(line) or (EXAMPLE.match(line) if examples else None)
                if m:
                    found.setdefault(m.group(1).lower(),
                                     (m.group(1), "file", "%s:%d" % (rel, number)))
    return found


def guide_names(root):
    names = set()
    for guide in GUIDES:
        path = os.path.join(root, guide)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as text:
            for line in text:
                if not line.startswith("|"):
                    continue
                cells = re.split(r"(?<!\\)\|", line)  # "\|" stands inside a cell
                if len(cells) < 3:
                    continue
                for name in CELL.findall(cells[1]):
                    # "`--port=N`", "`-m, --map=FILE`", "`www.port`"
                    for piece in re.split(r"[ ,]+", name):
                        piece = piece.split("=")[0].strip()
                        if piece:
                            names.add(piece.lower())
    return names


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    root = argv[1]
    found = code_names(root)
    if "--list" in argv:
        for key in sorted(found):
            name, kind, place = found[key]
            print("%-40s %-12s %s" % (("--" if kind == "option" else "") + name, kind, place))
        return 0
    listed = guide_names(root)
    missing = [key for key in sorted(found) if key not in listed]
    if not missing:
        return 0
    print("The code reads these names, which no guide lists (%s):" % ", ".join(GUIDES))
    for key in missing:
        name, kind, place = found[key]
        shown = ("--" if kind == "option" else "") + name
        verb = "set" if kind == "file" else "read"
        print("  %s (%s at %s): add a row for it to %s" % (shown, verb, place,
                                                          where_it_belongs(kind, place)))
    print("A row gives the name in backticks in its first cell, then its meaning and default.")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
