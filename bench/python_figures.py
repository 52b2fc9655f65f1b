"""The qv4183 module's own cost per call, above the session action below it.

The Python calls and their C++ yardstick (qv4183._time_session_action: the
same session action without the module) alternate in one process, round
after round; each round's own cost is the Python time minus the yardstick's.
The yardstick is timed twice a round, and the spread between the two is the
noise floor printed beside the figure.

Usage: python_figures.py     (exit 1 when the target is missed)
"""

import statistics
import sys
import time

import qv4183

CALLS = 20000
ROUNDS = 15
TARGET_US = 2.0


def python_us(board):
    start = time.perf_counter()
    for _ in range(CALLS):
        board.reg_write(0x01, 0x5A)
    return (time.perf_counter() - start) / CALLS * 1e6


def yardstick_us():
    return qv4183._time_session_action(CALLS) / CALLS * 1e6


own, below, noise = [], [], []
with qv4183.Board(simulate=True, delay=1) as board:
    python_us(board)  # warm up both
    yardstick_us()
    for _ in range(ROUNDS):
        first = yardstick_us()
        py = python_us(board)
        second = yardstick_us()
        base = (first + second) / 2
        own.append(py - base)
        below.append(base)
        noise.append(abs(first - second))


def spread(values):
    return f"min {min(values):.3f} / median {statistics.median(values):.3f} / max {max(values):.3f} us"


print(f"Python reg_write (simulated, delay count 1), {ROUNDS} rounds of {CALLS} calls, "
      f"alternating with the session action alone")
print(f"  session action alone: {spread(below)}")
print(f"  noise floor (the session action timed twice a round, difference): {spread(noise)}")
median = statistics.median(own)
met = median < TARGET_US
line = (f"module's own cost above the session action: {spread(own)} per call "
        f"(target median < {TARGET_US:g} us: {'met' if met else 'missed'})")
print(line)
print("python figures: every target met" if met else f"python figures: missed: {line}")
sys.exit(0 if met else 1)
