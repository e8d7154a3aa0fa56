"""Takes a received message apart with Python's own mail parser, for the tests.

usage: parse_mail.py MESSAGE.eml OUTFOLDER

Writes OUTFOLDER/subject.txt and OUTFOLDER/body.txt (decoded, UTF-8), every attachment as
OUTFOLDER/attachments/<its file name>, OUTFOLDER/headers.txt with the lines "<name>: <value>" of
the From, To, Date and Message-ID headers as the parser reads them, and OUTFOLDER/params.txt with
one line "<attachment number> <header> <parameter> <value as hex of its UTF-8>" for every
parameter of every attachment's Content-Type and Content-Disposition, as the parser reads them.
"""
import email
import email.policy
import os
import sys


def main():
    path, out = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    os.makedirs(os.path.join(out, "attachments"), exist_ok=True)
    with open(os.path.join(out, "subject.txt"), "w", encoding="utf-8", newline="") as f:
        f.write(str(msg["subject"]))
    body = msg.get_body(preferencelist=("plain",))
    with open(os.path.join(out, "body.txt"), "w", encoding="utf-8", newline="") as f:
        f.write(body.get_content() if body is not None else "")
    with open(os.path.join(out, "headers.txt"), "w", encoding="utf-8", newline="") as f:
        for name in ("From", "To", "Date", "Message-ID"):
            for value in msg.get_all(name, []):
                f.write("%s: %s\n" % (name, value))
    with open(os.path.join(out, "params.txt"), "w", encoding="utf-8", newline="") as f:
        for number, part in enumerate(msg.iter_attachments()):
            for header in ("content-type", "content-disposition"):
                for key, value in part[header].params.items():
                    f.write("%d %s %s %s\n" % (number, header, key, value.encode("utf-8").hex()))
    for part in msg.iter_attachments():
        with open(os.path.join(out, "attachments", part.get_filename()), "wb") as f:
            f.write(part.get_payload(decode=True))


if __name__ == "__main__":
    main()
