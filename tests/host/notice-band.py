#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Finds the stand-alone's muted-input notice in a screenshot: the rows that its pale yellow
(lightgoldenrodyellow, 250 250 210) fills across most of the window.

notice-band.py SCREENSHOT.png [X Y]
    Prints "TOP BOTTOM LEFT RIGHT" of the band, or nothing without one; with X Y, then the colour
    there as "R G B".
"""
import subprocess
import sys


def pixels(png):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                            "-of", "csv=p=0", png], capture_output=True, text=True, check=True).stdout.strip()
    width, height = (int(v) for v in probe.split(","))
    raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    return width, height, raw


def main(arguments):
    width, height, raw = pixels(arguments[0])
    at = lambda x, y: raw[3 * (y * width + x):3 * (y * width + x) + 3]
    rows = []
    for y in range(height):
        yellow = [x for x in range(0, width, 2) if all(abs(c - t) <= 5 for c, t in zip(at(x, y), (250, 250, 210)))]
        if len(yellow) > width // 4:
            rows.append((y, min(yellow), max(yellow)))
    if rows:
        print(rows[0][0], rows[-1][0], min(r[1] for r in rows), max(r[2] for r in rows))
    else:
        print()
    if len(arguments) == 3:
        print(*at(int(arguments[1]), int(arguments[2])))


if __name__ == "__main__":
    main(sys.argv[1:])
