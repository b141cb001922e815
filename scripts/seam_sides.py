#!/usr/bin/env python3
"""Where each seam of the composition table is declared and where it is
installed, and how many rows have both sides in one library (or one folder).

A seam is for a lower library that must call a higher one; a row whose hook
is declared and installed in the same library is an indirection that a
direct call replaces. The rows are those of the table in
app/shell/composition.cpp. The declaring side is the program header that
defines the services struct (a member) or declares the setter (a setter, a
global's setter). The installing side is the program source whose function
assigns the member or calls the setter. A side resolves when exactly one
file is found; a row counts when both resolve.

  seam_sides.py [ROOT] [-v]     ROOT: the tree (default: this repository);
                                -v prints every row with its two sides
"""
import os
import re
import sys

args = [a for a in sys.argv[1:] if a != '-v']
verbose = '-v' in sys.argv[1:]
root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), '..'))
TABLE = 'app/shell/composition.cpp'

# The program's own sources (no tests, build trees, fixtures or helpers),
# comments removed.
sources = {}
for folder, dirs, files in os.walk(root):
    dirs[:] = sorted(d for d in dirs if not d.startswith(('build', '.')) and d not in ('scripts', 'testing', 'bench'))
    for f in files:
        if not f.endswith(('.h', '.cpp')) or re.search(r'(_test|_fuzz|test_env|_test_support)', f):
            continue
        rel = os.path.relpath(os.path.join(folder, f), root)
        text = open(os.path.join(folder, f), errors='replace').read()
        sources[rel] = re.sub(r'//[^\n]*', '', text)

# The library of a file: the deepest folder whose CMakeLists.txt declares a plotmark_library.
libraries = {}
for folder, dirs, files in os.walk(root):
    dirs[:] = [d for d in dirs if not d.startswith(('build', '.')) and d != 'scripts']
    if 'CMakeLists.txt' in files:
        m = re.search(r'plotmark_library\(\s*(\w+)', open(os.path.join(folder, 'CMakeLists.txt')).read())
        if m:
            libraries[os.path.relpath(folder, root)] = m.group(1)


def library_of(rel):
    best = ('', None)
    for folder, name in libraries.items():
        if rel.startswith(folder + '/') and len(folder) >= len(best[0]):
            best = (folder, name)
    return best[1]


# The bodies of the functions defined at the top level of each source file.
functions = []  # (file, name, body)
definition = re.compile(r'(?m)^[A-Za-z_][\w:<>,*& ]*?\b(\w+)\s*\(([^;{}]|\n)*?\)\s*(const\s*)?\{')
for rel, text in sources.items():
    if not rel.endswith('.cpp'):
        continue
    for m in definition.finditer(text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {'{': 1, '}': -1}.get(text[i], 0)
            i += 1
        functions.append((rel, m.group(1), text[m.end():i]))


def installers(pattern, group=None):
    """The files whose functions match the pattern (and name the group, if given)."""
    rx = re.compile(pattern)
    found = set()
    for rel, name, body in functions:
        if name == 'BuildSeamTable' or not rx.search(body):
            continue
        if group and group not in body and group not in sources[rel]:
            continue
        found.add(rel)
    return sorted(found)


def declarations(pattern):
    rx = re.compile(pattern)
    return sorted(rel for rel, text in sources.items() if rel.endswith('.h') and rx.search(text))


def setter_sides(setter, argument=None):
    decl = declarations(r'[\w:>*&]\s+' + re.escape(setter) + r'\s*\(')
    call = re.escape(setter) + r'\s*\(' + (r'\s*' + re.escape(argument) if argument else '')
    return decl, installers(call)


# The rows of the table, each as (what, declared files, installing files).
table = sources[TABLE]
body = table[table.index('BuildSeamTable()'):]
body = body[:body.index('\n  return rows;')]
rows = []
for m in re.finditer(r'PM_MEMBER\((\w+), (\w+)\)', body):
    group, member = m.groups()
    rows.append((f'{group}.{member}', declarations(r'\bstruct\s+' + group + r'\s*\{'),
                 installers(r'\.' + member + r'\s*=[^=]', group)))
for m in re.finditer(r'PM_(?:SETTER|EXCHANGE)\((?:[^(),]|\([^()]*\))*?,\s*(Set\w+)', body):
    rows.append((m.group(1),) + setter_sides(m.group(1)))
for m in re.finditer(r'PM_GLOBAL\([^,]+,\s*"(\w+)",\s*\w+,\s*(\w+)\)', body):
    rows.append((m.group(1),) + setter_sides(m.group(2)))
# Rows of a setter of several hooks, or of one kind of a factory.
for m in re.finditer(r'"(Set\w+) \(([\w-]+)\)"', body):
    setter, what = m.groups()
    argument = {'field': 'kObjectField', 'as-applied': 'kObjectAsApplied'}.get(what)
    rows.append((f'{setter} ({what})',) + setter_sides(setter, argument))

resolved = same_library = same_folder = 0
by_folder = {}
for what, decl, inst in rows:
    line = f'{what}:'
    if len(decl) == 1 and len(inst) == 1:
        resolved += 1
        d, i = decl[0], inst[0]
        lib = library_of(d) if library_of(d) == library_of(i) else None
        folder = os.path.dirname(d) == os.path.dirname(i)
        same_library += lib is not None
        same_folder += folder
        if folder:
            by_folder[os.path.dirname(d)] = by_folder.get(os.path.dirname(d), 0) + 1
        where = 'same folder' if folder else f'same library ({lib})' if lib else 'across libraries'
        line += f' declared {d}, installed {i}: {where}'
    else:
        line += f' unresolved: declared {decl or "?"}, installed {inst or "?"}'
    if verbose:
        print(line)
print(f'{len(rows)} rows, {resolved} whose two sides resolve: {same_library} within one library, '
      f'{same_folder} within one folder')
for folder, count in sorted(by_folder.items(), key=lambda x: (-x[1], x[0])):
    print(f'  {count:3} in {folder}')
