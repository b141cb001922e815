#!/usr/bin/env python3
"""Checks that each library's includes stay within the libraries its
CMakeLists.txt declares: a source of library L may include headers of L and of
the libraries L depends on (directly or through them); a test source may also
include its TEST_DEPS and the shared test helpers under testing/. Prints every
include that leaves those bounds and ends with status 1 when there is one."""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
skip = {'.git', 'bench', 'scripts'}

# plotmark_library(NAME DEPS a b ... TEST_DEPS c ...)
libraries = {}  # name -> (folder, deps, test deps)
for folder, dirs, files in os.walk(root):
    dirs[:] = [d for d in dirs if d not in skip and not d.startswith('build') and not d.startswith('.')]
    if 'CMakeLists.txt' not in files:
        continue
    text = open(os.path.join(folder, 'CMakeLists.txt'), errors='replace').read()
    for m in re.finditer(r'plotmark_library\(\s*(\w+)([^)]*)\)', text):
        words = m.group(2).split()
        deps, test_deps, current = [], [], None
        for w in words:
            if w in ('DEPS', 'TEST_DEPS'):
                current = w
            elif current == 'DEPS':
                deps.append(w)
            elif current == 'TEST_DEPS':
                test_deps.append(w)
        libraries[m.group(1)] = (os.path.relpath(folder, root), deps, test_deps)

if not libraries:
    print('no libraries found under ' + root)
    sys.exit(1)

def closure(name, seen=None):
    seen = set() if seen is None else seen
    if name in seen or name not in libraries:
        return seen
    seen.add(name)
    for dep in libraries[name][1]:
        closure(dep, seen)
    return seen

folders = sorted(((folder, name) for name, (folder, _, _) in libraries.items()), key=lambda x: -len(x[0]))

def owner(path):
    for folder, name in folders:
        if path == folder or path.startswith(folder + '/'):
            return name
    return None

def is_test(rel):
    base = os.path.basename(rel)
    return bool(re.search(r'(_test\.cpp|_fuzz\.cpp|_test\.h|test_env\.h|_test_support\.(h|cpp)|pty_peer\.h)$', base))

include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
problems = []
for name, (folder, deps, test_deps) in sorted(libraries.items()):
    allowed = closure(name)
    allowed_tests = set(allowed)
    for dep in test_deps:
        allowed_tests |= closure(dep)
    for sub, dirs, files in os.walk(os.path.join(root, folder)):
        dirs[:] = [d for d in dirs if not d.startswith('build')]
        for f in files:
            if not f.endswith(('.h', '.cpp', '.hpp', '.cc', '.in')):
                continue
            rel = os.path.relpath(os.path.join(sub, f), root)
            if owner(rel) != name:
                continue  # a library of its own below this folder
            test = is_test(rel)
            text = open(os.path.join(root, rel), errors='replace').read()
            for m in include.finditer(text):
                target = m.group(1)
                if target.startswith('testing/'):
                    if not test:
                        problems.append(f'{rel}: includes the test helper {target}')
                    continue
                lib = owner(target)
                if lib is None:
                    continue  # generated, or not a library's header
                if lib not in (allowed_tests if test else allowed):
                    line = text.count('\n', 0, m.start()) + 1
                    problems.append(f'{rel}:{line}: {name} includes {target} of {lib}, '
                                    f'which its CMakeLists.txt does not declare')

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
