#!/usr/bin/env python3
"""Checks that each library's includes stay within the libraries its
CMakeLists.txt declares.

Every target the build declares is read, however it is declared: the
subsystems' plotmark_library(NAME DEPS ... TEST_DEPS ...), and every
add_library and add_executable (static and shared libraries, the GPS
interface, branding and installation libraries, tools and test programs) with
the target_link_libraries, add_dependencies (a library loaded at run time)
and target_sources that name it, through set(), foreach() and file(GLOB) as
CMake expands them. Benchmarks are programs like the tests.

A source of target T may include headers of T and of the targets T links
(directly or through them); a test source may also include its TEST_DEPS and
the shared test helpers (headers under a testing/ folder, which are checked
where they are used, not owned). A header belongs to the deepest
plotmark_library whose folder holds it, else to the targets that build a
source in its folder (those that build its own source, when some do).
A library may give its folders floors (PLOTMARK_FOLDER_FLOORS in its
CMakeLists.txt, lowest first; "." names the library's own folder): a source
of one folder includes headers of its own folder and of folders below it only;
its tests may include any. A pair in
PLOTMARK_FOLDER_FLOOR_EXCEPTIONS ("source=header") is an upward include that is
known and still to be removed: it passes, and no other does.
A project header is named from the source root in double quotes
("jobs/current/job.h"): one in angle brackets, or named relative to the
including file ("../../mapdoc/layers/layer.h", or a bare name beside it),
compiles only by the accident of an include path and is refused.
Prints every include that leaves those bounds and ends
with status 1 when there is one.

  check_layering.py [ROOT]             check the tree at ROOT (default: this repository)
  check_layering.py --planted ROOT     check a fixture: every include marked
                                       "planted upward include" or "planted
                                       include form" must be refused, and
                                       nothing else
"""
import glob
import os
import re
import sys

args = sys.argv[1:]
planted_mode = bool(args) and args[0] == '--planted'
if planted_mode:
    args = args[1:]
root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), '..'))
skip = {'.git', 'scripts'} if not planted_mode else {'.git'}
SOURCE_EXTENSIONS = ('.h', '.cpp', '.hpp', '.cc', '.c', '.in')


# ---- a small reading of CMake -------------------------------------------------------------------

def commands(text):
    """The commands of a CMakeLists.txt as (name, [arguments]), comments removed."""
    text = re.sub(r'#[^\n]*', '', text)
    out = []
    for m in re.finditer(r'\b([A-Za-z_]\w*)\s*\(', text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {'(': 1, ')': -1}.get(text[i], 0)
            i += 1
        body = text[m.end():i - 1]
        out.append((m.group(1).lower(), m.start(), i, re.findall(r'"[^"]*"|\$<[^>]*>|[^\s"]+', body)))
    # Nested matches (a call inside another's arguments) are not commands.
    result, end = [], -1
    for name, start, stop, words in out:
        if start >= end:
            result.append((name, [w.strip('"') for w in words]))
            end = stop
    return result


def expand(word, variables):
    for _ in range(5):
        new = re.sub(r'\$\{(\w+)\}', lambda m: variables.get(m.group(1), ''), word)
        if new == word:
            break
        word = new
    return word


class Target:
    def __init__(self, name, folder, kind, test):
        self.name, self.folder, self.kind, self.test = name, folder, kind, test
        self.sources = set()    # files (relative to root) listed for it
        self.deps, self.test_deps = [], []


targets = {}
globbed = {}  # folder -> plotmark_library name
floors = {}  # library folder -> its folders, lowest first
floor_exceptions = {}  # library folder -> {(source, header)} upward includes still to be removed


def target(name, folder, kind, test):
    if name not in targets:
        targets[name] = Target(name, folder, kind, test)
    return targets[name]


def add_sources(t, words, folder, variables):
    for w in words:
        w = expand(w, variables)
        if not w or w.startswith('$<') or w in ('STATIC', 'SHARED', 'MODULE', 'OBJECT', 'INTERFACE', 'PRIVATE',
                                                  'PUBLIC', 'EXCLUDE_FROM_ALL', 'WIN32', 'IMPORTED'):
            continue
        for item in w.split(';'):
            path = item if os.path.isabs(item) else os.path.join(root, folder, item)
            path = os.path.normpath(path)
            if path.startswith(root + os.sep) and path.endswith(SOURCE_EXTENSIONS):
                t.sources.add(os.path.relpath(path, root))


def run(cmds, folder, variables, in_tests):
    i = 0
    while i < len(cmds):
        name, words = cmds[i]
        if name == 'foreach':
            depth, j = 1, i + 1
            while j < len(cmds) and depth:
                depth += {'foreach': 1, 'endforeach': -1}.get(cmds[j][0], 0)
                j += 1
            body = cmds[i + 1:j - 1]
            var, items = words[0], [expand(w, variables) for w in words[1:]]
            if items[:2] == ['IN', 'LISTS']:
                items = [x for w in words[3:] for x in variables.get(w, '').split(';') if x]
            elif items[:1] == ['IN'] and len(items) > 1 and items[1] == 'ITEMS':
                items = items[2:]
            for item in [x for w in items for x in w.split(';') if x]:
                run(body, folder, dict(variables, **{var: item}), in_tests)
            i = j
            continue
        if name == 'if':
            # Both branches declare targets; a test block's targets are tests.
            depth, j = 1, i + 1
            while j < len(cmds) and depth:
                depth += {'if': 1, 'endif': -1}.get(cmds[j][0], 0)
                j += 1
            run(cmds[i + 1:j - 1], folder, variables, in_tests or 'PLOTMARK_TESTS' in words)
            i = j
            continue
        words = [expand(w, variables) if not w.startswith('$<') else w for w in words]
        if name == 'set' and words:
            values = [w for w in words[1:] if w not in ('CACHE', 'INTERNAL', 'PARENT_SCOPE')]
            if 'CACHE' in words[1:]:
                values = words[1:words.index('CACHE')]
            variables[words[0]] = ';'.join(values)
        elif name == 'list' and len(words) >= 2 and words[0] == 'APPEND':
            variables[words[1]] = ';'.join([v for v in [variables.get(words[1], '')] if v] + words[2:])
        elif name == 'file' and words and words[0] in ('GLOB', 'GLOB_RECURSE'):
            found = []
            for pattern in words[2:]:
                if pattern in ('CONFIGURE_DEPENDS', 'LIST_DIRECTORIES', 'RELATIVE'):
                    continue
                path = pattern if os.path.isabs(pattern) else os.path.join(root, folder, pattern)
                found += sorted(glob.glob(path, recursive=words[0] == 'GLOB_RECURSE'))
            variables[words[1]] = ';'.join(found)
        elif name == 'get_filename_component' and len(words) >= 3:
            base = os.path.basename(words[1])
            variables[words[0]] = {'NAME_WE': base.split('.')[0], 'NAME': base}.get(words[2], base)
        elif name == 'plotmark_library' and words:
            t = target(words[0], folder, 'library', False)
            globbed[folder] = words[0]
            current = None
            for w in words[1:]:
                if w in ('DEPS', 'TEST_DEPS'):
                    current = w
                elif current == 'DEPS':
                    t.deps.append(w)
                elif current == 'TEST_DEPS':
                    t.test_deps.append(w)
        elif name in ('add_library', 'add_executable') and words:
            if 'IMPORTED' in words or 'ALIAS' in words:
                i += 1
                continue
            kind = 'library' if name == 'add_library' else 'program'
            t = target(words[0], folder, kind,
                       in_tests or words[0].endswith('_tests') or folder.split('/')[0] == 'bench')
            add_sources(t, words[1:], folder, variables)
        elif name == 'target_sources' and words and words[0] in targets:
            add_sources(targets[words[0]], words[1:], folder, variables)
        elif name == 'add_dependencies' and words and words[0] in targets:
            # A library loaded at run time (bound by name, or binding its
            # calls to the program's) is declared by the build order.
            targets[words[0]].deps += words[1:]
        elif name == 'target_link_libraries' and words and words[0] in targets:
            targets[words[0]].deps += [w for w in words[1:] if w not in ('PUBLIC', 'PRIVATE', 'INTERFACE')
                                       and not w.startswith(('-', '$<'))]
        i += 1


for folder, dirs, files in os.walk(root):
    dirs[:] = sorted(d for d in dirs if d not in skip and not d.startswith('build') and not d.startswith('.'))
    if 'CMakeLists.txt' not in files:
        continue
    rel = os.path.relpath(folder, root)
    rel = '' if rel == '.' else rel
    text = open(os.path.join(folder, 'CMakeLists.txt'), errors='replace').read()
    variables = {'PROJECT_SOURCE_DIR': root, 'CMAKE_SOURCE_DIR': root,
                 'CMAKE_CURRENT_SOURCE_DIR': os.path.join(root, rel)}
    run(commands(text), rel, variables, False)
    if rel in globbed and variables.get('PLOTMARK_FOLDER_FLOORS'):
        floors[rel] = [f for f in variables['PLOTMARK_FOLDER_FLOORS'].split(';') if f]
        floor_exceptions[rel] = set(tuple(x.split('=', 1)) for x in
                                    variables.get('PLOTMARK_FOLDER_FLOOR_EXCEPTIONS', '').split(';') if '=' in x)

if not targets:
    print('no libraries found under ' + root)
    sys.exit(1)


# ---- who owns a file ----------------------------------------------------------------------------

glob_folders = sorted(globbed.items(), key=lambda x: -len(x[0]))


def glob_owner(path):
    for folder, name in glob_folders:
        if folder == '' or path == folder or path.startswith(folder + '/'):
            return name
    return None


explicit_folders = {}  # folder -> targets that build a source there
for t in targets.values():
    for src in t.sources:
        explicit_folders.setdefault(os.path.dirname(src), set()).add(t.name)


def is_helper(path):
    return ('/' + path).find('/testing/') >= 0


def owners(path):
    """The targets a header belongs to: its plotmark_library, else the
    libraries (or, without one, the programs) that build a source beside it."""
    if is_helper(path):
        return set()
    lib = glob_owner(path)
    if lib is not None:
        return {lib}
    here = explicit_folders.get(os.path.dirname(path), set())
    # The targets that build its own source, if any do.
    stem = os.path.splitext(path)[0]
    own = {n for n in here if any(os.path.splitext(src)[0] == stem for src in targets[n].sources)}
    here = own or here
    libraries = {n for n in here if targets[n].kind == 'library'}
    return libraries or here


def closure(name, seen=None):
    seen = set() if seen is None else seen
    if name in seen or name not in targets:
        return seen
    seen.add(name)
    for dep in targets[name].deps:
        closure(dep, seen)
    return seen


def is_test(rel):
    base = os.path.basename(rel)
    return bool(re.search(r'(_test\.cpp|_fuzz\.cpp|_test\.h|test_env\.h|_test_support\.(h|cpp)|pty_peer\.h)$', base))


# The files each target answers for: a plotmark_library's whole folder (less
# the folders of libraries below it), an explicit target's sources and the
# headers beside them that no plotmark_library holds.
files_of = {name: set() for name in targets}
for folder, dirs, files in os.walk(root):
    dirs[:] = [d for d in dirs if d not in skip and not d.startswith('build') and not d.startswith('.')]
    for f in files:
        if not f.endswith(SOURCE_EXTENSIONS):
            continue
        rel = os.path.relpath(os.path.join(folder, f), root)
        lib = glob_owner(rel)
        if lib is not None:
            files_of[lib].add(rel)
        elif rel.endswith(('.h', '.hpp')):
            for name in owners(rel):
                files_of[name].add(rel)
for t in targets.values():
    files_of[t.name] |= t.sources

include = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def is_project_file(path):
    return os.path.isfile(path) and os.path.realpath(path).startswith(os.path.realpath(root) + os.sep)


def include_form(rel, bracket, included):
    """Why the include's form is refused, or None: a project header is named
    from the source root in double quotes."""
    if bracket == '<':
        if is_project_file(os.path.join(root, included)):
            return f'names the project header {included} in angle brackets; write "{included}"'
        return None
    parts = included.replace('\\', '/').split('/')
    beside = os.path.join(root, os.path.dirname(rel), included)
    if '..' in parts or '.' in parts or (not os.path.exists(os.path.join(root, included)) and is_project_file(beside)):
        if is_project_file(beside):
            named = os.path.relpath(os.path.realpath(beside), os.path.realpath(root))
            return f'names {named} relative to itself ("{included}"); write "{named}"'
        return f'names a header relative to itself ("{included}"); name it from the source root'
    return None
def floor_of(library_folder, path):
    """The folder of the library that holds the path (its first folder below
    the library's), and its floor: its place in the declared order, or None."""
    inside = os.path.relpath(path, library_folder).split(os.sep)
    folder = inside[0] if len(inside) > 1 else '.'
    order = floors[library_folder]
    return folder, (order.index(folder) if folder in order else None)


def floor_problem(rel, included):
    """Why an include crosses the folder floors of its library, or None. A
    library that declares PLOTMARK_FOLDER_FLOORS (its folders, lowest first)
    lets a source include headers of its own folder and of folders below it;
    its tests may reach any folder, as a library's tests reach its TEST_DEPS."""
    for library_folder in floors:
        if not (rel.startswith(library_folder + '/') and included.startswith(library_folder + '/')):
            continue
        if (rel, included) in floor_exceptions[library_folder]:
            return None
        source_folder, source_floor = floor_of(library_folder, rel)
        header_folder, header_floor = floor_of(library_folder, included)
        if source_folder == header_folder:
            return None
        for folder, floor in ((source_folder, source_floor), (header_folder, header_floor)):
            if floor is None:
                where = f'{library_folder}/{folder}' if folder != '.' else library_folder
                return f'{where} has no floor in {library_folder}/CMakeLists.txt (PLOTMARK_FOLDER_FLOORS)'
        if header_floor > source_floor:
            def named(folder):
                return f'{library_folder}/{folder}' if folder != '.' else library_folder
            return (f'includes {included} of {named(header_folder)}, a floor above '
                    f'{named(source_folder)} (PLOTMARK_FOLDER_FLOORS)')
    return None


problems = []
for name in sorted(targets):
    t = targets[name]
    allowed = closure(name)
    allowed_tests = set(allowed)
    for dep in t.test_deps:
        allowed_tests |= closure(dep)
    for rel in sorted(files_of[name]):
        test = t.test or is_test(rel)
        text = open(os.path.join(root, rel), errors='replace').read()
        for m in include.finditer(text):
            bracket, included = m.group(1), m.group(2)
            form = include_form(rel, bracket, included)
            if form:
                line = text.count('\n', 0, m.start()) + 1
                problems.append((rel, line, f'{rel}:{line}: {form}'))
                continue
            if bracket == '<':
                continue  # a system header
            if is_helper(included):
                if not test:
                    problems.append((rel, text.count('\n', 0, m.start()) + 1,
                                     f'{rel}: includes the test helper {included}'))
                continue
            if not os.path.exists(os.path.join(root, included)):
                continue  # generated, a system header, or beside the file
            holders = owners(included)
            if not holders or holders & (allowed_tests if test else allowed):
                floor = None if test else floor_problem(rel, included)
                if floor:
                    line = text.count('\n', 0, m.start()) + 1
                    problems.append((rel, line, f'{rel}:{line}: {floor}'))
                continue
            line = text.count('\n', 0, m.start()) + 1
            problems.append((rel, line, f'{rel}:{line}: {name} includes {included} of {" or ".join(sorted(holders))}, '
                                        f'which its CMakeLists.txt does not declare'))

messages = sorted(set(p[2] for p in problems))
for p in messages:
    print(p)

if planted_mode:
    # Every include the fixture marks is refused, and nothing else.
    marked = set()
    for folder, dirs, files in os.walk(root):
        for f in files:
            if f.endswith(SOURCE_EXTENSIONS):
                rel = os.path.relpath(os.path.join(folder, f), root)
                for n, line in enumerate(open(os.path.join(folder, f), errors='replace'), 1):
                    if 'planted upward include' in line or 'planted include form' in line:
                        marked.add((rel, n))
    refused = set((p[0], p[1]) for p in problems)
    missed, extra = sorted(marked - refused), sorted(refused - marked)
    for rel, n in missed:
        print(f'not refused: {rel}:{n}')
    for rel, n in extra:
        print(f'refused but not planted: {rel}:{n}')
    print(f'{len(targets)} targets read; {len(marked & refused)} of {len(marked)} planted includes refused')
    sys.exit(1 if missed or extra or not marked else 0)

libraries = sorted(n for n, t in targets.items() if t.kind == 'library')
print(f'{len(targets)} targets read ({len(libraries)} libraries): {" ".join(libraries)}')
sys.exit(1 if problems else 0)
