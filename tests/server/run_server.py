#!/usr/bin/python3
"""Starts the test signature server in the background and stops it again, for CTest fixtures.

    run_server.py start --dir DIR [--wait SECONDS] [server options...]
        starts server.py --dir DIR, waits until it prints its port, writes DIR/server.pid, prints the port
    run_server.py stop --dir DIR
        stops the server whose id DIR/server.pid holds (SIGTERM, then SIGKILL after a few seconds)

The server stops by itself after its lifetime (server option --lifetime, default 300 s), so a run that
never reaches the stop step leaves nothing behind for long.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def start(directory, wait, server_args):
    os.makedirs(directory, exist_ok=True)
    for stale in ("state.json", "server.pid"):
        if os.path.exists(os.path.join(directory, stale)):
            os.remove(os.path.join(directory, stale))
    out_path, err_path = os.path.join(directory, "server.out"), os.path.join(directory, "server.log")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        process = subprocess.Popen([sys.executable, os.path.join(HERE, "server.py"), "--dir", directory] + server_args,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        with open(out_path, "rb") as out:
            first = out.readline().decode("ascii", "replace")
        if first.startswith("PORT ") and first.endswith("\n"):
            with open(os.path.join(directory, "server.pid"), "w") as f:
                f.write("%d\n" % process.pid)
            print(first.strip(), flush=True)
            return 0
        if process.poll() is not None:
            break
        time.sleep(0.05)
    if process.poll() is None:
        process.kill()
    with open(err_path, "rb") as err:
        sys.stderr.write(err.read().decode("utf-8", "replace"))
    sys.stderr.write("test server did not start\n")
    return 1


def is_test_server(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return os.path.join(HERE, "server.py").encode() in f.read().split(b"\0")
    except OSError:
        return False


def stop(directory):
    pid_path = os.path.join(directory, "server.pid")
    try:
        with open(pid_path) as f:
            pid = int(f.read())
    except (OSError, ValueError):
        print("no server to stop in %s" % directory)
        return 0
    os.remove(pid_path)
    if not is_test_server(pid):
        print("process %d is no longer the test server" % pid)
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            time.sleep(0.05)
            os.kill(pid, 0)   # raises once it is gone
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=("start", "stop"))
    parser.add_argument("--dir", required=True)
    parser.add_argument("--wait", type=float, default=60.0, help="seconds to wait for the port")
    args, server_args = parser.parse_known_args()
    return start(args.dir, args.wait, server_args) if args.action == "start" else stop(args.dir)


if __name__ == "__main__":
    sys.exit(main())
