"""The qv4183 module's own cost per call, above the session action below it.

Usage: python_figures.py [SESSION_ACTION_US]  (the C++ figure of link_figures)
"""

import sys
import time

import qv4183

CALLS = 100000

with qv4183.Board(simulate=True, delay=1) as board:
    board.reg_write(0x01, 0x5A)
    start = time.perf_counter()
    for _ in range(CALLS):
        board.reg_write(0x01, 0x5A)
    per_call_us = (time.perf_counter() - start) / CALLS * 1e6

print(f"Python reg_write (simulated, delay count 1): {per_call_us:.3f} us per call ({CALLS} calls)")
if len(sys.argv) < 2:
    sys.exit("python figures: the session action's cost (link_figures) is needed for the target")
below = float(sys.argv[1])
own_us = per_call_us - below
met = own_us < 2
line = (f"module's own cost above the session action ({below:.3f} us): {own_us:.3f} us per call "
        f"(target < 2 us: {'met' if met else 'missed'})")
print(line)
print("python figures: every target met" if met else f"python figures: missed: {line}")
sys.exit(0 if met else 1)
