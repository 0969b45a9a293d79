#!/usr/bin/env python3
"""Entry script of the project's code generator ("vornak generate").

The launcher's code-generation host finds the project tree by this file and
recomp/bank00.cfg, then runs it with the generator's command line, e.g.:

  vornak_cli.py generate --project-root DIR --rom FILE --cfg-dir recomp
      --out-dir src/gen --funcs-h recomp/funcs.h --json-progress

Everything is passed unchanged to tools/recomp_gen/recomp_gen.py, whose exit
status is returned (0 success, 1 error, 2 usage, 3 wrong ROM).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "recomp_gen"))
sys.dont_write_bytecode = True

import recomp_gen  # noqa: E402

if __name__ == "__main__":
    sys.exit(recomp_gen.main(sys.argv[1:]))
