#!/usr/bin/env python3
"""Wires each button and command of each message map in turn to its
neighbour's handler, rebuilds and runs the tests: a wiring that no test
fails is a button whose tests would not see it reach the wrong handler.

  wiring_sweep.py [--build DIR] [--sample N] [--seed S] [--only PATTERN] [--list] [--jobs J]

Every ON_BN_CLICKED(id, Handler) and ON_COMMAND(id, Handler) entry of a
BEGIN_MESSAGE_MAP block outside the tests is a case; its neighbour is the
next such entry of the same map with another handler (the one before, for
the last). Each case is tried alone on the working tree: the entry is given
the neighbour's handler, the test programs are rebuilt (a case that does not
build is counted apart) and the tests of the library that holds the map and
of the program's shell (app_tests, whose days are walked by taps) run whole;
a case is caught when a test fails that passed on the tree as it is (run
first, once a library). The source is put back after each case,
also when the script is stopped. --sample N tries N cases drawn with the
seed; without it every case is tried, which takes hours. Prints a line a
case and the figure, caught of tried.
"""
import argparse
import json
import os
import random
import re
import signal
import subprocess
import sys
import time

root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
parser = argparse.ArgumentParser()
parser.add_argument('--build', default=os.path.join(root, 'build'))
parser.add_argument('--sample', type=int, default=0)
parser.add_argument('--seed', type=int, default=1)
parser.add_argument('--only', default='')
parser.add_argument('--list', action='store_true')
parser.add_argument('--jobs', type=int, default=os.cpu_count() or 1)
options = parser.parse_args()

entry = re.compile(r'\bON_(BN_CLICKED|COMMAND)\(\s*([^,()]+?)\s*,\s*(\w+)\s*\)')
block = re.compile(r'BEGIN_MESSAGE_MAP\(\s*(\w+)\s*,[^)]*\)(.*?)END_MESSAGE_MAP\(\)', re.S)


def cases():
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(('.', 'build')) and d != 'scripts')
        for name in sorted(files):
            if not name.endswith('.cpp') or name.endswith(('_test.cpp', '_fuzz.cpp')):
                continue
            path = os.path.join(folder, name)
            text = open(path, errors='replace').read()
            for m in block.finditer(text):
                entries = [(m.start(2), e) for e in entry.finditer(m.group(2))]
                for i, (offset, e) in enumerate(entries):
                    others = entries[i + 1:] + entries[:i][::-1]
                    neighbour = next((o for _, o in others if o.group(3) != e.group(3)), None)
                    if neighbour is None:
                        continue
                    found.append({'file': os.path.relpath(path, root), 'map': m.group(1), 'id': e.group(2),
                                  'handler': e.group(3), 'neighbour': neighbour.group(3),
                                  'start': offset + e.start(3), 'end': offset + e.end(3)})
    return found


def library_of(rel):
    return rel.split('/')[0]


def tests_of(libraries):
    """ctest's numbers of the tests of the libraries and of the shell."""
    listing = subprocess.run(['ctest', '--test-dir', options.build, '--show-only=json-v1'], capture_output=True,
                             text=True, check=True).stdout
    wanted = {f'{lib}_tests' for lib in libraries} | {'app_tests'}
    numbers = []
    for n, test in enumerate(json.loads(listing)['tests'], 1):
        command = test.get('command') or []
        if command and os.path.basename(command[0]) in wanted:
            numbers.append(n)
    return numbers


all_cases = [c for c in cases() if options.only in c['file']]
if options.list:
    for c in all_cases:
        print(f"{c['file']}: {c['map']} {c['id']}: {c['handler']} -> {c['neighbour']}")
    print(f'{len(all_cases)} cases')
    sys.exit(0)
chosen = all_cases
if options.sample and options.sample < len(all_cases):
    chosen = random.Random(options.seed).sample(all_cases, options.sample)
    print(f'{len(chosen)} of {len(all_cases)} cases drawn with seed {options.seed}')

original = {}


def restore(*_):
    for path, text in original.items():
        open(path, 'w').write(text)
    original.clear()


def stop(*_):
    restore()
    sys.exit(130)


signal.signal(signal.SIGINT, stop)
signal.signal(signal.SIGTERM, stop)

def failing(libraries):
    """The names of the tests of the libraries and of the shell that fail now."""
    numbers = tests_of(libraries)
    ran = subprocess.run(['ctest', '--test-dir', options.build, '-j', str(options.jobs), '-I',
                          '0,0,0,' + ','.join(map(str, numbers))], capture_output=True, text=True)
    return {m.group(1) for m in re.finditer(r'Test\s+#\d+: (\S+).*?\*\*\*(?:Failed|Timeout|Exception)', ran.stdout)}


# What fails without any wiring changed is no catch: the tests run once on
# the tree as it is first.
libraries = sorted({library_of(c['file']) for c in chosen})
subprocess.run(['cmake', '--build', options.build, '-j', str(options.jobs), '--target', 'app_tests', 'plotmark'] +
               [f'{lib}_tests' for lib in libraries], capture_output=True)
baseline = failing(libraries)
print(f'{len(baseline)} tests fail on the tree as it is {sorted(baseline)}', flush=True)

caught = tried = unbuilt = 0
missed = []
for c in chosen:
    path = os.path.join(root, c['file'])
    text = open(path).read()
    original[path] = text
    open(path, 'w').write(text[:c['start']] + c['neighbour'] + text[c['end']:])
    label = f"{c['file']}: {c['map']} {c['id']} wired to {c['neighbour']} (not {c['handler']})"
    start = time.time()
    try:
        built = subprocess.run(['cmake', '--build', options.build, '-j', str(options.jobs), '--target',
                                f"{library_of(c['file'])}_tests", 'app_tests', 'plotmark'], capture_output=True,
                               text=True)
        if built.returncode != 0:
            unbuilt += 1
            errors = [line for line in built.stdout.splitlines() if 'error' in line][:2]
            print(f'{label}: does not build {errors}', flush=True)
            continue
        failed = sorted(failing([library_of(c['file'])]) - baseline)
        tried += 1
        if failed:
            caught += 1
            print(f'{label}: caught by {", ".join(failed[:3])}{" ..." if len(failed) > 3 else ""} '
                  f'in {time.time() - start:.0f} s', flush=True)
        else:
            missed.append(label)
            print(f'{label}: NOT CAUGHT in {time.time() - start:.0f} s', flush=True)
    finally:
        restore()
# The programs as they were, built again.
subprocess.run(['cmake', '--build', options.build, '-j', str(options.jobs), '--target', 'app_tests', 'plotmark'] +
               sorted({f"{library_of(c['file'])}_tests" for c in chosen}), capture_output=True)
print(f'{caught} caught of {tried} tried ({unbuilt} did not build)')
for m in missed:
    print(f'not caught: {m}')
sys.exit(0 if caught == tried else 1)
