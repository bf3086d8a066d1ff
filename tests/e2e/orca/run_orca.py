#!/usr/bin/python3
"""Runs the installed Orca (/usr/bin/orca) with its arguments, for the screen-reader
tests. Orca refuses to start while another Orca of the same user runs (one screen
reader per desktop), but each test has a desktop of its own, and tests may run side
by side: here that check finds no other Orca.

  run_orca.py [ORCA ARGUMENTS...]
"""

import runpy
import sys

launcher = runpy.run_path("/usr/bin/orca", run_name="orca_launcher")
main = launcher["main"]
main.__globals__["otherOrcas"] = lambda: []
# The launcher opens the debug file (--debug-file) with a buffer it never flushes: line
# buffered, the log is whole up to the moment Orca ends, however it ends.
main.__globals__["open"] = lambda path, mode="r", *args, **kwargs: open(
    path, mode, *args, **({"buffering": 1} if "w" in mode else {}), **kwargs)
sys.argv[0] = "orca"
sys.exit(main())
