#!/usr/bin/env python3
"""Find include cycles between the folders of src/, and check the folder rule.

Every `#include "..."` under src/ is an edge from the including file's folder to
the included file's folder. The script prints the strongly connected components
of that graph with more than one folder, once at the top level (src/sip, src/chat,
...) and once at full depth (src/sip/screens, src/sip/accounts, src/sip itself,
...), each with the includes that make it, so a cycle can be traced to the lines
that close it.

The rule (README, "Code map"): at full depth there is no cycle; at the top level
only the features named in KNOWN_TOP_LEVEL may reach each other. The exit status
is 1 when the rule is broken: any cycle at full depth, or a top-level cycle with a
folder outside that set. scripts/test.sh runs this before the build.

Usage: scripts/folder_cycles.py [src-dir]
"""

import re
import sys
from collections import defaultdict
from pathlib import Path

# The features that still reach each other through their screens (README, "Code map").
KNOWN_TOP_LEVEL = {"auth", "chat", "feedback", "onboarding", "sip"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}


def folder_of(relative: Path, depth: int | None) -> str:
    parts = relative.parent.parts
    if depth is not None:
        parts = parts[:depth]
    return "/".join(parts) or "."


def resolve(src: Path, including: Path, name: str) -> Path | None:
    """The included file relative to src/, or None when it is not under src/
    (a generated header such as build_config.h)."""
    for base in (src, including.parent):
        candidate = (base / name).resolve()
        if candidate.is_file():
            try:
                return candidate.relative_to(src.resolve())
            except ValueError:
                return None
    return None


def include_edges(src: Path):
    """(including file, included file) pairs, both relative to src/."""
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for name in INCLUDE.findall(text):
            target = resolve(src, path, name)
            if target is not None:
                yield path.relative_to(src), target


def strongly_connected(graph: dict[str, set[str]]) -> list[list[str]]:
    """Tarjan's algorithm, iterative so deep graphs do not hit the recursion limit."""
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    on_stack: set[str] = set()
    stack: list[str] = []
    components: list[list[str]] = []
    counter = 0
    nodes = sorted(set(graph) | {n for targets in graph.values() for n in targets})
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(sorted(graph.get(root, ()))))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = counter
                    counter += 1
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(graph.get(successor, ())))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                components.append(sorted(component))
    return sorted(c for c in components if len(c) > 1)


def report(edges, depth: int | None, label: str, allowed: set[str]) -> int:
    """Prints the cycles at this depth and answers how many break the rule: those
    with a folder outside `allowed`."""
    graph: dict[str, set[str]] = defaultdict(set)
    witnesses: dict[tuple[str, str], list[str]] = defaultdict(list)
    for including, included in edges:
        a, b = folder_of(including, depth), folder_of(included, depth)
        if a == b:
            continue
        graph[a].add(b)
        witnesses[(a, b)].append(f"{including} -> {included}")
    components = strongly_connected(graph)
    print(f"== {label}: {len(components)} cycle(s)")
    broken = 0
    for component in components:
        members = set(component)
        known = members <= allowed
        broken += 0 if known else 1
        print("  " + " <-> ".join(component) + ("  (known, allowed)" if known else "  (not allowed)"))
        for a in component:
            for b in sorted(graph[a] & members):
                lines = witnesses[(a, b)]
                print(f"    {a} -> {b} ({len(lines)} include(s))")
                for line in lines[:4]:
                    print(f"      {line}")
                if len(lines) > 4:
                    print(f"      ... {len(lines) - 4} more")
    return broken


def main() -> int:
    src = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "src")
    edges = list(include_edges(src))
    if not edges:
        print(f"folder_cycles: no includes found under {src}", file=sys.stderr)
        return 1
    broken = report(edges, 1, "top level", KNOWN_TOP_LEVEL)
    broken += report(edges, None, "full depth", set())
    if broken:
        print("folder_cycles: the folder rule is broken (README, \"Code map\"): "
              "move the code that closes the cycle, or connect the two in app/", file=sys.stderr)
        return 1
    print("folder_cycles: no cycle beyond the known one between the features")
    return 0


if __name__ == "__main__":
    sys.exit(main())
