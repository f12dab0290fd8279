#!/usr/bin/env python3
"""Checks a stream of varsweep's JSON Lines report, for the tests that run it.

Usage:
  json_lines_check.py --status N [--may-be-cut] [--view] [--keys KEY,...] FILE
  json_lines_check.py --decode FILE

The first form checks a whole report (doc/json-lines.md describes it):

- every line is UTF-8 and one JSON object, ending in a line feed, with no raw
  control character (U+007F to U+009F included) and no number that is not an
  integer, no key twice;
- "type" comes first; each record type's keys come in their order, those it
  must have are there and no other is;
- every data object is {"text": STRING} or {"bytes": BASE64}, the bytes form
  standard base64 with its padding, of bytes that are not valid UTF-8 (valid
  ones are text);
- the values are of their kinds (an action among the actions, a count not
  below 0, a code an errno name or a Windows error number);
- the records come in the report's order: begin first, and per pass the add-on
  count, the accounts and files, the overview, the summary, the question and
  its answer; a new pass only after a yes; end last, once, with the status N.

With --may-be-cut the stream may also end as doc/json-lines.md says one
can be cut: where a write to standard output failed, or a stop signal's
grace ran out before the reader took the rest. It may then end without end
(perhaps with no record at all), and its last line may lack its line feed:
a record cut short, which is not read. Every whole line is checked as
above, and an end record that is there must hold the status N.

With --view it prints, once the stream holds, a line per record: its type,
then KEY=VALUE for each of its keys (with --keys only those named), data
objects decoded (KEY:bytes=VALUE for the bytes form) and every value shown
with '\\' as '\\\\' and each character that is not printable as \\xHH of its
bytes, so that a line feed in a name stays on its record's line.

The second form checks only what any record must be (the first two points
but the key order, the third for every object among the values) and prints
a line per record: its type, then KEY=KIND:VALUE per key, where KIND is s
(string), i (integer), b (boolean), text or bytes (a data object), and
VALUE the string's or the data's bytes in hex, the number, or true/false.
The encoder's unit tests read their records back with it.

Exit status 0 when the stream holds, 1 with a line per fault on standard
error, 2 on a wrong command line or a file that cannot be read.
"""

import argparse
import base64
import binascii
import json
import re
import sys

DATA = "data"
STRING = "string"
COUNT = "count"
BOOL = "boolean"
CODE = "code"
STATUS = "status"
FORMAT = "format"

# The keys of each record type after "type", in their order, and whether a
# record of that type must have them.
RECORDS = {
    "begin": [("format", FORMAT, True), ("version", STRING, True), ("installation", DATA, True),
              ("dry_run", BOOL, True), ("action", STRING, True)],
    "addons": [("count", COUNT, True)],
    "account": [("name", DATA, True)],
    "file": [("action", STRING, True), ("path", DATA, True), ("addon", DATA, True), ("account", DATA, True),
             ("trash_path", DATA, False), ("size", COUNT, False), ("reason", STRING, False),
             ("code", CODE, False)],
    "problem": [("message", DATA, True), ("path", DATA, False), ("pattern", DATA, False),
                ("reason", STRING, False), ("code", CODE, False)],
    "addon": [("name", DATA, True), ("files", COUNT, True), ("accounts", COUNT, True), ("bytes", COUNT, True)],
    "question": [("count", COUNT, True), ("text", STRING, True)],
    "answer": [("yes", BOOL, True)],
    "summary": [(key, COUNT, True) for key in ("deleted", "would_delete", "trashed", "would_trash", "kept",
                                                "failed", "skipped_directories")],
    "end": [("status", STATUS, True)],
}

BEGIN_ACTIONS = ("delete", "trash")
FILE_ACTIONS = ("deleted", "would_delete", "trashed", "would_trash", "kept", "failed", "left_in_trash")
# The file actions that say why, and those that can name a place in the trash.
FILE_ACTIONS_WITH_REASON = ("failed", "left_in_trash")
FILE_ACTIONS_WITH_TRASH_PATH = ("trashed", "left_in_trash")
# The summary's counts that are the number of file records of that action.
SUMMARY_COUNTS_FILES = ("deleted", "would_delete", "trashed", "would_trash", "kept")

# Where each record type stands in a pass; a problem may stand anywhere.
PHASE = {"begin": 0, "addons": 1, "account": 2, "file": 2, "addon": 3, "summary": 4, "question": 5, "answer": 6}
ONCE_PER_PASS = ("begin", "addons", "summary", "question", "answer")

# Controls JSON lets through raw (DEL and the C1 range), which the writer
# must escape.
RAW_CONTROL = re.compile("[\x7f-\x9f]")
ERRNO_NAME = re.compile(r"E[A-Z0-9]+\Z")


class Fault(Exception):
    """What is wrong with one line."""


def reject_constant(name):
    raise Fault(f"{name} is no JSON value of the report")


def reject_float(text):
    raise Fault(f"number {text} is not an integer")


def keep_pairs(pairs):
    keys = [key for key, _ in pairs]
    for key in keys:
        if keys.count(key) > 1:
            raise Fault(f"key {key!r} twice")
    return dict(pairs)


def parse_line(raw):
    """The object one line (without its line feed) holds, its keys in order."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise Fault(f"not UTF-8 ({e.reason} at byte {e.start})")
    if "\r" in text:
        raise Fault("a carriage return")
    control = RAW_CONTROL.search(text)
    if control:
        raise Fault(f"raw control U+{ord(control.group()):04X}")
    if not text.startswith("{") or not text.endswith("}"):
        raise Fault("not one object alone on its line")
    try:
        value = json.loads(text, object_pairs_hook=keep_pairs, parse_constant=reject_constant,
                           parse_float=reject_float)
    except json.JSONDecodeError as e:
        raise Fault(f"not JSON at column {e.colno}: {e.msg.removesuffix(' at')}")
    if not isinstance(value, dict):
        raise Fault("not an object")
    keys = list(value)
    if not keys or keys[0] != "type":
        raise Fault("\"type\" is not the first key")
    if not isinstance(value["type"], str):
        raise Fault("\"type\" is not a string")
    return value


def utf8_of(text, what):
    """text's UTF-8 bytes; a fault for a lone surrogate (an escape of one)."""
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError:
        raise Fault(f"{what} holds a lone surrogate")


def decode_data(value, key):
    """The bytes a data object stands for, and its form ("text" or "bytes")."""
    if not isinstance(value, dict) or len(value) != 1:
        raise Fault(f"{key}: not a data object")
    (form, inner), = value.items()
    if not isinstance(inner, str):
        raise Fault(f"{key}: the {form} of a data object is not a string")
    if form == "text":
        return utf8_of(inner, key), form
    if form != "bytes":
        raise Fault(f"{key}: a data object holds {form!r}, not text or bytes")
    try:
        data = base64.b64decode(inner, validate=True)
    except binascii.Error as e:
        raise Fault(f"{key}: not base64 ({e})")
    if base64.b64encode(data).decode("ascii") != inner:
        raise Fault(f"{key}: not base64 as the standard writes it")
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return data, form
    raise Fault(f"{key}: bytes that are valid UTF-8, which is text")


def check_value(record_type, key, kind, value):
    if kind == DATA:
        decode_data(value, key)
        return
    if kind == STRING:
        if not isinstance(value, str):
            raise Fault(f"{record_type}.{key} is not a string")
        utf8_of(value, f"{record_type}.{key}")
        return
    if kind == BOOL:
        if not isinstance(value, bool):
            raise Fault(f"{record_type}.{key} is not a boolean")
        return
    # json gives a bool for true and false, which Python counts as ints.
    is_int = isinstance(value, int) and not isinstance(value, bool)
    if kind == CODE:
        if not (is_int or (isinstance(value, str) and ERRNO_NAME.match(value))):
            raise Fault(f"{record_type}.{key} is neither an errno name nor an error number")
        return
    if not is_int:
        raise Fault(f"{record_type}.{key} is not an integer")
    if kind == FORMAT and value != 1:
        raise Fault(f"{record_type}.{key} is {value}, not 1")
    if kind == COUNT and value < 0:
        raise Fault(f"{record_type}.{key} is below 0")
    # 0 to 255, or on Windows a status of a stop (an NTSTATUS error, such as
    # 0xC000013A for Ctrl+C).
    if kind == STATUS and not (0 <= value <= 255 or 0x80000000 <= value <= 0xFFFFFFFF):
        raise Fault(f"{record_type}.{key} {value} is no exit status")


def check_keys(record):
    """Each key of a record of a known type, in its place and of its kind."""
    record_type = record["type"]
    layout = RECORDS.get(record_type)
    if layout is None:
        raise Fault(f"unknown record type {record_type!r}")
    order = [key for key, _, _ in layout]
    keys = list(record)[1:]
    for key in keys:
        if key not in order:
            raise Fault(f"{record_type}: unknown key {key!r}")
    for earlier, later in zip(keys, keys[1:]):
        if order.index(later) < order.index(earlier):
            raise Fault(f"{record_type}: {later!r} after {earlier!r}")
    for key, kind, required in layout:
        if key in record:
            check_value(record_type, key, kind, record[key])
        elif required:
            raise Fault(f"{record_type}: no {key!r}")


def check_meaning(record):
    """What a record's values must say together."""
    record_type = record["type"]
    if record_type == "begin":
        if not record["version"]:
            raise Fault("begin: an empty version")
        if record["action"] not in BEGIN_ACTIONS:
            raise Fault(f"begin: action {record['action']!r}")
    elif record_type == "file":
        action = record["action"]
        if action not in FILE_ACTIONS:
            raise Fault(f"file: action {action!r}")
        if ("reason" in record) != (action in FILE_ACTIONS_WITH_REASON):
            raise Fault(f"file: {action} {'without' if 'reason' not in record else 'with'} a reason")
        if "trash_path" in record and action not in FILE_ACTIONS_WITH_TRASH_PATH:
            raise Fault(f"file: {action} with a trash_path")
    if record_type in ("file", "problem") and "code" in record and "reason" not in record:
        raise Fault(f"{record_type}: a code without a reason")
    if record_type == "addon" and (record["files"] < 1 or record["accounts"] < 1):
        raise Fault("addon: an add-on without files or accounts")


class Stream:
    """The order of the records, checked one record at a time."""

    def __init__(self):
        self.previous = None
        self.said_yes = False
        self.begin_pass(None)

    def begin_pass(self, begin):
        self.begin = begin
        self.phase = -1
        self.last_phase_type = None
        self.seen = set()
        self.files = {action: 0 for action in FILE_ACTIONS}

    def take(self, record):
        record_type = record["type"]
        previous = self.previous
        self.previous = record
        if previous is None:
            if record_type != "begin":
                raise Fault(f"the first record is {record_type}, not begin")
        elif previous["type"] == "end":
            raise Fault(f"{record_type} after end")
        if record_type in ("problem", "end"):
            return
        if record_type == "begin" and previous is not None:
            if not self.said_yes:
                raise Fault("begin of a pass that follows no yes")
            self.said_yes = False
        if record_type == "begin":
            self.begin_pass(record)
        if record_type in ONCE_PER_PASS and record_type in self.seen:
            raise Fault(f"a second {record_type} in one pass")
        if PHASE[record_type] < self.phase:
            raise Fault(f"{record_type} after the pass's {self.last_phase_type}")
        if record_type == "file":
            self.take_file(record)
        if record_type == "summary":
            self.take_summary(record)
        if record_type == "answer":
            if previous["type"] != "question":
                raise Fault("answer without its question before it")
            self.said_yes = record["yes"]
        self.seen.add(record_type)
        self.phase = PHASE[record_type]
        self.last_phase_type = record_type


    def take_file(self, record):
        action = record["action"]
        if action not in actions_of(self.begin):
            raise Fault(f"file: {action} in a pass that {pass_words(self.begin)}")
        self.files[action] += 1

    def take_summary(self, record):
        for action in FILE_ACTIONS:
            if action not in record or action in actions_of(self.begin):
                continue
            if record[action] != 0:
                raise Fault(f"summary: {action} {record[action]} in a pass that {pass_words(self.begin)}")
        # With --quiet a pass has no file records but those of files that
        # stay where they were (failed, left in the trash), which the human
        # report keeps as problem lines; with any other, the summary counts
        # each action's.
        if not any(self.files[action] for action in SUMMARY_COUNTS_FILES):
            return
        for action in SUMMARY_COUNTS_FILES:
            if record[action] != self.files[action]:
                raise Fault(f"summary: {action} {record[action]}, the file records {self.files[action]}")


def actions_of(begin):
    """The file actions a pass may report, by its begin record."""
    if begin["dry_run"]:
        # A dry run of --trash names a file the trash could not take.
        return ("would_trash", "kept", "failed") if begin["action"] == "trash" else ("would_delete", "kept")
    if begin["action"] == "trash":
        return ("trashed", "kept", "failed", "left_in_trash")
    return ("deleted", "kept", "failed")


def pass_words(begin):
    return f"{'would' if begin['dry_run'] else 'does'} {begin['action']}"


def read_lines(path, may_be_cut):
    """The lines of the file, without their line feeds, and a fault for a
    last line without one (or None); with may_be_cut such a line is left
    out instead, as a record cut short."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        print(f"json_lines_check: {path}: {e.strerror}", file=sys.stderr)
        sys.exit(2)
    lines = data.split(b"\n")
    last = lines.pop()
    if not last or may_be_cut:
        return lines, None
    lines.append(last)
    return lines, f"line {len(lines)}: no line feed at its end"


def show(text):
    """text for one line of the view: '\\' doubled, each character that is not
    printable as \\xHH of its bytes (a byte that is part of no character is
    one of Python's surrogate escapes and stands for itself)."""
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch.isprintable():
            out.append(ch)
        else:
            out.append("".join(f"\\x{b:02X}" for b in ch.encode("utf-8", "surrogateescape")))
    return "".join(out)


def view_line(record, keys):
    parts = [record["type"]]
    for key, value in list(record.items())[1:]:
        if keys is not None and key not in keys:
            continue
        if isinstance(value, dict):
            data, form = decode_data(value, key)
            name = key if form == "text" else f"{key}:bytes"
            parts.append(f"{name}={show(data.decode('utf-8', 'surrogateescape'))}")
        elif isinstance(value, bool):
            parts.append(f"{key}={'true' if value else 'false'}")
        elif isinstance(value, int):
            parts.append(f"{key}={value}")
        else:
            parts.append(f"{key}={show(value)}")
    return " ".join(parts)


def decoded_line(record):
    parts = [record["type"]]
    for key, value in list(record.items())[1:]:
        if isinstance(value, dict):
            data, form = decode_data(value, key)
            parts.append(f"{key}={form}:{data.hex()}")
        elif isinstance(value, bool):
            parts.append(f"{key}=b:{'true' if value else 'false'}")
        elif isinstance(value, int):
            parts.append(f"{key}=i:{value}")
        elif isinstance(value, str):
            parts.append(f"{key}=s:{utf8_of(value, key).hex()}")
        else:
            raise Fault(f"{key}: a value that is no string, integer, boolean or data object")
    return " ".join(parts)


def main():
    parser = argparse.ArgumentParser(description="Checks a stream of varsweep's JSON Lines report.")
    parser.add_argument("--status", type=int, help="the exit status the end record must carry")
    parser.add_argument("--may-be-cut", action="store_true",
                        help="the stream may end without end, inside a record (a cut the format allows)")
    parser.add_argument("--view", action="store_true", help="print a line per record once the stream holds")
    parser.add_argument("--keys", help="with --view, only these keys (comma-separated)")
    parser.add_argument("--decode", action="store_true",
                        help="check records of any type and print their values in hex")
    parser.add_argument("file")
    args = parser.parse_args()
    if args.decode == (args.status is not None) or (args.decode and (args.view or args.keys or args.may_be_cut)) or \
       (args.keys and not args.view):
        parser.error("give --status N (with --may-be-cut, --view and --keys if wanted), or --decode alone")
    keys = set(args.keys.split(",")) if args.keys else None

    lines, unended = read_lines(args.file, args.may_be_cut)
    faults = []
    out = []
    stream = Stream()
    records = []
    for number, raw in enumerate(lines, 1):
        try:
            record = parse_line(raw)
            if args.decode:
                out.append(decoded_line(record))
                continue
            check_keys(record)
            check_meaning(record)
            # Once a line is wrong the order of the rest means nothing.
            if not faults:
                stream.take(record)
            records.append(record)
            out.append(view_line(record, keys))
        except Fault as fault:
            faults.append(f"line {number}: {fault}")
    if unended:
        faults.append(unended)
    ended = bool(records) and records[-1]["type"] == "end"
    if not args.decode and not faults and (ended or not args.may_be_cut):
        if not records:
            faults.append("no records")
        elif not ended:
            faults.append("the stream ends without an end record")
        elif records[-1]["status"] != args.status:
            faults.append(f"end.status is {records[-1]['status']}, the exit status {args.status}")
    if faults:
        for fault in faults:
            print(fault, file=sys.stderr)
        return 1
    if args.decode or args.view:
        sys.stdout.buffer.write("".join(line + "\n" for line in out).encode("utf-8", "surrogateescape"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
