#!/usr/bin/env python3
"""Counts how the desktop shell's files include one another.

Prints two figures, each counted over direct and indirect includes:

1. The files that reach app/shell/app.h: the shell's .cpp files, the shell's
   tests, tests/support and the benchmark sources, each as "direct /
   direct-or-indirect / all".
2. The includes inside app/ that run back up: a module is a header and its
   .cpp (the same path without the extension); a header's include runs back
   up when the included module reaches the including header's module again,
   directly or through others (app.h -> overview_view.h, whose .cpp
   includes app.h). Each such include line is listed.

Usage: scripts/include_counts.py [REPO]   (default: the current directory)
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
TARGET = "app/shell/app.h"
SOURCES = (".h", ".cpp")


def includes(root: Path, rel: str) -> list[str]:
    text = (root / rel).read_text(errors="replace")
    return [inc for inc in INCLUDE.findall(text) if (root / inc).is_file()]


def all_files(root: Path, top: str) -> list[str]:
    return sorted(
        str(p.relative_to(root)) for p in (root / top).rglob("*") if p.suffix in SOURCES and p.is_file()
    )


def reaches(graph: dict[str, list[str]], start: str, goal: str) -> bool:
    seen, stack = set(), [start]
    while stack:
        node = stack.pop()
        if node == goal:
            return True
        if node in seen:
            continue
        seen.add(node)
        stack.extend(graph.get(node, ()))
    return False


def main() -> int:
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    files = all_files(root, "app") + all_files(root, "tests") + all_files(root, "bench")
    graph = {f: includes(root, f) for f in files}

    groups = [
        ("app/shell .cpp", [f for f in files if f.startswith("app/shell/") and f.endswith(".cpp")]),
        ("shell tests", [f for f in files if f.startswith("tests/app/shell/") and f.endswith("_test.cpp")]),
        ("tests/support", [f for f in files if f.startswith("tests/support/")]),
        ("benchmark sources", [f for f in files if f.startswith("bench/") and f.endswith(".cpp")]),
    ]
    print(f"Files including {TARGET} (direct / direct or indirect / all):")
    for name, members in groups:
        direct = sum(TARGET in graph[f] for f in members)
        any_way = sum(f != TARGET and reaches(graph, f, TARGET) for f in members)
        print(f"  {name:18} {direct:3} / {any_way:3} / {len(members):3}")

    def module(f: str) -> str:
        return f.rsplit(".", 1)[0]

    app_files = [f for f in files if f.startswith("app/")]
    modules: dict[str, set[str]] = {}
    for f in app_files:
        modules.setdefault(module(f), set())
        for inc in graph[f]:
            if inc.startswith("app/") and module(inc) != module(f):
                modules[module(f)].add(module(inc))
    mgraph = {m: sorted(deps) for m, deps in modules.items()}

    back_up = []
    for f in app_files:
        if not f.endswith(".h"):
            continue
        for inc in graph[f]:
            if inc.startswith("app/") and module(inc) != module(f) and reaches(mgraph, module(inc), module(f)):
                back_up.append((f, inc))
    print(f"Includes inside app/ that run back up: {len(back_up)}")
    for f, inc in back_up:
        print(f"  {f} -> {inc}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
