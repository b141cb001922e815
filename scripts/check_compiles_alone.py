#!/usr/bin/env python3
"""Checks that each source in a unity batch compiles on its own.

A unity build compiles a few sources as one translation unit, so a source
can lean on what a batch-mate before it included or declared and still
build. This check reads a unity build tree's compile commands and compiles
each batched source alone, with its batch's own command and -fsyntax-only
(no code is made, so it costs a fraction of a build). The first source of
a batch has nothing before it, and sources outside the batches are compiled
alone by the build itself: both are left out. A test program's precompiled
standard and GoogleTest headers are used as the build uses them; the
project's own headers are never precompiled, so a source that leans on a
project header it does not include is found.

  check_compiles_alone.py [BUILD_DIR] [-j JOBS] [PATTERN...]

BUILD_DIR defaults to build-asan; PATTERNs (substrings of a source's path)
pick the sources to check. Prints every source that does not compile alone
(or warns) with the compiler's words, then one line of figures; the status
is 1 when one fails.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

args = sys.argv[1:]
jobs = os.cpu_count() or 1
if '-j' in args:
    i = args.index('-j')
    jobs = int(args[i + 1])
    del args[i:i + 2]
build = args[0] if args and not args[0].startswith('-') and os.path.isdir(args[0]) else 'build-asan'
patterns = args[1:] if args and args[0] == build else args
database = os.path.join(build, 'compile_commands.json')
if not os.path.exists(database):
    print(f'{database} is missing: configure the tree first (scripts/build.sh asan)')
    sys.exit(2)

unity_include = re.compile(r'^#include "([^"]+)"', re.M)


def command_for(entry, source):
    """The batch's command made to check `source` alone and make nothing."""
    words = shlex.split(entry['command'])
    if os.path.basename(words[0]) == 'ccache':
        words = words[1:]
    out, skip = [], False
    for w in words:
        if skip:
            skip = False
            continue
        if w in ('-o', '-MF', '-MT', '-MQ'):
            skip = True
            continue
        if w in ('-c', '-MD', '-MMD') or w == entry['file']:
            continue
        out.append(w)
    return out + ['-fsyntax-only', source]


checks = []
batched = alone_by_build = 0
for entry in json.load(open(database)):
    if re.search(r'/Unity/unity_\w+_c(xx)?\.c(xx)?$', entry['file']):
        sources = unity_include.findall(open(entry['file']).read())
        batched += len(sources)
        for source in sources[1:]:
            if not patterns or any(p in source for p in patterns):
                checks.append((source, entry))
    else:
        alone_by_build += 1


def check(item):
    source, entry = item
    done = subprocess.run(command_for(entry, source), cwd=entry['directory'], capture_output=True, text=True)
    return source, done.returncode, done.stderr


start = time.time()
failed = 0
with ThreadPoolExecutor(max(1, jobs)) as pool:
    for source, status, words in pool.map(check, checks):
        if status != 0 or words.strip():
            failed += 1
            print(f'{os.path.relpath(source)} does not compile on its own:\n{words}')
print(f'{len(checks) - failed} of {len(checks)} batched sources compile on their own '
      f'({batched} in batches, their first ones and {alone_by_build} others compiled alone by the build) '
      f'in {time.time() - start:.0f} s')
sys.exit(1 if failed else 0)
