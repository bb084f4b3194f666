#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Compares the gain two renders of one recording apply: the level of A against B in 10 ms
windows where the input is above -50 dBFS. Prints the median and the worst difference in dB,
and with --limits MEDIAN WORST exits 1 when either is exceeded.
Usage: gain-difference.py INPUT.wav A.wav B.wav [--limits MEDIAN WORST]"""
import array
import math
import statistics
import subprocess
import sys


def samples(path):
    """The file's samples, channels interleaved, as floats (sox converts), and its channel count."""
    channels = int(subprocess.run(["soxi", "-c", path], capture_output=True, text=True, check=True).stdout)
    rate = int(subprocess.run(["soxi", "-r", path], capture_output=True, text=True, check=True).stdout)
    raw = subprocess.run(["sox", path, "-t", "f32", "-e", "floating-point", "-"], capture_output=True, check=True).stdout
    data = array.array("f")
    data.frombytes(raw)
    return data, channels, rate


def window_energies(data, channels, window):
    frames = len(data) // channels
    energies = []
    for start in range(0, frames - window + 1, window):
        chunk = data[start * channels:(start + window) * channels]
        energies.append(sum(x * x for x in chunk) / len(chunk))
    return energies


def main(argv):
    if len(argv) not in (4, 7) or (len(argv) == 7 and argv[4] != "--limits"):
        sys.exit(__doc__)
    source, a, b = (samples(p) for p in argv[1:4])
    if not (len(source[0]) == len(a[0]) == len(b[0]) and source[1] == a[1] == b[1]):
        print("FAIL: the files differ in length or channels")
        return 1
    window = source[2] // 100
    differences = []
    for e_in, e_a, e_b in zip(*(window_energies(d, c, window) for d, c, _ in (source, a, b))):
        if 10 * math.log10(e_in + 1e-30) > -50:
            differences.append(abs(10 * math.log10((e_a + 1e-30) / (e_b + 1e-30))))
    if not differences:
        print("FAIL: no window above -50 dBFS")
        return 1
    median, worst = statistics.median(differences), max(differences)
    print(f"gain difference over {len(differences)} windows: median {median:.3f} dB, worst {worst:.3f} dB")
    if len(argv) == 7 and (median > float(argv[5]) or worst > float(argv[6])):
        print(f"FAIL: over the limits {argv[5]} dB median, {argv[6]} dB worst")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
