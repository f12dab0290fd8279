#!/usr/bin/env python3
"""The documents' references to each other lead somewhere.

The README, CONTRIBUTING.md and doc/*.md send their readers to one another
by link and by section name ("see "Layout"", "CONTRIBUTING.md's "Tests"",
"the README's "A dry run""); a section renamed or moved to another document
must not leave a reference pointing at nothing. Checks, on a table of small
fixture documents, that each kind of broken reference is named, then checks
the repository's own documents.

Usage: doc_refs_test.py SOURCE_DIR
"""
import glob
import os
import re
import sys

# The names a reference gives a document, and the document each means.
DOC_NAME = r"(?:[Tt]he README|README\.md|`?CONTRIBUTING\.md`?|`?doc/[a-z-]+\.md`?)"
QUALIFIED = re.compile(r"((" + DOC_NAME + r")(?:'s|,) \"([^\"]+)\")")
SEE = re.compile(r"\b[Ss]ee \"([^\"]+)\"")
LINK = re.compile(r"\]\(([^)\s]+)\)")


def document_of(name):
    name = name.strip("`")
    return "README.md" if name in ("the README", "The README", "README.md") else name


def headings(text):
    return {line.lstrip("#").strip() for line in text.splitlines() if line.startswith("#")}


def faults_of(docs):
    """Faults of the documents given as {path: text}, paths from the top."""
    faults = []
    for path, text in sorted(docs.items()):
        flat = re.sub(r"\s+", " ", text)
        for target in LINK.findall(text):
            if re.match(r"[a-z]+:", target) or target.startswith("#"):
                continue
            linked = os.path.normpath(os.path.join(os.path.dirname(path), target.split("#")[0]))
            if linked not in docs and not os.path.exists(linked):
                faults.append(f"{path}: link to {target}: no such file")
        for heading in SEE.findall(flat):
            if heading not in headings(text):
                faults.append(f'{path}: see "{heading}": no such heading in {path}')
        for reference, name, heading in QUALIFIED.findall(flat):
            doc = document_of(name)
            if doc not in docs:
                faults.append(f"{path}: {reference}: no document {doc}")
            elif heading not in headings(docs[doc]):
                faults.append(f"{path}: {reference}: no such heading in {doc}")
    return faults


README = "# varsweep\n\n## Test it\n\n### A dry run\n\nSee \"Test it\".\n"
CASES = [
    ("references that all lead somewhere",
     {"README.md": README + "[usage](doc/usage.md), [its end](doc/usage.md#end), [web](https://example.org)\n",
      "doc/usage.md": "# Usage\n\n## Windows\n\nThe README's \"A dry run\"; see \"Windows\".\n",
      "CONTRIBUTING.md": "# Working\n\nThe README's \"Test\nit\" (wrapped), `doc/usage.md`'s \"Windows\",\n"
                         "(CONTRIBUTING.md, \"Working\").\n"},
     []),
    ("a link to a file that is not there",
     {"README.md": README + "[gone](doc/gone.md)\n"},
     ["README.md: link to doc/gone.md: no such file"]),
    ("a link relative to its own document",
     {"README.md": README, "doc/usage.md": "# Usage\n\n[back](../README.md), [wrong](README.md)\n"},
     ["doc/usage.md: link to README.md: no such file"]),
    ("a section of its own document that is not there",
     {"README.md": README + "(see \"Layout\")\n"},
     ['README.md: see "Layout": no such heading in README.md']),
    ("a section of another document that is not there",
     {"README.md": README, "CONTRIBUTING.md": "# Working\n\nThe README's \"Test\" has it.\n"},
     ['CONTRIBUTING.md: The README\'s "Test": no such heading in README.md']),
    ("a section moved to another document",
     {"README.md": README + "`doc/usage.md`'s \"Test it\"\n", "doc/usage.md": "# Usage\n"},
     ['README.md: `doc/usage.md`\'s "Test it": no such heading in doc/usage.md']),
    ("a document that is not there",
     {"README.md": README + "CONTRIBUTING.md, \"Tests\"\n"},
     ['README.md: CONTRIBUTING.md, "Tests": no document CONTRIBUTING.md']),
]

failures = []
cwd = os.getcwd()
os.chdir("/")  # the fixtures' paths must not be found on the disk
for name, docs, expected in CASES:
    got = faults_of(docs)
    if got != expected:
        failures.append(f"{name}: {got}, not {expected}")
os.chdir(cwd)

os.chdir(sys.argv[1])
paths = ["README.md", "CONTRIBUTING.md"] + sorted(glob.glob("doc/*.md"))
docs = {path: open(path, encoding="utf-8").read() for path in paths}
failures += faults_of(docs)

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
