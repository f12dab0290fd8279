#!/usr/bin/env python3
"""scripts/check-layout on small fixture trees: one table of cases, each a
tree of src/ files, the exit status the script must give and every fault line
it must print, no more and no fewer.

Usage: check_layout_test.py SCRIPT
"""

import os
import subprocess
import sys
import tempfile

OK = "ok"


def lines(n):
    return "".join("// line %d\n" % i for i in range(1, n + 1))


# A tree that keeps every rule: each folder includes its own files and those
# of folders after it, all include version.h at the top, the resource script
# reaches it from beside itself, and system headers are not looked at.
CLEAN = {
    "version.h": "#pragma once\n",
    "run/main.cpp": '#include "run/varsweep.h"\n#include "sweep/sweep.h"\n#include "text/fold.h"\n#include <cstdio>\n',
    "run/varsweep.h": '#include "version.h"\n',
    "sweep/sweep.h": '#include "addons/addon_index.h"\n#include "fs/fs.h"\n',
    "addons/addon_index.h": '#include "fs/fs.h"\n',
    "fs/fs.h": '#include "text/fold.h"\n#include <sys/types.h>\n',
    "fs/posix/descriptors.h": '#include "fs/fs.h"\n#include "../fs.h"\n',
    "fs/varsweep.rc": '#include <winver.h>\n#include "../version.h"\n',
    "fs/varsweep.manifest.in": "<assembly/>\n",
    "text/fold.h": '#include "fold_table.h"\n#include "version.h"\n',
    "text/fold_table.h": "#pragma once\n",
    "text/long.cpp": lines(600),
}


def tree(**changes):
    t = dict(CLEAN)
    t.update(changes)
    return t


CASES = [
    ("a tree that keeps every rule passes", CLEAN, 0, []),
    ("a cycle of three headers", tree(**{
        "fs/a.h": '#include "fs/b.h"\n',
        "fs/b.h": '#include "c.h"\n',
        "fs/c.h": '#include "fs/a.h"\n',
    }), 1, ["include cycle: src/fs/a.h -> src/fs/b.h -> src/fs/c.h -> src/fs/a.h"]),
    ("a cycle across two folders, also up a layer", tree(**{
        "report/report.h": '#include "fs/fs.h"\n',
        "fs/fs.h": '#include "report/report.h"\n',
    }), 1, ['src/fs/fs.h:1: #include "report/report.h": up a layer, from fs/ to report/ '
            "(fs/ may include only fs/, settings/, text/, and the headers at the top of src/)",
            "include cycle: src/fs/fs.h -> src/report/report.h -> src/fs/fs.h"]),
    ("a header that includes itself", tree(**{"text/fold_table.h": '#include "fold_table.h"\n'}), 1,
     ["include cycle: src/text/fold_table.h -> src/text/fold_table.h"]),
    ("an include up a layer, from a source file", tree(**{"addons/addon_index.cpp": '#include "sweep/sweep.h"\n'}), 1,
     ['src/addons/addon_index.cpp:1: #include "sweep/sweep.h": up a layer, from addons/ to sweep/ '
      "(addons/ may include only addons/, report/, trash/, fs/, settings/, text/, and the headers at the top of src/)"]),
    ("the folders other parts will add have their places",
     tree(**{"trash/home.h": '#include "fs/fs.h"\n#include "settings/settings.h"\n',
             "settings/settings.h": '#include "text/fold.h"\n',
             "report/report.h": '#include "trash/home.h"\n'}), 0, []),
    ("settings sits below the trash", tree(**{"settings/settings.h": '#include "trash/home.h"\n', "trash/home.h": ""}), 1,
     ['src/settings/settings.h:1: #include "trash/home.h": up a layer, from settings/ to trash/ '
      "(settings/ may include only settings/, text/, and the headers at the top of src/)"]),
    ("a file of 601 lines", tree(**{"sweep/sweep.cpp": lines(601)}), 1,
     ["src/sweep/sweep.cpp: 601 lines, more than the 600 a file of src/ may have"]),
    ("a folder outside the order", tree(**{"util/a.h": '#include "run/varsweep.h"\n', "util/b.h": ""}), 1,
     ["src/util/: a folder not in the layer order (LAYERS in scripts/check-layout)"]),
    ("an include found nowhere", tree(**{"fs/fs.h": '#include "fs/generated.h"\n'}), 1,
     ['src/fs/fs.h:1: #include "fs/generated.h": no such file beside it or in src/']),
    ("an include outside src/", tree(**{"fs/fs.h": '#include "../../tests/fixture.h"\n', "../tests/fixture.h": ""}), 1,
     ['src/fs/fs.h:1: #include "../../tests/fixture.h": outside src/']),
    ("a file that calls back into the file that called it",
     tree(**{"report/report.cpp": '#include "report/json.h"\nvoid report_file() { json_file(); }\n'
                                  'reason reason_of(int e) { return {e}; }\n',
             "report/report.h": "#pragma once\n", "report/json.h": "#pragma once\n",
             "report/json.cpp": '#include "report/report.h"\nint put(reason r);\nvoid json_file()\n{\n    put(reason_of(2));\n}\n'}), 1,
     ["call circle: src/report/json.cpp (calls reason_of) -> src/report/report.cpp (calls json_file) "
      "-> src/report/json.cpp"]),
    ("a circle of calls through three files",
     tree(**{"sweep/a.cpp": "void a() { b(); }\n", "sweep/b.cpp": "void b() { c(1); }\n",
             "sweep/c.cpp": "namespace tool {\nint c(int n) { if (n) a(); return n; }\n}\n"}), 1,
     ["call circle: src/sweep/a.cpp (calls b) -> src/sweep/b.cpp (calls c) -> src/sweep/c.cpp (calls a) "
      "-> src/sweep/a.cpp"]),
    ("calls that are no circle: one way, a file's own function, another's static or unnamed one, a member, a "
     "qualified name, a comment, a string",
     tree(**{"sweep/sweep.cpp": '#include "fs/fs.h"\nstatic void walk_on() {}\nnamespace {\nvoid step() {}\n}\n'
                                'void sweep() { list(); }\nvoid helper() {}\n',
             "fs/list.cpp": '#include "fs/fs.h"\nvoid helper() {}\nvoid list()\n{\n    // sweep() is not called here\n'
                            '    helper();\n    walk_on();\n    step();\n    w.sweep();\n    p->sweep();\n'
                            '    other::sweep();\n    puts("sweep()");\n}\n'}),
     0, []),
    ("a header at the top that leans on a folder", tree(**{"version.h": '#include "text/fold_table.h"\n'}), 1,
     ['src/version.h:1: #include "text/fold_table.h": a file at the top of src/ may include only the others there']),
]


def run_case(script, files):
    with tempfile.TemporaryDirectory(prefix="check-layout-") as work:
        src = os.path.join(work, "src")
        os.makedirs(src)
        for rel, text in files.items():
            path = os.path.normpath(os.path.join(src, rel))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, script, src], capture_output=True, text=True)
        return r.returncode, r.stdout, r.stderr


def main():
    script = sys.argv[1]
    failed = 0
    for name, files, status, faults in CASES:
        code, out, err = run_case(script, files)
        prefix = "check-layout: "
        got = [l[len(prefix):] for l in err.splitlines() if l.startswith(prefix)]
        expected = list(faults)
        if faults:
            expected.append("%d fault%s in the layout of src/" % (len(faults), "" if len(faults) == 1 else "s"))
        problems = []
        if code != status:
            problems.append("exit status %d, expected %d" % (code, status))
        if got != expected or len(got) != len(err.splitlines()):
            problems.append("standard error:\n%s\nexpected:\n%s" % (err, "\n".join(prefix + l for l in expected)))
        if status == 0 and not out.startswith("check-layout: "):
            problems.append("no summary on standard output: %r" % out)
        print("%s: %s" % ("FAIL" if problems else "ok", name))
        for p in problems:
            print("    " + p.replace("\n", "\n    "))
        failed += bool(problems)
    if failed:
        print("%d of %d cases failed" % (failed, len(CASES)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
