#!/usr/bin/env python3
"""Checks the library graph against the table of allowed edges (tools/layers.txt).

Two graphs are checked: the link edges CMake knows (the file the configure step writes, one line
per library: target, folder, linked targets) and every `#include` of src/ and app/, quoted or in
angle brackets. Each edge not allowed by the table is named, and so is every cycle between
libraries. Outside packages named by the table are checked the same way: who links them, who
includes their headers. A source in a folder no library is built from is named, as its edges go
unchecked. Edges the table lists as debt pass, and a debt no longer incurred is named so that the
list only shrinks. Words the table bans from a library (the calls that start threads in screens, or
make the main thread wait for one) are named where its code, comments aside, uses them. A library
given a list of outside headers (`headers libraries...: names...`) may include no other outside
header, in quotes or angle brackets: its list says what it may use, not what it may not.
"""

import argparse
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SCANNED = ("src", "app")
SOURCE_SUFFIXES = {".hpp", ".h", ".cpp", ".c", ".cc", ".hh", ".ipp"}


def pattern_regex(pattern):
    # `*` stands for one folder level, so platform/* does not reach platform/peer/picker.
    return re.compile("^" + "[^/]*".join(re.escape(part) for part in pattern.split("*")) + "$")


def is_header(name):
    return Path(name).suffix in SOURCE_SUFFIXES


class Package:
    """An outside package: its link target, the header folders it installs, who may use it."""

    def __init__(self, name, header_prefixes, users):
        self.name = name
        self.header_prefixes = header_prefixes
        self.users = [pattern_regex(user) for user in users]

    def links_as(self, dep):
        return dep in (self.name, "PkgConfig::" + self.name)

    def owns_header(self, text):
        return any(text.startswith(prefix) for prefix in self.header_prefixes)

    def allows(self, library):
        return any(regex.match(library) for regex in self.users)


class Debt:
    """An edge the rows forbid, let through until its reason is worked off."""

    def __init__(self, library, target, reason):
        self.library = library
        self.target = target
        self.reason = reason
        self.header_library = None  # the library holding a header target, set by check()
        self.used = False

    def covers(self, library, target_library, header):
        if library != self.library:
            return False
        if is_header(self.target):
            # A header in debt lets its library be linked too: the header's code lives there.
            return header == self.target if header is not None else self.header_library == target_library
        return bool(pattern_regex(self.target).match(target_library))


class Ban:
    """Words a library's code may not use (`ban libraries...: words...`)."""

    def __init__(self, libraries, words):
        self.libraries = [pattern_regex(library) for library in libraries]
        # A word is whole: std::thread is not std::thread_local, nor is it mystd::thread. An edge that
        # is no letter stands for itself: .join() is any object's join with no arguments. Spaces may
        # stand between its parts, as the compiler lets them: time (NULL) is time(NULL).
        self.words = [(word, re.compile((r"(?<!\w)" if re.match(r"\w", word) else "")
                                        + r"\s*".join(re.escape(part) for part in re.findall(r"\w+|\S", word))
                                        + (r"(?!\w)" if re.search(r"\w$", word) else "")))
                      for word in words]

    def applies_to(self, library):
        return any(regex.match(library) for regex in self.libraries)


class HeaderList:
    """The only outside headers some libraries may include (`headers libraries...: names...`)."""

    def __init__(self, libraries, names):
        self.libraries = [pattern_regex(library) for library in libraries]
        self.names = set(names)

    def applies_to(self, library):
        return any(regex.match(library) for regex in self.libraries)


def code_lines(text):
    """(number, line) with comments blanked out, so a comment may name what the code may not use."""
    in_block = False
    for number, line in enumerate(text.splitlines(), 1):
        code = []
        i = 0
        while i < len(line):
            if in_block:
                end = line.find("*/", i)
                if end < 0:
                    break
                in_block, i = False, end + 2
            elif line.startswith("//", i):
                break
            elif line.startswith("/*", i):
                in_block, i = True, i + 2
            else:
                code.append(line[i])
                i += 1
        yield number, "".join(code)


class Table:
    """Rows `library: allowed...`; several rows may match one library and their lists add up.

    `@name = items...` defines a list (or adds to it) that a row may name as `@name`; `package NAME headers...: users...`
    limits an outside package; `debt library -> target: reason` lets one forbidden edge through;
    `ban libraries...: words...` names what those libraries' code may not use;
    `headers libraries...: names...` lists the only outside headers those libraries may include.
    """

    def __init__(self, path):
        self.rows = []
        self.packages = []
        self.debts = []
        self.bans = []
        self.header_lists = []
        lists = {}
        for number, raw in enumerate(Path(path).read_text().splitlines(), 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            where = f"{path}:{number}"
            if line.startswith("@"):
                name, _, items = line.partition("=")
                if not items.strip():
                    raise ValueError(f"{where}: expected '@name = items...'")
                lists.setdefault(name.strip(), []).extend(self._expand(items.split(), lists, where))
                continue
            if ":" not in line:
                raise ValueError(f"{where}: expected 'library: allowed...'")
            left, right = line.split(":", 1)
            words = left.split()
            if words[0] == "package" and len(words) >= 3:
                self.packages.append(Package(words[1], words[2:], self._expand(right.split(), lists, where)))
            elif words[0] == "ban":
                if len(words) < 2 or not right.split():
                    raise ValueError(f"{where}: expected 'ban libraries...: words...'")
                self.bans.append(Ban(self._expand(words[1:], lists, where), right.split()))
            elif words[0] == "headers":
                if len(words) < 2 or not right.split():
                    raise ValueError(f"{where}: expected 'headers libraries...: names...'")
                self.header_lists.append(HeaderList(self._expand(words[1:], lists, where), right.split()))
            elif words[0] == "debt":
                if len(words) != 4 or words[2] != "->" or not right.strip():
                    raise ValueError(f"{where}: expected 'debt library -> target: reason'")
                self.debts.append(Debt(words[1], words[3], right.strip()))
            else:
                self.rows.append((pattern_regex(left.strip()), self._expand(right.split(), lists, where)))

    @staticmethod
    def _expand(items, lists, where):
        expanded = []
        for item in items:
            if item.startswith("@"):
                if item not in lists:
                    raise ValueError(f"{where}: {item} is not defined above")
                expanded.extend(lists[item])
            else:
                expanded.append(item)
        return expanded

    def has_row(self, library):
        return any(regex.match(library) for regex, _ in self.rows)

    def allows_by_rows(self, library, target, header=None):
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
                    if pattern_regex(name).match(target) or (header is not None and name == header):
                        return False
                elif pattern_regex(name).match(target) or (header is not None and name == header):
                    allowed = True
        return allowed

    def allows(self, library, target, header=None):
        """True when `library` may use `target` (or, given, that one header of it)."""
        if self.allows_by_rows(library, target, header):
            return True
        for debt in self.debts:
            if debt.covers(library, target, header):
                if header is not None:
                    debt.used = True
                return True
        return False

    def package_of(self, text=None, dep=None):
        for package in self.packages:
            if (text is not None and package.owns_header(text)) or (dep is not None and package.links_as(dep)):
                return package
        return None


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


def resolve_include(root, source, text, angle=False):
    """The included file relative to the root, as the compiler would find it from our folders; None
    for an outside header."""
    candidates = ([] if angle else [source.parent / text]) + [root / top / text for top in SCANNED]
    for candidate in candidates:
        if candidate.is_file():
            return candidate.resolve().relative_to(root.resolve()).as_posix()
    # A header that is not there (yet) still names its library by its path. In angle brackets only a
    # path under one of our top folders is ours: <asio/post.hpp> is not.
    if "/" not in text or (angle and not (root / "src" / text.split("/", 1)[0]).is_dir()):
        return None
    return "src/" + text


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

    for debt in table.debts:
        if is_header(debt.target):
            folder = owner("src/" + debt.target, folders)
            debt.header_library = library_name(folder) if folder else None

    for folder in sorted(folders):
        if not table.has_row(library_name(folder)):
            problems.append(f"table: no row for library {library_name(folder)}")

    link_edges = {}
    for target, (folder, deps) in sorted(links.items()):
        source = library_name(folder)
        for dep in deps:
            if dep not in folder_of:
                package = table.package_of(dep=dep)
                if package is not None and not package.allows(source):
                    problems.append(f"link: {target} -> {dep} ({source} -> package {package.name}) not allowed")
                continue  # other outside libraries and helper targets are not layers of ours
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
            # A library is built from its own folder alone (not its subfolders): a source anywhere
            # else is built by no library, or by one that does not say so, and its edges go unchecked.
            mine = source.parent.relative_to(root).as_posix()
            if mine not in folders:
                problems.append(f"{relative}: in a folder no library is built from")
                continue
            source_library = library_name(mine)
            text = source.read_text(errors="replace")
            bans = [ban for ban in table.bans if ban.applies_to(source_library)]
            header_lists = [hl for hl in table.header_lists if hl.applies_to(source_library)]
            allowed_outside = set().union(*(hl.names for hl in header_lists)) if header_lists else None
            for number, code in code_lines(text) if bans else ():
                for ban in bans:
                    for word, regex in ban.words:
                        if regex.search(code):
                            problems.append(f"{relative}:{number}: {source_library} uses {word}: not allowed")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                angle, text = match.group(1) == "<", match.group(2)
                included = resolve_include(root, source, text, angle)
                if allowed_outside is not None and text not in allowed_outside and not (
                        included is not None and (root / included).is_file()):
                    shown = f"<{text}>" if angle else f'"{text}"'
                    problems.append(f"{relative}:{number}: include {source_library} -> {shown}: "
                                    "not on its list of headers")
                package = table.package_of(text=text)
                if included is not None and package is not None and not (root / included).is_file():
                    included = None  # an outside package's header in quotes, not one of ours to come
                if included is None:
                    # An outside package's header in quotes is still that package's.
                    if package is not None and not package.allows(source_library):
                        shown = f"<{text}>" if angle else f'"{text}"'
                        problems.append(f"{relative}:{number}: include {source_library} -> package "
                                        f"{package.name} ({shown}) not allowed")
                    continue
                theirs = owner(included, folders)
                if theirs is None or theirs == mine:
                    continue
                target_library = library_name(theirs)
                include_edges.setdefault(source_library, set()).add(target_library)
                if not table.allows(source_library, target_library, library_name(included)):
                    shown = f"<{text}>" if angle else text
                    problems.append(f"{relative}:{number}: include {source_library} -> {target_library} "
                                    f"({shown}) not allowed")

    for debt in table.debts:
        if not debt.used:
            problems.append(f"debt: {debt.library} -> {debt.target} is no longer incurred; remove it")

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
