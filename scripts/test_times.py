#!/usr/bin/env python3
"""Measures each test's wall and processor time in a build tree.

    python3 scripts/test_times.py BUILD_DIR [-j N] [-R REGEX] [--top N] [--out FILE]

Runs every test ctest knows in BUILD_DIR (or those whose name matches -R), N at
a time, each as ctest would run it (its command, working folder and
environment), and reads the processor time of the test and of every process it
waited for from the kernel's accounting of the ended child. A test that leaves
a process behind is not charged for it. Prints the sum of all tests' seconds,
the costliest tests, and writes one line a test to FILE (tab-separated: name,
processor seconds, wall seconds, exit status) when asked.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time


def tests_of(build, pattern):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    found = []
    for test in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if props.get("DISABLED") or "command" not in test:
            continue
        if pattern and not re.search(pattern, test["name"]):
            continue
        found.append((test["name"], test["command"], props))
    return found


def run_one(name, command, props, timeout):
    env = dict(os.environ)
    for item in props.get("ENVIRONMENT", []):
        key, _, value = item.partition("=")
        env[key] = value
    start = time.monotonic()
    proc = subprocess.Popen(command, cwd=props.get("WORKING_DIRECTORY"), env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = start + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            os.killpg(proc.pid, 9)
            pid, status, usage = os.wait4(proc.pid, 0)
            break
        time.sleep(0.02)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return name, usage.ru_utime + usage.ru_stime, wall, proc.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=2)
    parser.add_argument("-R", dest="pattern")
    parser.add_argument("--top", type=int, default=30)
    parser.add_argument("--timeout", type=float, default=900)
    parser.add_argument("--out")
    args = parser.parse_args()
    tests = tests_of(args.build, args.pattern)
    results = []
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        futures = [pool.submit(run_one, n, c, p, args.timeout) for n, c, p in tests]
        for future in concurrent.futures.as_completed(futures):
            results.append(future.result())
    results.sort(key=lambda r: -r[1])
    if args.out:
        with open(args.out, "w") as f:
            for name, cpu, wall, code in results:
                f.write(f"{name}\t{cpu:.2f}\t{wall:.2f}\t{code}\n")
    total_cpu = sum(r[1] for r in results)
    total_wall = sum(r[2] for r in results)
    failed = [r[0] for r in results if r[3] != 0]
    print(f"{len(results)} tests: processor {total_cpu:.0f} s, wall {total_wall:.0f} s (sums)")
    print(f"{'processor':>9} {'wall':>7}  test")
    for name, cpu, wall, code in results[:args.top]:
        print(f"{cpu:9.2f} {wall:7.2f}  {name}{'' if code == 0 else '  (failed: ' + str(code) + ')'}")
    if failed:
        print("failed: " + " ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
