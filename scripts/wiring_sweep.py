#!/usr/bin/env python3
"""Wires each button and command of each message map in turn to its
neighbour's handler, rebuilds and runs the tests that press it: a wiring
that no test fails is a button whose tests would not see it reach the wrong
handler.

  wiring_sweep.py [--dir DIR] [--workers N] [--sample N] [--seed S] [--only TEXT]
                  [--list] [--retrace] [--trace-tests PATTERN] [--again LOG] [--cases FILE]

Every ON_BN_CLICKED(id, Handler) and ON_COMMAND(id, Handler) entry of a
BEGIN_MESSAGE_MAP block outside the tests is a case; its neighbour is the
next such entry of the same map with another handler (the one before, for
the last).

The sweep works in DIR (build-wiring/ in the tree; the tree's own build is
never touched). First it copies the sources to DIR/w0, builds them as the
release build is built (the compiler cache serves what the release tree
compiled), and runs the test programs once with PLOTMARK_COMMAND_TRACE set:
the platform then notes, per test, every command a message map entry takes.
That trace says which tests press each case's button; it is kept in
DIR/trace.json and used again until --retrace (a warning says when the
sources changed since); --trace-tests PATTERN runs only the tests of the
ctest pattern again (tests added for a button) and adds what they press.
Of many tests that press a button, --most (40) run, those of the
library's own test program first. A case whose button
no test presses is not caught, without a build: its wiring cannot change
what any test sees.

The other cases are tried by N workers at once (3 by default, one compile
job each), each in its own copy of the sources (DIR/wK) with its own build
tree: the entry is given the neighbour's handler, only the programs that run
the case's tests are rebuilt (a case that does not build is counted apart)
and only those tests run; a case is caught when one of them fails (each
passed in the trace run). The source is put back after each case, also when
the script is stopped. Prints a line a case and the figure, caught of tried,
with the cases not caught; --cases FILE also writes them as JSON. --again
LOG tries only the cases that the run which printed LOG did not catch.
"""
import argparse
import hashlib
import json
import os
import queue
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
parser = argparse.ArgumentParser()
parser.add_argument('--dir', default=os.path.join(root, 'build-wiring'))
parser.add_argument('--workers', type=int, default=3)
parser.add_argument('--sample', type=int, default=0)
parser.add_argument('--seed', type=int, default=1)
parser.add_argument('--only', default='')
parser.add_argument('--list', action='store_true')
parser.add_argument('--retrace', action='store_true')
parser.add_argument('--cases', default='')
parser.add_argument('--trace-tests', default='',
                    help='a ctest pattern: trace only these tests again (new or changed ones) into the kept trace')
parser.add_argument('--most', type=int, default=40, help='tests run at most a case')
parser.add_argument('--again', default='',
                    help="the output of an earlier run: only the cases it did not catch are tried")
options = parser.parse_args()

entry = re.compile(r'\bON_(BN_CLICKED|COMMAND)\(\s*([^,()]+?)\s*,\s*(\w+)\s*\)')
any_entry = re.compile(r'\bON_[A-Z0-9_]+\s*\(')
block = re.compile(r'BEGIN_MESSAGE_MAP\(\s*(\w+)\s*,[^)]*\)(.*?)END_MESSAGE_MAP\(\)', re.S)
comment = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)


def source_files():
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(('.', 'build')) and d != 'scripts')
        for name in sorted(files):
            if name.endswith(('.cpp', '.h', '.c', '.txt', '.cmake', '.py', '.sh')) or 'testdata' in folder:
                yield os.path.join(folder, name)


def cases():
    found = []
    for path in source_files():
        name = os.path.basename(path)
        if not name.endswith('.cpp') or name.endswith(('_test.cpp', '_fuzz.cpp')):
            continue
        text = open(path, errors='replace').read()
        for m in block.finditer(text):
            body = m.group(2)
            # Comments blanked, so that the entries are counted as the map holds them.
            bare = comment.sub(lambda c: ' ' * len(c.group(0)), body)
            starts = [a.start() for a in any_entry.finditer(bare)]
            entries = [(m.start(2), e) for e in entry.finditer(bare)]
            for i, (offset, e) in enumerate(entries):
                others = entries[i + 1:] + entries[:i][::-1]
                neighbour = next((o for _, o in others if o.group(3) != e.group(3)), None)
                if neighbour is None:
                    continue
                found.append({'file': os.path.relpath(path, root), 'map': m.group(1), 'id': e.group(2),
                              'index': starts.index(e.start()), 'handler': e.group(3),
                              'neighbour': neighbour.group(3), 'start': offset + e.start(3),
                              'end': offset + e.end(3)})
    return found


all_cases = [c for c in cases() if options.only in c['file'] or options.only == c['map']]
if options.list:
    for c in all_cases:
        print(f"{c['file']}: {c['map']}[{c['index']}] {c['id']}: {c['handler']} -> {c['neighbour']}")
    print(f'{len(all_cases)} cases')
    sys.exit(0)
chosen = all_cases
if options.again:
    earlier = open(options.again).read()
    chosen = [c for c in chosen if f"{c['file']}: {c['map']} {c['id']} wired to {c['neighbour']} (not {c['handler']}): not"
              in earlier]
    print(f'{len(chosen)} cases not caught before', flush=True)
if options.sample and options.sample < len(all_cases):
    chosen = random.Random(options.seed).sample(all_cases, options.sample)
    print(f'{len(chosen)} of {len(all_cases)} cases drawn with seed {options.seed}', flush=True)

os.makedirs(options.dir, exist_ok=True)
env = dict(os.environ)
env.setdefault('CCACHE_DIR', '/work/ccache')
env.setdefault('CCACHE_BASEDIR', '/work')
env.setdefault('CCACHE_NOHASHDIR', '1')
env.setdefault('CCACHE_SLOPPINESS', 'pch_defines,time_macros,include_file_mtime,include_file_ctime')


def run(command, **kw):
    return subprocess.run(command, capture_output=True, text=True, env=kw.pop('env', env), **kw)


def copy_tree(to, source_root=root):
    """The sources as they are, copied into `to`: only files that differ
    are copied, and they take the time of the copy, so the build there
    rebuilds them and only them (a file's own older time would pass for
    up to date beside objects built since)."""
    wanted = set()
    for folder, dirs, files in os.walk(source_root):
        rel = os.path.relpath(folder, source_root)
        if rel == '.':
            dirs[:] = [d for d in dirs if not d.startswith(('build', '.git', '.cache'))]
        os.makedirs(os.path.join(to, rel), exist_ok=True)
        for name in files:
            source = os.path.join(folder, name)
            target = os.path.normpath(os.path.join(to, rel, name))
            wanted.add(target)
            if not os.path.exists(target) or open(source, 'rb').read() != open(target, 'rb').read():
                shutil.copyfile(source, target)
    for folder, dirs, files in os.walk(to):
        if os.path.relpath(folder, to) == '.':
            dirs[:] = [d for d in dirs if not d.startswith('build')]
        for name in files:
            if os.path.join(folder, name) not in wanted:
                os.remove(os.path.join(folder, name))


def configure(tree):
    # As scripts/build.sh configures the release tree, so the cache serves it.
    build = os.path.join(tree, 'build')
    if not os.path.exists(os.path.join(build, 'build.ninja')):
        run(['cmake', '-S', tree, '-B', build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
             '-DPLOTMARK_WERROR=ON', '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG',
             '-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG'], check=True)
    return build


def tree_digest():
    h = hashlib.sha1()
    for path in source_files():
        h.update(path.encode())
        h.update(open(path, 'rb').read())
    return h.hexdigest()


def ctest_programs(build):
    """Each test's name and the program that runs it."""
    listing = run(['ctest', '--test-dir', build, '--show-only=json-v1'], check=True).stdout
    return {t['name']: os.path.basename((t.get('command') or ['?'])[0]) for t in json.loads(listing)['tests']}


def ctest_entries(build):
    """The ctest entry that runs each GoogleTest filter (an entry runs one
    test, or the quick tests of a suite): the trace names a test by the filter
    of its process."""
    listing = run(['ctest', '--test-dir', build, '--show-only=json-v1'], check=True).stdout
    entries = {}
    for t in json.loads(listing)['tests']:
        for word in t.get('command') or []:
            if word.startswith('--gtest_filter='):
                entries[word[len('--gtest_filter='):]] = t['name']
    return entries


def failed_tests(output):
    return {m.group(1) for m in re.finditer(r'Test\s+#\d+: (\S+) .*?\*\*\*(?:Failed|Timeout|Exception|Not Run)',
                                            output)}


def trace():
    """Which tests press each map entry: {"Class index": {"tests": [...], "programs": [...]}}."""
    saved = os.path.join(options.dir, 'trace.json')
    digest = tree_digest()
    kept = json.load(open(saved)) if os.path.exists(saved) and not options.retrace else None
    if kept and not options.trace_tests:
        if kept.get('digest') != digest:
            print('the sources changed since the trace was taken (--retrace takes it again)', flush=True)
        return kept
    tree = os.path.join(options.dir, 'w0')
    copy_tree(tree)
    build = configure(tree)
    print('building the sweep tree and running its tests with the command trace ...', flush=True)
    start = time.time()
    built = run(['cmake', '--build', build, '-j', str(options.workers)])
    if built.returncode != 0:
        sys.exit('the sweep tree does not build:\n' + built.stdout[-3000:])
    log = os.path.join(options.dir, 'trace.txt')
    if os.path.exists(log):
        os.remove(log)
    traced = dict(env, PLOTMARK_COMMAND_TRACE=log)
    which = ['-R', options.trace_tests] if kept else ['-E', 'IncludeLayering']
    ran = run(['ctest', '--test-dir', build, '-j', str(options.workers)] + which, env=traced)
    open(os.path.join(options.dir, 'trace_ctest.txt'), 'w').write(ran.stdout)
    symbols = {}
    presses = {}
    entries = ctest_entries(build)
    for line in open(log, errors='replace') if os.path.exists(log) else []:
        fields = line.rstrip('\n').split('\t')
        if len(fields) != 4:
            continue
        test, program, offset, index = fields
        test = entries.get(test, test)
        if program not in symbols:
            symbols[program] = {}
            names = run(['nm', '-C', '--defined-only', program]).stdout
            for s in names.splitlines():
                parts = s.split(' ', 2)
                if len(parts) == 3 and parts[2].endswith('::GetThisMessageMap()::messageMap'):
                    symbols[program][int(parts[0], 16)] = parts[2][:-len('::GetThisMessageMap()::messageMap')]
        cls = symbols[program].get(int(offset))
        if cls is None:
            continue
        key = f'{cls.split("::")[-1]} {index}'
        seen = presses.setdefault(key, {'tests': set(), 'programs': set()})
        seen['tests'].add(test)
        seen['programs'].add(os.path.basename(program))
    failing = failed_tests(ran.stdout)
    if kept:
        for key, v in kept['presses'].items():
            seen = presses.setdefault(key, {'tests': set(), 'programs': set()})
            seen['tests'] |= set(v['tests'])
            seen['programs'] |= set(v['programs'])
        failing |= set(kept['failing'])
    kept = {'digest': digest, 'failing': sorted(failing),
            'presses': {k: {'tests': sorted(v['tests']), 'programs': sorted(v['programs'])}
                        for k, v in presses.items()}}
    json.dump(kept, open(saved, 'w'), indent=1)
    print(f'traced in {time.time() - start:.0f} s: {len(presses)} map entries pressed, '
          f'{len(failing)} tests failing as the tree is {sorted(failing)[:5]}', flush=True)
    return kept


traced = trace()
programs = ctest_programs(os.path.join(options.dir, 'w0', 'build'))

edited = {}  # path -> original text, put back on the way out
lock = threading.Lock()


def restore(*_):
    with lock:
        for path, text in edited.items():
            open(path, 'w').write(text)
        edited.clear()


def stop(*_):
    restore()
    os._exit(130)


signal.signal(signal.SIGINT, stop)
signal.signal(signal.SIGTERM, stop)

results = []
pending = queue.Queue()
counts = {'caught': 0, 'tried': 0, 'unbuilt': 0}
missed = []


def report(c, verdict, caught=None):
    label = f"{c['file']}: {c['map']} {c['id']} wired to {c['neighbour']} (not {c['handler']})"
    with lock:
        if verdict == 'unbuilt':
            counts['unbuilt'] += 1
        else:
            counts['tried'] += 1
            if verdict == 'caught':
                counts['caught'] += 1
            else:
                missed.append(label + (': ' + verdict if verdict != 'not caught' else ''))
        results.append(dict(c, verdict=verdict, by=caught or []))
        print(f"{label}: {verdict}{' by ' + ', '.join(caught[:3]) if caught else ''}", flush=True)


for c in chosen:
    pressed = traced['presses'].get(f"{c['map']} {c['index']}")
    tests = [t for t in (pressed or {}).get('tests', []) if t in programs and t not in traced['failing']]
    own = f"{c['file'].split('/')[0]}_tests"
    tests = sorted(tests, key=lambda t: (programs[t] != own, t))[:options.most]
    if not tests:
        report(c, 'not caught (no test presses it)')
    else:
        pending.put((c, tests, pressed['programs']))


def worker(k):
    # The sources as the trace saw them (w0), whatever is edited meanwhile.
    tree = os.path.join(options.dir, f'w{k + 1}')
    copy_tree(tree, os.path.join(options.dir, 'w0'))
    build = configure(tree)
    while True:
        try:
            c, tests, exes = pending.get_nowait()
        except queue.Empty:
            return
        path = os.path.join(tree, c['file'])
        text = open(path).read()
        with lock:
            edited[path] = text
        open(path, 'w').write(text[:c['start']] + c['neighbour'] + text[c['end']:])
        try:
            targets = sorted({programs[t] for t in tests} | set(exes))
            built = run(['cmake', '--build', build, '-j', '1', '--target'] + targets)
            if built.returncode != 0:
                errors = [line for line in built.stdout.splitlines() if 'error' in line][:1]
                report(c, 'unbuilt', errors)
                continue
            pattern = '^(' + '|'.join(re.escape(t) for t in tests) + ')$'
            ran = run(['ctest', '--test-dir', build, '-R', pattern, '--timeout', '300'])
            failed = sorted(failed_tests(ran.stdout))
            report(c, 'caught' if failed else 'not caught', failed)
        finally:
            with lock:
                open(path, 'w').write(edited.pop(path))


start = time.time()
threads = [threading.Thread(target=worker, args=(k,)) for k in range(options.workers)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(f"{counts['caught']} caught of {counts['tried']} tried ({counts['unbuilt']} did not build) "
      f'in {time.time() - start:.0f} s')
for m in sorted(missed):
    print(f'not caught: {m}')
if options.cases:
    json.dump(results, open(options.cases, 'w'), indent=1)
sys.exit(0 if counts['caught'] == counts['tried'] else 1)
