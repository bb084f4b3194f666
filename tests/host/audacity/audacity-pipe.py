#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Sends commands to a running Audacity through its scripting pipes (mod-script-pipe) and prints
each answer. Exits 0 when every command finished OK, 1 when one failed or Audacity did not answer
within the timeout, 2 for a usage error.
Usage: audacity-pipe.py [--timeout SECONDS] COMMAND..."""
import os
import select
import sys
import time


def open_pipes(deadline):
    """Both pipes, once Audacity reads the one and writes the other; None past the deadline."""
    uid = os.getuid()
    to_path, from_path = f"/tmp/audacity_script_pipe.to.{uid}", f"/tmp/audacity_script_pipe.from.{uid}"
    while time.monotonic() < deadline:
        try:
            to_fd = os.open(to_path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            time.sleep(0.2)
            continue
        os.set_blocking(to_fd, True)
        return to_fd, os.open(from_path, os.O_RDONLY | os.O_NONBLOCK)
    return None


def answer(from_fd, deadline):
    """The lines of one answer: Audacity ends each with an empty line."""
    data = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([from_fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(from_fd, 65536)
        if not chunk:
            time.sleep(0.05)
            continue
        data += chunk
        if data.endswith(b"\n\n"):
            return data.decode(errors="replace").splitlines()
    return None


def main(argv):
    timeout = 60.0
    if len(argv) > 2 and argv[1] == "--timeout":
        timeout, argv = float(argv[2]), argv[:1] + argv[3:]
    if len(argv) < 2:
        sys.exit(__doc__)
    deadline = time.monotonic() + timeout
    # The pipes of a start can be left over from a moment ago, or Audacity may not listen yet:
    # a probe that goes unanswered, or finds nobody reading, is tried again on newly opened pipes.
    while True:
        pipes = open_pipes(deadline)
        if pipes is None:
            print("FAIL: Audacity's scripting pipes did not open")
            return 1
        to_fd, from_fd = pipes
        try:
            os.write(to_fd, b"Help: Command=Help\n")
            if answer(from_fd, min(deadline, time.monotonic() + 5)) is not None:
                break
        except BrokenPipeError:
            time.sleep(0.2)  # a leftover pipe whose reader has gone: opened again below
        os.close(to_fd)
        os.close(from_fd)
        if time.monotonic() >= deadline:
            print("FAIL: Audacity does not answer on its scripting pipes")
            return 1
    for command in argv[1:]:
        os.write(to_fd, (command + "\n").encode())
        lines = answer(from_fd, deadline)
        print(f"> {command}")
        if lines is None:
            print("FAIL: no answer")
            return 1
        print("\n".join(line for line in lines if line))
        if not any(line.endswith("finished: OK") for line in lines):
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
