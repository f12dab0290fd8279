#!/usr/bin/env python3
"""Tests tests/support/json_lines_check.py, the checker of the JSON Lines report, on
hand-written streams: good ones it must pass (and show as its view), broken
ones it must refuse with the fault line each break makes. Then the examples
of doc/json-lines.md must pass it, and the dry run's there must name the
files the README's "A dry run" lists.

Usage: json_lines_check_test.py CHECKER DOC README
"""

import os
import re
import subprocess
import sys
import tempfile

CHECKER, DOC, README = sys.argv[1:4]

BEGIN_DRY = ('{"type":"begin","format":1,"version":"1.1","installation":{"text":"/home/me/App"},'
             '"dry_run":true,"action":"delete"}')
BEGIN_REAL = BEGIN_DRY.replace('"dry_run":true', '"dry_run":false')
BEGIN_TRASH = BEGIN_REAL.replace('"action":"delete"', '"action":"trash"')
ADDONS = '{"type":"addons","count":3}'
ALICE = '{"type":"account","name":{"text":"Alice"}}'
BOB = '{"type":"account","name":{"text":"Bob"}}'


def file_record(action, name, account="Alice", extra=""):
    return ('{"type":"file","action":"%s","path":{"text":"/home/me/App/WTF/Account/%s/SavedVariables/%s.lua"},'
            '"addon":{"text":"%s"},"account":{"text":"%s"}%s}' % (action, account, name, name, account, extra))


def summary(deleted=0, would_delete=0, trashed=0, would_trash=0, kept=0, failed=0, skipped=0):
    return ('{"type":"summary","deleted":%d,"would_delete":%d,"trashed":%d,"would_trash":%d,"kept":%d,'
            '"failed":%d,"skipped_directories":%d}' % (deleted, would_delete, trashed, would_trash, kept, failed,
                                                       skipped))


def end(status):
    return '{"type":"end","status":%d}' % status


QUESTION = '{"type":"question","count":2,"text":"Delete 2 files?"}'
YES = '{"type":"answer","yes":true}'
NO = '{"type":"answer","yes":false}'

DRY_RUN = [BEGIN_DRY, ADDONS, ALICE, file_record("would_delete", "Base_Options"), file_record("kept", "OldTracker"),
           BOB, file_record("would_delete", "Leftover", "Bob"), summary(would_delete=2, kept=1), end(0)]

DRY_RUN_VIEW = """\
begin format=1 version=1.1 installation=/home/me/App dry_run=true action=delete
addons count=3
account name=Alice
file action=would_delete path=/home/me/App/WTF/Account/Alice/SavedVariables/Base_Options.lua addon=Base_Options account=Alice
file action=kept path=/home/me/App/WTF/Account/Alice/SavedVariables/OldTracker.lua addon=OldTracker account=Alice
account name=Bob
file action=would_delete path=/home/me/App/WTF/Account/Bob/SavedVariables/Leftover.lua addon=Leftover account=Bob
summary deleted=0 would_delete=2 trashed=0 would_trash=0 kept=1 failed=0 skipped_directories=0
end status=0
"""

# A trash run with everything a pass can hold: sizes (-g), a place in the
# trash, a failed move with its errno name, one left in the trash, the
# overview, problems with a path, a pattern and a Windows error number.
TRASH_RUN = [
    BEGIN_TRASH,
    ADDONS,
    '{"type":"problem","message":{"text":"No account matches Carol*"},"pattern":{"text":"Carol*"}}',
    ALICE,
    file_record("trashed", "Base_Options",
                extra=',"trash_path":{"text":"/home/me/.local/share/Trash/files/Base_Options.lua"},"size":2048'),
    file_record("failed", "OldTracker", extra=',"size":10,"reason":"Permission denied","code":"EACCES"'),
    file_record("left_in_trash", "Stuck", extra=',"trash_path":{"text":"/home/me/.local/share/Trash/files/Stuck.lua"},'
                '"reason":"Directory not empty","code":"ENOTEMPTY"'),
    file_record("failed", "Other", extra=',"reason":"No trash on its file system can be used"'),
    '{"type":"problem","message":{"text":"Cannot read directory /home/me/App/WTF/Account/Alice/x: Access is denied."},'
    '"path":{"text":"/home/me/App/WTF/Account/Alice/x"},"reason":"Access is denied.","code":5}',
    '{"type":"addon","name":{"text":"Base_Options"},"files":1,"accounts":1,"bytes":2048}',
    summary(trashed=1, failed=3, skipped=1),
    end(1),
]

# A dry run of --trash with a file the trash could not take.
TRASH_DRY_RUN = [BEGIN_DRY.replace('"action":"delete"', '"action":"trash"'), ADDONS, ALICE,
                 file_record("would_trash", "Base_Options"),
                 file_record("failed", "OldTracker", extra=',"reason":"the home trash cannot be made or opened"'),
                 summary(would_trash=1, failed=1), end(1)]

INTERACTIVE_YES = [BEGIN_DRY, ADDONS, ALICE, file_record("would_delete", "Base_Options"), summary(would_delete=1),
                   QUESTION, YES, BEGIN_REAL, file_record("deleted", "Base_Options"), summary(deleted=1), end(0)]
INTERACTIVE_NO = [BEGIN_DRY, ADDONS, ALICE, file_record("would_delete", "Base_Options"), summary(would_delete=1),
                  QUESTION, NO, end(0)]
INTERRUPTED = [BEGIN_REAL, ADDONS, ALICE, file_record("deleted", "Base_Options"),
               '{"type":"problem","message":{"text":"Interrupted"}}', end(130)]
QUIET = [BEGIN_REAL, ADDONS, ALICE, BOB, summary(deleted=3), end(0)]
# Left\nover\xFF.lua: a line feed and a byte that is not UTF-8, in bytes;
# a line feed and an escape alone, in text.
ODD_NAMES = [
    BEGIN_REAL, ADDONS, BOB,
    '{"type":"file","action":"deleted","path":{"bytes":"L2hvbWUvbWUvQXBwL1dURi9BY2NvdW50L0JvYi9TYXZlZFZhcmlhYmxl'
    'cy9MZWZ0Cm92ZXL/Lmx1YQ=="},"addon":{"bytes":"TGVmdApvdmVy/w=="},"account":{"text":"Bob"}}',
    '{"type":"file","action":"deleted","path":{"text":"/home/me/App/WTF/Account/Bob/SavedVariables/A\\nB\\u001b\\\\'
    '\\u009b\u00e9.lua"},"addon":{"text":"A\\nB\\u001b\\\\\\u009b\u00e9"},"account":{"text":"Bob"}}',
    summary(deleted=2), end(0),
]
ODD_NAMES_VIEW = """\
file action=deleted path:bytes=/home/me/App/WTF/Account/Bob/SavedVariables/Left\\x0Aover\\xFF.lua
file action=deleted path=/home/me/App/WTF/Account/Bob/SavedVariables/A\\x0AB\\x1B\\\\\\xC2\\x9B\u00e9.lua
"""


def stream(records):
    return "".join(r + "\n" for r in records)


def replaced(records, index, record):
    out = list(records)
    out[index] = record
    return out


def removed(records, index):
    out = list(records)
    del out[index]
    return out


def inserted(records, index, record):
    out = list(records)
    out.insert(index, record)
    return out


def run(text, args):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "stream.jsonl")
        with open(path, "wb") as f:
            f.write(text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text)
        r = subprocess.run([sys.executable, CHECKER] + args + [path], capture_output=True)
        return r.returncode, r.stdout.decode("utf-8", "surrogateescape"), r.stderr.decode("utf-8", "surrogateescape")


failures = []


def expect(name, text, args, status, out="", err=""):
    got = run(text, args)
    if got != (status, out, err):
        failures.append(f"{name}: want {(status, out, err)!r}\n    got  {got!r}")


# Good streams: passed, and the view shows them.
expect("a dry run", stream(DRY_RUN), ["--status", "0", "--view"], 0, DRY_RUN_VIEW)
expect("a dry run, no view", stream(DRY_RUN), ["--status", "0"], 0)
expect("a trash run with everything", stream(TRASH_RUN), ["--status", "1"], 0)
expect("a dry run of --trash with a file it could not take", stream(TRASH_DRY_RUN), ["--status", "1"], 0)
expect("-i answered yes", stream(INTERACTIVE_YES), ["--status", "0", "--view", "--keys", "dry_run,action,yes"], 0,
       "begin dry_run=true action=delete\naddons\naccount\nfile action=would_delete\nsummary\nquestion\n"
       "answer yes=true\nbegin dry_run=false action=delete\nfile action=deleted\nsummary\nend\n")
expect("-i answered no", stream(INTERACTIVE_NO), ["--status", "0"], 0)
expect("an interrupt", stream(INTERRUPTED), ["--status", "130"], 0)
expect("-q", stream(QUIET), ["--status", "0"], 0)
expect("-q with the record of a file that stays", stream(
    inserted(replaced(QUIET, 4, summary(deleted=3, failed=1)), 3,
             file_record("failed", "Base_Options", extra=',"reason":"Operation not permitted","code":"EPERM"'))),
    ["--status", "0"], 0)
expect("a Windows stop", stream(replaced(INTERRUPTED, 5, end(0xC000013A))), ["--status", str(0xC000013A)], 0)
expect("names with a line feed, an escape, a bad byte", stream(ODD_NAMES),
       ["--status", "0", "--view", "--keys", "action,path"], 0,
       "begin action=delete\naddons\naccount\n" + ODD_NAMES_VIEW + "summary\nend\n")

# Broken streams: each refused, with the line and what is wrong with it.
BROKEN = [
    ("not JSON", replaced(DRY_RUN, 1, '{"type":"addons","count":3'), "line 2: not one object alone on its line"),
    ("not JSON inside", replaced(DRY_RUN, 1, '{"type":"addons" "count":3}'),
     "line 2: not JSON at column 18: Expecting ',' delimiter"),
    ("an array", replaced(DRY_RUN, 1, '[{"type":"addons"}]'), "line 2: not one object alone on its line"),
    ("a raw DEL", replaced(DRY_RUN, 2, ALICE.replace("Alice", "Al\x7fice")), "line 3: raw control U+007F"),
    ("a raw C1 control", replaced(DRY_RUN, 2, ALICE.replace("Alice", "Al\u009bice")), "line 3: raw control U+009B"),
    ("a raw line feed's half: a carriage return", replaced(DRY_RUN, 1, ADDONS + "\r"), "line 2: a carriage return"),
    ("a raw tab in a string", replaced(DRY_RUN, 2, ALICE.replace("Alice", "Al\tice")),
     "line 3: not JSON at column 37: Invalid control character"),
    ("a fraction", replaced(DRY_RUN, 1, '{"type":"addons","count":3.0}'), "line 2: number 3.0 is not an integer"),
    ("NaN", replaced(DRY_RUN, 1, '{"type":"addons","count":NaN}'), "line 2: NaN is no JSON value of the report"),
    ("a key twice", replaced(DRY_RUN, 1, '{"type":"addons","count":3,"count":3}'), "line 2: key 'count' twice"),
    ("type not first", replaced(DRY_RUN, 1, '{"count":3,"type":"addons"}'), "line 2: \"type\" is not the first key"),
    ("an unknown type", inserted(DRY_RUN, 1, '{"type":"hello"}'), "line 2: unknown record type 'hello'"),
    ("an unknown key", replaced(DRY_RUN, 1, '{"type":"addons","count":3,"extra":1}'),
     "line 2: addons: unknown key 'extra'"),
    ("keys out of order", replaced(DRY_RUN, 3, file_record("would_delete", "Base_Options").replace(
        '"path":{"text":"/home/me/App/WTF/Account/Alice/SavedVariables/Base_Options.lua"},"addon":{"text":"Base_Options"}',
        '"addon":{"text":"Base_Options"},"path":{"text":"/home/me/App/WTF/Account/Alice/SavedVariables/Base_Options.lua"}')),
     "line 4: file: 'path' after 'addon'"),
    ("a key missing", replaced(DRY_RUN, 2, '{"type":"account"}'), "line 3: account: no 'name'"),
    ("data as a string", replaced(DRY_RUN, 2, '{"type":"account","name":"Alice"}'), "line 3: name: not a data object"),
    ("data with two forms", replaced(DRY_RUN, 2, '{"type":"account","name":{"text":"Alice","bytes":"QQ=="}}'),
     "line 3: name: not a data object"),
    ("data of another form", replaced(DRY_RUN, 2, '{"type":"account","name":{"hex":"41"}}'),
     "line 3: name: a data object holds 'hex', not text or bytes"),
    ("bytes that are not base64", replaced(DRY_RUN, 2, '{"type":"account","name":{"bytes":"/w"}}'),
     "line 3: name: not base64 (Incorrect padding)"),
    ("bytes with a stray character", replaced(DRY_RUN, 2, '{"type":"account","name":{"bytes":"/w=\\n="}}'),
     "line 3: name: not base64 (Only base64 data is allowed)"),
    ("bytes with their spare bits set", replaced(DRY_RUN, 2, '{"type":"account","name":{"bytes":"/x=="}}'),
     "line 3: name: not base64 as the standard writes it"),
    ("bytes that are UTF-8", replaced(DRY_RUN, 2, '{"type":"account","name":{"bytes":"QWxpY2U="}}'),
     "line 3: name: bytes that are valid UTF-8, which is text"),
    ("no bytes", replaced(DRY_RUN, 2, '{"type":"account","name":{"bytes":""}}'),
     "line 3: name: bytes that are valid UTF-8, which is text"),
    ("a lone surrogate", replaced(DRY_RUN, 2, '{"type":"account","name":{"text":"A\\ud800"}}'),
     "line 3: name holds a lone surrogate"),
    ("a count below 0", replaced(DRY_RUN, 1, '{"type":"addons","count":-1}'), "line 2: addons.count is below 0"),
    ("a bool for a count", replaced(DRY_RUN, 1, '{"type":"addons","count":true}'),
     "line 2: addons.count is not an integer"),
    ("a count for a bool", replaced(DRY_RUN, 0, BEGIN_DRY.replace("true", "1")),
     "line 1: begin.dry_run is not a boolean"),
    ("format 2", replaced(DRY_RUN, 0, BEGIN_DRY.replace('"format":1', '"format":2')),
     "line 1: begin.format is 2, not 1"),
    ("an empty version", replaced(DRY_RUN, 0, BEGIN_DRY.replace('"1.1"', '""')), "line 1: begin: an empty version"),
    ("a begin action", replaced(DRY_RUN, 0, BEGIN_DRY.replace('"delete"', '"erase"')),
     "line 1: begin: action 'erase'"),
    ("a file action", replaced(DRY_RUN, 3, file_record("gone", "Base_Options")), "line 4: file: action 'gone'"),
    ("a failure without its reason", replaced(INTERRUPTED, 3, file_record("failed", "Base_Options")),
     "line 4: file: failed without a reason"),
    ("a deletion with a reason", replaced(INTERRUPTED, 3, file_record("deleted", "Base_Options", extra=',"reason":"x"')),
     "line 4: file: deleted with a reason"),
    ("a code without a reason", replaced(INTERRUPTED, 4, '{"type":"problem","message":{"text":"x"},"code":"EIO"}'),
     "line 5: problem: a code without a reason"),
    ("a code that is no errno name", replaced(INTERRUPTED, 3, file_record(
        "failed", "Base_Options", extra=',"reason":"No such file or directory","code":"enoent"')),
     "line 4: file.code is neither an errno name nor an error number"),
    ("a place in the trash for a deletion", replaced(INTERRUPTED, 3, file_record(
        "deleted", "Base_Options", extra=',"trash_path":{"text":"/t"}')), "line 4: file: deleted with a trash_path"),
    ("an add-on of no files", inserted(DRY_RUN, 7, '{"type":"addon","name":{"text":"Leftover"},"files":0,'
                                                   '"accounts":1,"bytes":0}'),
     "line 8: addon: an add-on without files or accounts"),
    ("an exit status out of range", replaced(DRY_RUN, 8, end(256)), "line 9: end.status 256 is no exit status"),
    # The order of the records.
    ("no begin first", DRY_RUN[1:], "line 1: the first record is addons, not begin"),
    ("a file after the summary", inserted(DRY_RUN, 8, file_record("would_delete", "Late", "Bob")),
     "line 9: file after the pass's summary"),
    ("the add-on count after an account", [DRY_RUN[0], ALICE, ADDONS] + DRY_RUN[3:],
     "line 3: addons after the pass's account"),
    ("a second summary", inserted(DRY_RUN, 8, summary(would_delete=2, kept=1)),
     "line 9: a second summary in one pass"),
    ("an answer without its question", removed(INTERACTIVE_NO, 5), "line 6: answer without its question before it"),
    ("a second pass after a no", INTERACTIVE_NO[:-1] + INTERACTIVE_YES[7:],
     "line 8: begin of a pass that follows no yes"),
    ("a second pass without a question", DRY_RUN[:-1] + [BEGIN_REAL, end(0)],
     "line 9: begin of a pass that follows no yes"),
    ("a record after end", DRY_RUN + [ADDONS], "line 10: addons after end"),
    ("two ends", DRY_RUN + [end(0)], "line 10: end after end"),
    ("no end", DRY_RUN[:-1], "the stream ends without an end record"),
    ("an end status that is not the exit status", replaced(DRY_RUN, 8, end(1)),
     "end.status is 1, the exit status 0"),
    ("a deletion in a dry run", replaced(DRY_RUN, 3, file_record("deleted", "Base_Options")),
     "line 4: file: deleted in a pass that would delete"),
    ("a failed file in a dry run that deletes", replaced(DRY_RUN, 3, file_record("failed", "Base_Options",
                                                                                 extra=',"reason":"Is a directory"')),
     "line 4: file: failed in a pass that would delete"),
    ("a file left in the trash by a dry run", replaced(TRASH_DRY_RUN, 4, file_record(
        "left_in_trash", "OldTracker", extra=',"trash_path":{"text":"/t/files/OldTracker.lua"},"reason":"File exists"')),
     "line 5: file: left_in_trash in a pass that would trash"),
    ("a move to the trash in a run that deletes", replaced(INTERRUPTED, 3, file_record("trashed", "Base_Options")),
     "line 4: file: trashed in a pass that does delete"),
    ("a dry run's count in a real run", replaced(QUIET, 4, summary(deleted=3, would_delete=1)),
     "line 5: summary: would_delete 1 in a pass that does delete"),
    ("a summary that counts other files than its records", replaced(DRY_RUN, 7, summary(would_delete=3, kept=1)),
     "line 8: summary: would_delete 3, the file records 2"),
]

for name, records, fault in BROKEN:
    status = "130" if records[-1:] == [end(130)] else "0"
    expect(name, stream(records), ["--status", status], 1, "", fault + "\n")

expect("no records", "", ["--status", "0"], 1, "", "no records\n")
expect("no line feed at the end", stream(DRY_RUN)[:-1], ["--status", "0"], 1, "",
       "line 9: no line feed at its end\n")
expect("not UTF-8", stream(DRY_RUN).encode("utf-8").replace(b"Alice", b"Al\xffce"), ["--status", "0"], 1, "",
       "line 3: not UTF-8 (invalid start byte at byte 36)\nline 4: not UTF-8 (invalid start byte at byte 82)\n"
       "line 5: not UTF-8 (invalid start byte at byte 74)\n")
expect("every broken line named", stream(replaced(replaced(DRY_RUN, 1, "{}"), 2, "x")), ["--status", "0"], 1, "",
       "line 2: \"type\" is not the first key\nline 3: not one object alone on its line\n")

# --may-be-cut: a stream may end where a failed write or a stop's grace cut
# it, inside a record or between two, without end; what it holds is still
# checked, and an end there must hold the status.
CUT_AT = stream(INTERRUPTED).index('"path"')
expect("cut inside a record", stream(INTERRUPTED)[:CUT_AT], ["--status", "130", "--may-be-cut", "--view"], 0,
       "begin format=1 version=1.1 installation=/home/me/App dry_run=false action=delete\naddons count=3\n"
       "account name=Alice\n")
expect("cut between two records", stream(INTERRUPTED[:4]), ["--status", "130", "--may-be-cut"], 0)
expect("cut inside the end record", stream(INTERRUPTED)[:-1], ["--status", "130", "--may-be-cut"], 0)
expect("cut before anything", "", ["--status", "130", "--may-be-cut"], 0)
expect("not cut", stream(INTERRUPTED), ["--status", "130", "--may-be-cut"], 0)
expect("not cut, the end's status wrong", stream(INTERRUPTED), ["--status", "143", "--may-be-cut"], 1, "",
       "end.status is 130, the exit status 143\n")
expect("cut, a whole line broken", stream(replaced(INTERRUPTED, 1, '{"type":"addons"}'))[:CUT_AT],
       ["--status", "130", "--may-be-cut"], 1, "", "line 2: addons: no 'count'\n")
expect("cut, out of order", stream([BEGIN_REAL, ALICE, ADDONS]) + '{"type":"fi', ["--status", "130", "--may-be-cut"],
       1, "", "line 3: addons after the pass's account\n")
expect("a cut without --may-be-cut", stream(INTERRUPTED)[:CUT_AT], ["--status", "130"], 1, "",
       "line 4: not one object alone on its line\nline 4: no line feed at its end\n")

# --decode: records of any type, every value's bytes.
expect("decode", stream(['{"type":"t","s":"\\u009b","n":-3,"b":false,"d":{"bytes":"/w=="},"e":{"text":"\u00e9"}}',
                         '{"type":"other"}']),
       ["--decode"], 0, "t s=s:c29b n=i:-3 b=b:false d=bytes:ff e=text:c3a9\nother\n")
expect("decode refuses what no record may be", stream(['{"type":"t","d":{"bytes":"QQ=="}}', '{"t":1}']),
       ["--decode"], 1, "", "line 1: d: bytes that are valid UTF-8, which is text\n"
                            "line 2: \"type\" is not the first key\n")

# The command line.
for args in ([], ["--view"], ["--decode", "--status", "0"], ["--status", "0", "--keys", "path"],
             ["--decode", "--may-be-cut"], ["--may-be-cut"]):
    code, _, err = run(stream(DRY_RUN), args)
    if code != 2 or "give --status N" not in err:
        failures.append(f"usage {args}: {code} {err!r}")
code, _, err = subprocess.run([sys.executable, CHECKER, "--status", "0", "/nonexistent/stream"],
                              capture_output=True, text=True).returncode, None, None
if code != 2:
    failures.append(f"a file that cannot be read: status {code}")


# The examples of doc/json-lines.md: each stream after a "$ varsweep ... --json"
# line, all of whose runs end with status 0; the dry run's files are the
# README's.
def doc_examples():
    examples = []
    with open(DOC, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        if line.startswith("    $ varsweep") and "--json" in line:
            records = []
            for following in lines[i + 1:]:
                if not following.startswith("    {"):
                    break
                records.append(following[4:])
            examples.append((line.strip(), records))
    return examples


examples = doc_examples()
if len(examples) < 2:
    failures.append(f"doc/json-lines.md: {len(examples)} examples found, not the dry run and the real run")
for command, records in examples:
    expect(f"doc/json-lines.md: {command}", stream(records), ["--status", "0"], 0)

with open(README, encoding="utf-8") as f:
    readme = f.read()
dry_run_block = readme[readme.index("### A dry run"):]
dry_run_block = dry_run_block[:dry_run_block.index("files would be deleted.")]
readme_files = re.findall(r"^    (/\S+) would be deleted\.$", dry_run_block, re.M)
if examples:
    code, view, _ = run(stream(examples[0][1]), ["--status", "0", "--view", "--keys", "action,path"])
    doc_files = re.findall(r"^file action=would_delete path=(\S+)$", view, re.M)
    if not readme_files or doc_files != readme_files:
        failures.append(f"doc/json-lines.md's dry run names {doc_files}, the README's {readme_files}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
