#!/usr/bin/env python3
"""Timing helpers of scripts/footprint.

  footprint.py ready RUNS TIMEOUT SOCKET COMMAND...
      starts COMMAND RUNS times, each with NOTIFY_SOCKET=SOCKET, and times it from the spawn to
      its READY=1 datagram; then ends it with SIGTERM. Prints the median and every run, in ms.
  footprint.py calls CALLS COMMAND...
      runs COMMAND CALLS times; prints the user CPU, system CPU and wall time per call, in ms.
  footprint.py sink SOCKET
      binds a datagram socket at SOCKET and takes every datagram sent to it (the service
      manager's side of READY=1 and the watchdog pings) until it is ended.
"""
import os
import resource
import signal
import socket
import statistics
import subprocess
import sys
import time


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def ready_once(path, timeout, command):
    if os.path.exists(path):
        os.unlink(path)
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as notify:
        notify.bind(path)
        environment = dict(os.environ, NOTIFY_SOCKET=path)
        start = time.perf_counter()
        process = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = start + timeout
        try:
            while True:
                left = deadline - time.perf_counter()
                if left <= 0:
                    raise RuntimeError(f"no READY=1 from {command[-1]} within {timeout} s")
                notify.settimeout(min(left, 0.5))
                try:
                    message = notify.recv(4096)
                except socket.timeout:
                    if process.poll() is not None:
                        error = process.stderr.read().decode(errors="replace")
                        raise RuntimeError(f"{command[-1]} ended ({process.returncode}) before "
                                           f"READY=1: {error.strip()}") from None
                    continue
                if b"READY=1" in message.split(b"\n"):
                    return (time.perf_counter() - start) * 1000
        finally:
            stop(process)
            process.stderr.close()


def ready(arguments):
    runs, timeout, path, command = int(arguments[0]), float(arguments[1]), arguments[2], arguments[3:]
    times = [ready_once(path, timeout, command) for _ in range(runs)]
    print(f"{statistics.median(times):.1f} " + " ".join(f"{t:.1f}" for t in times))


def calls(arguments):
    count, command = int(arguments[0]), arguments[1:]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    for _ in range(count):
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    print(f"{(after.ru_utime - before.ru_utime) * 1000 / count:.2f} "
          f"{(after.ru_stime - before.ru_stime) * 1000 / count:.2f} {wall * 1000 / count:.2f}")


def sink(arguments):
    path = arguments[0]
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as notify:
        notify.bind(path)
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        while True:
            notify.recv(4096)


def main():
    minimum = {"ready": 4, "calls": 4, "sink": 3}
    if len(sys.argv) < 2 or len(sys.argv) < minimum.get(sys.argv[1], 99):
        sys.stderr.write(__doc__)
        return 2
    try:
        {"ready": ready, "calls": calls, "sink": sink}[sys.argv[1]](sys.argv[2:])
    except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
        print(f"footprint.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
