#!/usr/bin/env bash
# Fails when a dependency of the deliverables points up the layer order (see README.md):
#
#   tools/ -> replace/ -> property/ -> markup/ -> winplat/ -> base/
#                                                standins/ -> base/
#
# A folder may use its own layer and the layers below it. The stand-ins sit beside the
# platform layer (winplat/, with the simulated machine in winplat/sim/) and use only base/;
# the two never use each other. simulator/, sandbox/, tests/, bench/ and fuzz/ sit above
# everything and are not checked, but nothing below may use them.
#
# Checked: every #include "..." of a source or header (resolved next to the including file,
# else by its path among the tree's headers) and, in the CMakeLists.txt of the deliverable
# folders, the targets named by target_link_libraries, the objects taken with
# $<TARGET_OBJECTS:...> or $<TARGET_PROPERTY:...>, and the source folders given to
# target_include_directories. Usage: scripts/check-layers.sh [source tree]; exit status 1
# with one line per upward dependency.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
exec python3 - "${root}" <<'PYTHON'
import os
import re
import sys

root = sys.argv[1]

# (rank, group): a folder may use its own group and any lower rank.
LAYERS = [
    ("base", 0, "base"),
    ("winplat", 1, "platform"),
    ("standins", 1, "stand-ins"),
    ("markup", 2, "XML library"),
    ("property", 3, "property store"),
    ("replace", 4, "plug-in logic"),
    ("tools", 5, "tools"),
]
TOP = (9, "programs and tests above the layers")
CHECKED = {folder for folder, _, _ in LAYERS}
SKIPPED_DIRS = {".git", "build"}


def layer_of(path):
    top = path.split("/", 1)[0]
    for folder, rank, name in LAYERS:
        if top == folder:
            return rank, name
    return TOP


def allowed(source, target):
    return source[1] == target[1] or target[0] < source[0]


def walk(top):
    for folder, dirs, files in os.walk(os.path.join(root, top)):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS)
        for name in sorted(files):
            yield os.path.relpath(os.path.join(folder, name), root)


everything = [p for p in walk(".")]
headers = [p for p in everything if re.search(r"\.(h|hpp|inc)$", p)]
problems = []


def report(path, line, what, source, target):
    direction = "across" if source[0] == target[0] else "up"
    problems.append(f"{path}:{line}: {what} points {direction}: {source[1]} uses {target[1]}")


# Includes.
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')
for path in everything:
    if path.split("/", 1)[0] not in CHECKED or not re.search(r"\.(h|hpp|inc|c|cpp)$", path):
        continue
    source = layer_of(path)
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1)
            beside = os.path.normpath(os.path.join(os.path.dirname(path), included))
            if os.path.isfile(os.path.join(root, beside)):
                found = [beside]
            else:
                found = [h for h in headers if h == included or h.endswith("/" + included)]
            if not found:
                continue  # a generated or system header
            # Where a name exists in several folders, the one the folder may use is the one
            # it means; with none of them allowed, the lowest is named.
            targets = sorted((layer_of(h), h) for h in found)
            if not any(allowed(source, target) for target, _ in targets):
                report(path, number, f'#include "{included}" ({targets[0][1]})', source, targets[0][0])


# Links and include folders in the deliverables' CMakeLists.txt.
def commands(text):
    """(name, arguments, line) of every command of a CMake file, comments removed."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in re.finditer(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(", text):
        depth, end = 1, match.end()
        while end < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        yield match.group(1), text[match.end():end - 1], text.count("\n", 0, match.start()) + 1


cmake_files = [p for p in everything if os.path.basename(p) == "CMakeLists.txt"]
parsed = {}
for path in cmake_files:
    with open(os.path.join(root, path), encoding="utf-8") as text:
        parsed[path] = list(commands(text.read()))

# Target names and the folders that define them, including targets made by our functions.
makers = {"add_library", "add_executable"}
for path, found in parsed.items():
    body = " ".join(name for name, _, _ in found)
    for name, arguments, _ in found:
        if name == "function" and re.search(r"\badd_(library|executable)\b", body):
            makers.add(arguments.split()[0])
target_folder = {}
for path, found in parsed.items():
    for name, arguments, _ in found:
        words = arguments.split()
        if name in makers and words and "$" not in words[0]:
            target_folder.setdefault(words[0], os.path.dirname(path))

for path, found in parsed.items():
    if path.split("/", 1)[0] not in CHECKED:
        continue
    source = layer_of(path)
    for name, arguments, line in found:
        if name == "target_link_libraries":
            names = arguments.split()[1:]
        elif name == "target_include_directories":
            names = []
            for folder in re.findall(r"\$\{(?:PROJECT|CMAKE)_SOURCE_DIR\}/([^\s>;]+)", arguments):
                target = layer_of(folder)
                if not allowed(source, target):
                    report(path, line, f"include folder {folder}", source, target)
        else:
            names = []
        names += re.findall(r"\$<TARGET_(?:OBJECTS|PROPERTY|FILE):([A-Za-z0-9_]+)", arguments)
        for used in names:
            if used in target_folder:
                target = layer_of(target_folder[used])
                if not allowed(source, target):
                    report(path, line, f"link of {used} ({target_folder[used]})", source, target)

for problem in problems:
    print(problem, file=sys.stderr)
if problems:
    print(f"check-layers: {len(problems)} dependencies break the layer order (README.md, Layers)",
          file=sys.stderr)
    sys.exit(1)
print("check-layers: every include and link points down the layer order")
PYTHON
