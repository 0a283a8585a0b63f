#!/usr/bin/env python3
"""Checks the library graph against the table of allowed edges (tools/layers.txt).

Two graphs are checked: the link edges CMake knows (the file the configure step writes, one line
per library: target, folder, linked targets) and every `#include "..."` of src/ and app/. Each
edge not allowed by the table is named, and so is every cycle between libraries.
"""

import argparse
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SCANNED = ("src", "app")
SOURCE_SUFFIXES = {".hpp", ".h", ".cpp", ".c", ".cc", ".hh", ".ipp"}


def pattern_regex(pattern):
    # `*` stands for one folder level, so platform/* does not reach platform/peer/picker.
    return re.compile("^" + "[^/]*".join(re.escape(part) for part in pattern.split("*")) + "$")


class Table:
    """Rows `library: allowed...`; several rows may match one library and their lists add up."""

    def __init__(self, path):
        self.rows = []
        for number, raw in enumerate(Path(path).read_text().splitlines(), 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if ":" not in line:
                raise ValueError(f"{path}:{number}: expected 'library: allowed...'")
            left, right = line.split(":", 1)
            self.rows.append((pattern_regex(left.strip()), right.split()))

    def has_row(self, library):
        return any(regex.match(library) for regex, _ in self.rows)

    def allows(self, library, target, header=None):
        """True when `library` may use `target` (or, given, that one header of it)."""
        if library == target:
            return True
        allowed = False
        for regex, items in self.rows:
            if not regex.match(library):
                continue
            for item in items:
                forbid = item.startswith("!")
                name = item[1:] if forbid else item
                if forbid:
                    if pattern_regex(name).match(target):
                        return False
                elif pattern_regex(name).match(target) or (header is not None and name == header):
                    allowed = True
        return allowed


def read_links(path):
    """target -> (folder, [linked targets]) as the configure step wrote it."""
    links = {}
    for raw in Path(path).read_text().splitlines():
        fields = raw.split()
        if len(fields) >= 2:
            links[fields[0]] = (fields[1], fields[2:])
    return links


def owner(path, folders):
    """The library folder holding `path` (both relative to the root), or None."""
    best = None
    for folder in folders:
        if (path == folder or path.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def library_name(folder):
    return folder[len("src/"):] if folder.startswith("src/") else folder


def resolve_include(root, source, text):
    """The included file relative to the root, as the compiler would find it from our folders."""
    candidates = [source.parent / text] + [root / top / text for top in SCANNED]
    for candidate in candidates:
        if candidate.is_file():
            return candidate.resolve().relative_to(root.resolve()).as_posix()
    # A header that is not there (yet) still names its library by its path.
    return "src/" + text if "/" in text else None


def find_cycles(edges):
    """Strongly connected groups of more than one library (Tarjan)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return groups


def check(root, table, links):
    root = Path(root)
    problems = []
    folders = {folder for folder, _ in links.values()}
    folder_of = {target: folder for target, (folder, _) in links.items()}

    for folder in sorted(folders):
        if not table.has_row(library_name(folder)):
            problems.append(f"table: no row for library {library_name(folder)}")

    link_edges = {}
    for target, (folder, deps) in sorted(links.items()):
        source = library_name(folder)
        for dep in deps:
            if dep not in folder_of:
                continue  # an outside library or a helper target, not one of our layers
            to = library_name(folder_of[dep])
            link_edges.setdefault(source, set()).add(to)
            if not table.allows(source, to):
                problems.append(f"link: {target} -> {dep} ({source} -> {to}) not allowed")

    include_edges = {}
    for top in SCANNED:
        base = root / top
        if not base.is_dir():
            continue
        for source in sorted(base.rglob("*")):
            if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
                continue
            relative = source.relative_to(root).as_posix()
            mine = owner(relative, folders)
            if mine is None:
                continue
            for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = resolve_include(root, source, match.group(1))
                theirs = owner(included, folders) if included else None
                if theirs is None or theirs == mine:
                    continue
                source_library, target_library = library_name(mine), library_name(theirs)
                include_edges.setdefault(source_library, set()).add(target_library)
                if not table.allows(source_library, target_library, library_name(included)):
                    problems.append(f"{relative}:{number}: include {source_library} -> {target_library} "
                                    f"({match.group(1)}) not allowed")

    for kind, edges in (("link", link_edges), ("include", include_edges)):
        for group in find_cycles(edges):
            problems.append(f"{kind} cycle: {' <-> '.join(group)}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=Path(__file__).resolve().parent.parent, type=Path)
    parser.add_argument("--table", type=Path, help="default: ROOT/tools/layers.txt")
    parser.add_argument("--links", required=True, type=Path, help="the link table the configure step wrote")
    args = parser.parse_args()
    table = Table(args.table or args.root / "tools" / "layers.txt")
    problems = check(args.root, table, read_links(args.links))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
