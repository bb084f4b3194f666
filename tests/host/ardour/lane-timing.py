#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Where a recorded Ride lane lies in time against the ride it recorded: the lane's events
(seconds, value normalised to the Ride control's -12..+12 dB) against tolvane-render's ride
(--write-ride: seconds,gainDb). Finds the shift, in 1 ms steps within +-80 ms, at which the events
best meet the ride (least median difference) and prints it with the differences there. With
--limits MS DB exits 1 when the shift is larger than MS or the median difference larger than DB.
A host hears a plug-in's value once per block, so single events stray by up to a block.
Usage: lane-timing.py RIDE.csv LANE.csv [--limits MS DB]"""
import argparse
import bisect
import statistics
import sys


def read_pairs(path):
    pairs = []
    with open(path) as f:
        for line in f:
            fields = line.strip().split(",")
            try:
                pairs.append((float(fields[0]), float(fields[1])))
            except (ValueError, IndexError):
                continue  # header
    return pairs


class Ride:
    def __init__(self, pairs):
        self.times = [t for t, _ in pairs]
        self.gains = [g for _, g in pairs]

    def at(self, when):
        i = bisect.bisect_left(self.times, when)
        if i <= 0:
            return self.gains[0]
        if i >= len(self.times):
            return self.gains[-1]
        t0, t1 = self.times[i - 1], self.times[i]
        return self.gains[i - 1] + (when - t0) / (t1 - t0) * (self.gains[i] - self.gains[i - 1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("ride")
    parser.add_argument("lane")
    parser.add_argument("--limits", nargs=2, type=float, metavar=("MS", "DB"))
    args = parser.parse_args()
    ride = Ride(read_pairs(args.ride))
    # The first and last points are where the pass began and ended, not values of the ride.
    events = [(t, v * 24.0 - 12.0) for t, v in read_pairs(args.lane)][1:-1]
    if len(events) < 10:
        print(f"FAIL: the lane holds {len(events)} events")
        return 1
    best = None
    for shift_ms in range(-80, 81):
        differences = [abs(g - ride.at(t - shift_ms / 1000.0)) for t, g in events]
        median = statistics.median(differences)
        if best is None or median < best[1]:
            best = (shift_ms, median, max(differences))
    shift_ms, median, worst = best
    print(f"{len(events)} events lie {shift_ms:+d} ms from the ride: difference median {median:.3f} dB, "
          f"worst {worst:.3f} dB")
    if args.limits and (abs(shift_ms) > args.limits[0] or median > args.limits[1]):
        print(f"FAIL: over {args.limits[0]:g} ms or {args.limits[1]:g} dB")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
