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
sys.argv[0] = "orca"
sys.exit(main())
