#!/usr/bin/env python3
"""Groups each target's sources for unity builds, so that no two files of a group can see each other's file-local
names.

    unity_groups.py <source folder> <manifest> <output> [group size]

The manifest holds one "<target> <source path>" line per source; the output is a CMake file that puts each source
in a group of its target (UNITY_GROUP). A source left out of every group (generated, in more than one target, or
configuring the headers it includes) compiles alone.

Two files conflict when one declares a file-local name (in a top-level anonymous namespace, or a file-scope static)
or defines a macro that the other names, itself or in a project header that only the other includes: in one
translation unit the name would clash, or quietly join an overload set the other file calls. Files whose top-level using-directives differ conflict too, since a directive
reaches every file after it. The scan reads lines, not C++: a declaration it misses still fails the compile loudly,
and a rerun of CMake regroups.
"""
import os
import re
import sys
from collections import defaultdict

# Names as lookup sees them: a member's name after "." or "->", or a name qualified by a namespace or class, cannot
# find a file-local name.
LOOKED_UP = re.compile(r"(?<![\w.])(?<!->)(?<!\w::)(?<!\w ::)[A-Za-z_]\w*")
QUOTED = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'')
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.S)
LINE_COMMENT = re.compile(r"//[^\n]*")
RAW_STRING = re.compile(r'R"(\w*)\((?:.|\n)*?\)\1"')
DECLARATIONS = [
    re.compile(r"^(?:static\s+)?(?:inline\s+)?(?:(?:constexpr|const)\s+)*(?:struct|class|union|enum(?:\s+class)?)\s+"
               r"([A-Za-z_]\w*)"),
    re.compile(r"^using\s+([A-Za-z_]\w*)\s*="),
    re.compile(r"^(?:template\s*<.*>\s*)?(?:static\s+)?(?:inline\s+)?(?:(?:constexpr|const|thread_local)\s+)*"
               r"[\w:<>,\s*&]+?[\s*&]([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*(?:=|\(|\{|;)"),
]
TYPE_KEYWORD = re.compile(r"(?:static\s+|inline\s+|constexpr\s+|const\s+)*(?:struct|class|union|enum)\b")
NOT_NAMES = {"operator", "return", "if", "for", "while", "switch", "struct", "class", "const", "static"}


class Source:
    def __init__(self, path, headers=None):
        self.path = path
        self.locals = set()
        self.macros = set()
        self.directives = set()
        self.names = set()
        self.headers = headers
        self.included = set()
        self.alone = False

    def reaches(self, other):
        """Whether this file's file-local names or macros can reach the other's code or the project headers only the
        other includes (a header both include comes before either file's own code), or the definitions of headers
        only this file includes meet the other's own or those of headers only it includes."""
        own = self.locals | self.macros
        mine_only, theirs_only = self.included - other.included, other.included - self.included
        if not own.isdisjoint(other.names):
            return True
        if any(not own.isdisjoint(self.headers.names_of(header)) for header in theirs_only):
            return True
        theirs = set(other.locals)
        for header in theirs_only:
            theirs |= self.headers.declared_by(header)
        return any(not theirs.isdisjoint(self.headers.declared_by(header)) for header in mine_only)

    def conflicts(self, other):
        return self.directives != other.directives or self.reaches(other) or other.reaches(self)


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def read_code(path):
    """The file's code without comments and string contents, and the project headers it includes."""
    with open(path, encoding="utf-8", errors="replace") as file:
        text = file.read()
    text = RAW_STRING.sub('""', text)
    text = BLOCK_COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    text = LINE_COMMENT.sub("", text)
    return QUOTED.sub('""', text), INCLUDE.findall(text)


class Headers:
    """The project's headers, found by the ends of their paths as quoted includes name them: the names each one
    mentions and the headers it includes in turn."""

    def __init__(self, root):
        self.by_name = defaultdict(list)
        for folder, subfolders, files in os.walk(root):
            subfolders[:] = [sub for sub in subfolders if not sub.startswith((".", "build"))]
            for name in files:
                if name.endswith(".h"):
                    self.by_name[name].append(os.path.join(folder, name))
        self.read = {}

    def resolve(self, including, header):
        beside = os.path.normpath(os.path.join(os.path.dirname(including), header))
        if os.path.isfile(beside):
            return [beside]
        tail = "/" + header.lstrip("./")
        return [path for path in self.by_name[os.path.basename(header)] if path.endswith(tail)]

    def reached(self, including, includes):
        """Every header the includes reach."""
        found = set()
        pending = [path for header in includes for path in self.resolve(including, header)]
        while pending:
            path = pending.pop()
            if path not in found:
                found.add(path)
                pending += [inner for header in self.load(path)[1] for inner in self.resolve(path, header)]
        return found

    def names_of(self, path):
        return self.load(path)[0].names

    def declared_by(self, path):
        return self.load(path)[0].locals

    def load(self, path):
        if path not in self.read:
            code, includes = read_code(path)
            header = Source(path)
            walk(code, header, True)
            self.read[path] = (header, includes)
        return self.read[path]


def scan(path, headers):
    source = Source(path, headers)
    try:
        code, includes = read_code(path)
    except OSError:
        source.alone = True
        return source
    source.included = headers.reached(path, includes)
    walk(code, source, False)
    return source


def is_definition(line):
    """A header's top-level line that defines what a second definition would clash with: a type's body, or a constant
    or an inline function (what a header may define); forward declarations and prototypes repeat harmlessly."""
    if TYPE_KEYWORD.match(line):
        return not line.rstrip().endswith(";")
    return bool(re.match(r"(?:template\s*<.*>\s*)?(?:static|inline|constexpr|const)\b", line)) and (
        "=" in line or not line.rstrip().endswith(";"))


def walk(code, record, every_top_name):
    """Reads the code into the record: the names it looks up, its file-local declarations (for a header, every
    top-level definition: its constants and inline functions clash with another header's), its macros and
    using-directives."""
    depth = 0
    anonymous = []
    included = False
    for line in code.split("\n"):
        stripped = line.strip()
        if stripped.startswith("#"):
            macro = re.match(r"#\s*define\s+([A-Za-z_]\w*)", stripped)
            if macro:
                record.macros.add(macro.group(1))
                # A macro set before the first include configures the headers, which a group includes once.
                record.alone |= not included
            included |= bool(re.match(r"#\s*include", stripped))
            continue
        record.names.update(LOOKED_UP.findall(line))
        top = depth == 0 or (anonymous and depth == anonymous[-1] + 1)
        if top and re.match(r"namespace\s*\{", line):
            anonymous.append(depth)
            depth += 1
            continue
        if top and depth == 0 and line.startswith("using namespace"):
            record.directives.add(stripped)
        local = depth > 0 or line.startswith("static ") or (every_top_name and is_definition(line))
        if top and local and line[:1] not in ("", " ", "\t", "}"):
            for pattern in DECLARATIONS[:1] if TYPE_KEYWORD.match(line) else DECLARATIONS:
                found = pattern.match(line)
                if found:
                    if found.group(1) not in NOT_NAMES:
                        record.locals.add(found.group(1))
                    break
        for ch in line:
            if ch == "{":
                depth += 1
            elif ch == "}":
                depth -= 1
                if anonymous and depth == anonymous[-1]:
                    anonymous.pop()


def group(sources, size):
    """First fit in source order: neighbours share a group where they can, so an edit rebuilds its own folder."""
    groups = []
    for source in sources:
        if source.alone:
            continue
        for members in groups:
            if len(members) < size and not any(source.conflicts(member) for member in members):
                members.append(source)
                break
        else:
            groups.append([source])
    return [members for members in groups if len(members) > 1]


def main():
    root, manifest, output = sys.argv[1], sys.argv[2], sys.argv[3]
    size = int(sys.argv[4]) if len(sys.argv) > 4 else 6
    headers = Headers(root)
    targets = defaultdict(list)
    owners = defaultdict(set)
    with open(manifest, encoding="utf-8") as lines_of_manifest:
        for line in lines_of_manifest:
            target, _, path = line.rstrip("\n").partition(" ")
            if path.endswith((".cpp", ".cc", ".cxx")):
                targets[target].append(path)
                owners[path].add(target)
    lines = []
    for target, paths in targets.items():
        sources = [scan(path, headers) for path in paths if len(owners[path]) == 1]
        for number, members in enumerate(group(sources, size)):
            files = " ".join(f'"{member.path}"' for member in members)
            lines.append(f"set_source_files_properties({files} TARGET_DIRECTORY {target} "
                         f"PROPERTIES UNITY_GROUP {target}_{number})")
    with open(output + ".part", "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main()
