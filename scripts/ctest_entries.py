#!/usr/bin/env python3
"""Writes the ctest entries of a GoogleTest program, run once it is linked.

  ctest_entries.py PROGRAM OUT_FILE WORKING_DIR LISTS_DIR [NAME=VALUE...]

Most tests take a fraction of a second, and starting the program costs about
as much as the test itself (several times as much in the sanitizer tree, whose
start-up builds its allocator and shadow tables). So the quick tests of a
suite run as one entry, named after the suite ("DbfTest.*", the filter it
runs), in one start of the program. A test that the folder's test lists name
(plotmark_test_costs, plotmark_tests_alone: the ones that take seconds or must
run alone) keeps an entry of its own, named as GoogleTest's discovery names it
("Suite.Test", a value-parameterized test with "  # GetParam() = ..."), and its
suite's entry leaves it out. A suite with a single quick test keeps that
test's own name. Every test still runs; a failing entry's output names the
failed tests.

LISTS_DIR holds the folder's plotmark_test_*.cmake lists; NAME=VALUE pairs are
the environment each entry runs with. The file is written whole through a
temporary file, so ctest never reads half of one.
"""
import os
import re
import subprocess
import sys


def bracket(text):
    """`text` as a CMake bracket argument that no run of ']' inside can end."""
    n = 1
    while f']{"=" * n}]' in text:
        n += 1
    return f'[{"=" * n}[{text}]{"=" * n}]'


def listed_tests(folder):
    """The test names the folder's test lists give properties to."""
    names = set()
    for entry in sorted(os.listdir(folder)):
        if entry.startswith('plotmark_test') and entry.endswith('.cmake'):
            text = open(os.path.join(folder, entry), encoding='utf-8').read()
            names.update(re.findall(r'set_tests_properties\(\[(=*)\[(.*?)\]\1\]', text))
    return {name for _, name in names}


def suites_of(listing):
    """[(suite, [(filter name, ctest name)...])...] from --gtest_list_tests."""
    suites = []
    for line in listing.splitlines():
        if not line.strip() or 'gtest_main.cc' in line:
            continue
        if not line.startswith(' '):
            suite = re.sub(r'\.( *#.*)?$', '', line)
            typed = re.search(r'#\s*TypeParam = (.*)$', line)
            pretty_suite = re.sub(r'/.*', '', line) if typed else suite
            suites.append((suite, pretty_suite, typed.group(1) if typed else None, []))
            continue
        test = line.strip()
        pretty = re.sub(r'/[0-9]+[ #]+GetParam\(\) = ', '/', test) if '#' in test else test
        name = re.sub(r' +#.*', '', test)
        suite, pretty_suite, type_param, tests = suites[-1]
        shown = f'{pretty_suite}.{pretty}' + (f'<{type_param}>' if type_param else '')
        tests.append((f'{suite}.{name}', shown))
    return [(suite, tests) for suite, _, _, tests in suites]


def main():
    program, out_file, working_dir, lists_dir = sys.argv[1:5]
    environment = sys.argv[5:]
    listing = subprocess.run([program, '--gtest_list_tests'], cwd=working_dir, capture_output=True,
                             text=True, timeout=120)
    if listing.returncode != 0:
        sys.exit(f'{program} --gtest_list_tests failed ({listing.returncode}):\n{listing.stdout}{listing.stderr}')
    alone = listed_tests(lists_dir)
    props = f'WORKING_DIRECTORY {bracket(working_dir)}'
    if environment:
        props += ' ENVIRONMENT ' + bracket(';'.join(environment))
    lines = []

    def entry(name, args, extra=''):
        lines.append(f'add_test({bracket(name)} {bracket(program)} {" ".join(bracket(a) for a in args)})')
        lines.append(f'set_tests_properties({bracket(name)} PROPERTIES {props}{extra})')

    for suite, tests in suites_of(listing.stdout):
        own = [t for t in tests if t[1] in alone or t[0] in alone or 'DISABLED_' in t[0]]
        quick = [t for t in tests if t not in own]
        if len(quick) == 1:
            own += quick
            quick = []
        for name, shown in own:
            extra = ' SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]'
            if 'DISABLED_' in name:
                extra += ' DISABLED TRUE'
            entry(shown.replace('DISABLED_', ''), [f'--gtest_filter={name}', '--gtest_also_run_disabled_tests'], extra)
        if quick:
            left_out = ':'.join(name for name, _ in own)
            entry(f'{suite}.*', [f'--gtest_filter={suite}.*' + (f':-{left_out}' if left_out else '')],
                  f' COST {0.2 * len(quick):.1f}')
    temporary = out_file + '.new'
    with open(temporary, 'w', encoding='utf-8') as out:
        out.write('\n'.join(lines) + '\n')
        out.flush()
        os.fsync(out.fileno())
    os.replace(temporary, out_file)


if __name__ == '__main__':
    main()
