#!/usr/bin/python3
"""Runs every GoogleTest program of a build whole: all its tests in one process, shuffled and repeated.

CTest runs each test in a process of its own, once. Developers run a test program directly, or hunt a flaky
test with --gtest_shuffle --gtest_repeat=N; a test that leaves settings, a proxy, a log or a subscriber
behind, or meets the state of its own earlier run on the test server, fails only then.

    scripts/run-programs-whole.py [--build-dir build/release] [--repeat 2] [--seed N] [--jobs N]

The programs and the environment they run in come from CTest's own list of the build's tests. The test
signature server is started once for the programs that need it. One shuffle seed, printed, serves every
program, so a failure replays with the command printed for it (with the test server started as
`tests/server/run_server.py start --dir <build dir>/test-server` where the program needs it). Exits 1 when any
program fails.
"""

import argparse
import concurrent.futures
import json
import os
import random
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER_SCRIPT = os.path.join(SOURCE_DIR, "tests", "server", "run_server.py")
SERVER_FIXTURE = "test_server"
# A program whose tests hang is stopped after this long; the slowest programs take a few minutes.
PROGRAM_TIMEOUT_SECONDS = 20 * 60


def properties_of(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def test_programs(build_dir):
    """The GoogleTest programs of the build, each with its CTest properties, in CTest's order."""
    listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    programs = {}
    for test in json.loads(listing.stdout)["tests"]:
        command = test.get("command", [])
        # gtest_discover_tests runs each test as <program> --gtest_filter=<test> [...]; commands that wrap a
        # program (a display, a check script) are the suites' own special runs, which CTest covers.
        if len(command) < 2 or not command[1].startswith("--gtest_filter="):
            continue
        properties = properties_of(test)
        program = programs.setdefault(command[0], {"path": command[0], "fixtures": set(), "environment": [],
                                                   "directory": build_dir})
        program["fixtures"].update(properties.get("FIXTURES_REQUIRED", []))
        program["environment"] = properties.get("ENVIRONMENT", program["environment"])
        program["directory"] = properties.get("WORKING_DIRECTORY", program["directory"])
    return list(programs.values())


def start_server(build_dir):
    server_dir = os.path.join(build_dir, "test-server")
    subprocess.run([sys.executable, "-B", SERVER_SCRIPT, "start", "--dir", server_dir,
                    "--lifetime", str(2 * PROGRAM_TIMEOUT_SECONDS)], check=True, stdout=subprocess.DEVNULL)
    return server_dir


def stop_server(server_dir):
    subprocess.run([sys.executable, "-B", SERVER_SCRIPT, "stop", "--dir", server_dir],
                   stdout=subprocess.DEVNULL, check=False)


def run_program(program, arguments):
    environment = dict(os.environ)
    environment.update(item.split("=", 1) for item in program["environment"])
    started = time.monotonic()
    with tempfile.TemporaryFile() as output:
        try:
            status = subprocess.run([program["path"]] + arguments, cwd=program["directory"], env=environment,
                                    stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                    timeout=PROGRAM_TIMEOUT_SECONDS).returncode
        except subprocess.TimeoutExpired:
            status = "timed out after %d s" % PROGRAM_TIMEOUT_SECONDS
        output.seek(0)
        text = output.read().decode("utf-8", "replace")
    return status, time.monotonic() - started, text


def failure_report(text):
    """The output of each failed test, then the output's end, where a crash or a hang shows."""
    lines = text.splitlines()
    report, test = [], []
    for line in lines:
        if line.startswith("[ RUN      ]"):
            test = [line]
        elif test:
            test.append(line)
            if line.startswith("[  FAILED  ]"):
                report += test[:80]
            if line.startswith(("[  FAILED  ]", "[       OK ]", "[  SKIPPED ]")):
                test = []
    return "\n".join(report + ["-- the output's end:"] + lines[-30:])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(SOURCE_DIR, "build", "release"))
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--seed", type=int, default=random.randint(1, 99999), help="GoogleTest's shuffle seed")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)

    programs = test_programs(build_dir)
    print("%d test programs, each whole, shuffled with seed %d" % (len(programs), args.seed), flush=True)
    server_dir = start_server(build_dir) if any(SERVER_FIXTURE in p["fixtures"] for p in programs) else None
    failed = []
    try:
        arguments = ["--gtest_shuffle", "--gtest_random_seed=%d" % args.seed, "--gtest_repeat=%d" % args.repeat]
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            runs = {}
            for program in programs:
                if server_dir:
                    program["environment"] = program["environment"] + ["KELVO_TEST_SERVER_DIR=" + server_dir]
                runs[pool.submit(run_program, program, arguments)] = program
            for done in concurrent.futures.as_completed(runs):
                program = runs[done]
                status, seconds, text = done.result()
                name = os.path.relpath(program["path"], build_dir)
                replay = "(cd %s && env %s %s %s)" % (program["directory"], " ".join(program["environment"]),
                                                      program["path"], " ".join(arguments))
                if status == 0:
                    print("passed %s (%.0f s)" % (name, seconds), flush=True)
                else:
                    failed.append(name)
                    print("FAILED %s (%.0f s, status %s): %s\n%s\n" % (name, seconds, status, replay,
                                                                     failure_report(text)), flush=True)
    finally:
        if server_dir:
            stop_server(server_dir)
    if failed:
        print("%d of %d programs failed run whole (seed %d): %s" % (len(failed), len(programs), args.seed,
                                                                   " ".join(failed)))
        return 1
    print("all %d programs passed run whole (seed %d)" % (len(programs), args.seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
