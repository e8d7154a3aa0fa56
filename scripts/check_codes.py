#!/usr/bin/python3
"""Result codes and history kinds are named values: no product source writes a four-digit code
or a 処理種別 ("02", "42", "31", "32", "33", "20") as a literal outside the place that defines it.
Comments and tests are not looked at. Exits 1 with every offending line."""
import os
import re
import sys

CODE = re.compile(r'"[0-9]{4}"')
KIND = re.compile(r'"(?:02|42|31|32|33|20)"')
# Where the literals belong: the table of codes, and the kinds of the history.
CODE_HOME = {"base/ResultCode.h", "base/ResultCode.cpp"}
KIND_HOME = {"db/History.cpp"}
# The folders whose texts can mean a history kind (the CII format has its own "20").
KIND_FOLDERS = {"app", "cli", "db", "run", "ui", "gui", "transport"}
# Literals that are somebody else's codes, with the reason.
ALLOWED = {
    ("transport/TcpTransfer.h", '"0000"'): "the transfer package's own status code for a transfer",
}


def code_part(line):
    """The line without its // comment (a // inside a string literal is kept)."""
    out, in_string, i = [], False, 0
    while i < len(line):
        c = line[i]
        if c == '"' and (i == 0 or line[i - 1] != "\\"):
            in_string = not in_string
        if not in_string and line.startswith("//", i):
            break
        out.append(c)
        i += 1
    return "".join(out)


def main(src):
    offences = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            parts = rel.split(os.sep)
            if parts[0] == "testsupport" or "tests" in parts[1:]:
                continue
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    text = code_part(line)
                    found = [] if rel in CODE_HOME else CODE.findall(text)
                    if parts[0] in KIND_FOLDERS and rel not in KIND_HOME:
                        found += KIND.findall(text)
                    for literal in found:
                        if (rel, literal) not in ALLOWED:
                            offences.append(f"{rel}:{number}: {literal}: {line.strip()}")
    if offences:
        print("result codes and history kinds written as literals (use the named values):")
        print("\n".join(offences))
        return 1
    print("no result code or history kind written as a literal")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
