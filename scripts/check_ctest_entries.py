#!/usr/bin/env python3
"""Checks that ctest runs every GoogleTest test of a build tree exactly once.

  check_ctest_entries.py BUILD_DIR

The quick tests of a suite share one ctest entry (scripts/ctest_entries.py),
so a test could fall out of every entry, or run in two. For each test
program ctest starts, this lists the program's tests and matches them
against the GoogleTest filter of each entry that runs it (as GoogleTest
matches: ':' between patterns, '*' and '?', the patterns after '-' left
out). Prints every test run by no entry or by more than one, and every entry
that runs no test; the status is 1 when there is one.
"""
import fnmatch
import json
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def matches(filter_text, name):
    positive, _, negative = filter_text.partition('-')
    hit = lambda patterns: any(fnmatch.fnmatchcase(name, p) for p in patterns.split(':') if p)
    return hit(positive or '*') and not hit(negative)


def tests_of(program, cwd):
    listing = subprocess.run([program, '--gtest_list_tests'], cwd=cwd, capture_output=True, text=True,
                             timeout=120, check=True).stdout
    tests, suite = [], ''
    for line in listing.splitlines():
        if not line.strip():
            continue
        if not line.startswith(' '):
            suite = line.split('#')[0].strip()
        else:
            tests.append(suite + line.split('#')[0].strip())
    return tests


def main():
    build = sys.argv[1]
    listing = subprocess.run(['ctest', '--test-dir', build, '--show-only=json-v1'], capture_output=True,
                             text=True, check=True).stdout
    entries = {}  # program: [(entry, filter)], and the folder it runs in
    folders = {}
    for test in json.loads(listing)['tests']:
        command = test.get('command') or []
        filters = [w[len('--gtest_filter='):] for w in command if w.startswith('--gtest_filter=')]
        if not filters:
            continue
        props = {p['name']: p['value'] for p in test.get('properties', [])}
        entries.setdefault(command[0], []).append((test['name'], filters[0]))
        folders[command[0]] = props.get('WORKING_DIRECTORY', build)
    faults = []
    with ThreadPoolExecutor(8) as pool:
        listed = dict(zip(entries, pool.map(lambda p: tests_of(p, folders[p]), entries)))
    count = 0
    for program, tests in listed.items():
        ran = {name: 0 for name, _ in entries[program]}
        for test in tests:
            count += 1
            by = [name for name, f in entries[program] if matches(f, test)]
            for name in by:
                ran[name] += 1
            if len(by) != 1 and 'DISABLED_' not in test:
                faults.append(f'{test} ({program}) runs in {len(by)} entries: {by}')
        faults += [f'entry {name} ({program}) runs no test' for name, n in ran.items() if n == 0]
    for fault in faults:
        print(fault)
    print(f'{count} tests of {len(listed)} programs in {sum(len(e) for e in entries.values())} entries, '
          f'{len(faults)} faults')
    sys.exit(1 if faults or not count else 0)


if __name__ == '__main__':
    main()
