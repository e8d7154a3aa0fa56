"""Takes a received message apart with Python's own mail parser, for the tests.

usage: parse_mail.py MESSAGE.eml OUTFOLDER

Writes OUTFOLDER/subject.txt and OUTFOLDER/body.txt (decoded, UTF-8) and every attachment as
OUTFOLDER/attachments/<its file name>.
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
    for part in msg.iter_attachments():
        with open(os.path.join(out, "attachments", part.get_filename()), "wb") as f:
            f.write(part.get_payload(decode=True))


if __name__ == "__main__":
    main()
