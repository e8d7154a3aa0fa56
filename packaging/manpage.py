"""Writes the manual pages edi(1) and edi-send(1) from the programs' own help texts.

usage: manpage.py EDI EDI_SEND VERSION OUTFOLDER

Runs `EDI --help`, `EDI help COMMAND` for every command it lists and `EDI_SEND --help`, and writes
OUTFOLDER/edi.1 and OUTFOLDER/edi-send.1 in roff, so that the pages say what the help says.
"""
import os
import subprocess
import sys


def run(*argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True, encoding="utf-8").stdout


def escape(line):
    line = line.replace("\\", "\\e")
    if line.startswith((".", "'")):
        line = "\\&" + line
    return line


def verbatim(lines):
    out = [".PP", ".nf"]
    out += [escape(line) for line in lines]
    out.append(".fi")
    return out


def sections(text):
    """The help text cut at its headings ("commands:", "exit status:", "settings: ...")."""
    parts, name = {"": []}, ""
    for line in text.splitlines():
        if line and not line.startswith(" ") and line.endswith(":"):
            name = line[:-1]
            parts[name] = []
            continue
        if line.startswith("settings:"):
            name = "settings"
            parts[name] = [line[len("settings:"):].strip()]
            continue
        parts[name].append(line)
    return parts


def header(name, version, summary):
    return [
        '.TH %s 1 "" "%s %s" "User Commands"' % (name.upper(), name, version),
        ".SH NAME",
        "%s \\- %s" % (name, summary),
    ]


def edi_page(edi, version):
    text = run(edi, "--help")
    parts = sections(text)
    names = [line.split()[0] for line in parts.get("commands", []) if line.startswith("  ") and not line.startswith("      ")]
    out = header("edi", version, "the command-line tool of EDI manual send")
    out += [".SH SYNOPSIS"] + verbatim([l for l in parts[""] if l.strip()])
    out += [
        ".SH DESCRIPTION",
        "Runs the extraction, conversion and sending of the partner centers without a display, shows",
        "and checks the settings, converts and shows CII files, lists the history of the runs, sends",
        "a run again from the archive and removes the files of old runs.",
        "What a command produces goes to standard output; complaints, reasons and the lines of the",
        "operational log go to standard error.",
        ".SH COMMANDS",
    ]
    for name in names:
        help_text = run(edi, "help", name).splitlines()
        usage = help_text[0].replace("usage: ", "", 1)
        rest = help_text[1:]
        while rest and not rest[0].strip():
            rest = rest[1:]
        summary = rest[0] if rest else ""
        details = rest[1:]
        while details and not details[0].strip():
            details = details[1:]
        out += [".SS " + escape(usage), escape(summary)]
        if details:
            out += verbatim(details)
    out += [".SH EXIT STATUS"] + verbatim([l for l in parts.get("exit status", []) if l.strip()])
    out += [
        ".SH FILES",
        escape("EDI.ini, the settings: " + " ".join(parts.get("settings", []))),
        "An installed site keeps its state in",
        ".I /var/lib/edi",
        "and its logs in",
        ".IR /var/log/edi ;",
        "settings in the user's folder keep them in",
        ".IR $XDG_STATE_HOME/edi .",
        ".B edi check-config",
        "shows every place.",
        ".SH SEE ALSO",
        ".BR edi-send (1)",
    ]
    return out


def edi_send_page(edi_send, version):
    lines = run(edi_send, "--help").splitlines()
    parts = sections("\n".join(lines))
    body = parts[""]
    usage = [l for l in body if l.startswith(("usage:", "       "))]
    description = [l for l in body if l and l not in usage]
    out = header("edi-send", version, "the desktop program of EDI manual send")
    out += [".SH SYNOPSIS"] + verbatim(usage)
    out += [".SH DESCRIPTION"] + [escape(l) for l in description]
    out += [".SH EXIT STATUS"] + verbatim([l for l in parts.get("exit status", []) if l.strip()])
    out += [".SH FILES", escape("EDI.ini, the settings: " + " ".join(parts.get("settings", [])))]
    out += [".SH SEE ALSO", ".BR edi (1)"]
    return out


def main():
    edi, edi_send, version, folder = sys.argv[1:5]
    os.makedirs(folder, exist_ok=True)
    for name, lines in (("edi.1", edi_page(edi, version)), ("edi-send.1", edi_send_page(edi_send, version))):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
