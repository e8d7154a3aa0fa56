"""A mail server on loopback for the tests: every message received is written to a folder.

usage: smtp_sink.py FOLDER [--port N] [--forever] [--user NAME --password SECRET | --refuse-login]
                    [--tempfail N | --permfail]

Prints the port it listens on (a free one unless --port is given) as the first line of its
output and serves until its standard input is closed, or with --forever until it is terminated. With --user/--password it accepts only that login; with --refuse-login every
login is refused. With --tempfail N the first N recipients are refused for now (451), later
ones taken; with --permfail every recipient is refused for good (550).
"""
import argparse
import logging
import os
import signal
import socket
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Sink:
    def __init__(self, folder, tempfail=0, permfail=False):
        self.folder = folder
        self.count = 0
        self.tempfail = tempfail
        self.permfail = permfail

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.permfail:
            return "550 5.1.1 Mailbox unavailable"
        if self.tempfail > 0:
            self.tempfail -= 1
            return "451 4.3.0 Try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "mail%03d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w") as f:
            f.write("from=%s\n" % envelope.mail_from)
            for rcpt in envelope.rcpt_tos:
                f.write("to=%s\n" % rcpt)
            f.write("login=%s\n" % ("yes" if session.authenticated else "no"))
        return "250 OK"


class Authenticator:
    def __init__(self, user, password, refuse):
        self.user = user
        self.password = password
        self.refuse = refuse

    def __call__(self, server, session, envelope, mechanism, auth_data):
        if self.refuse or not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        ok = (auth_data.login.decode() == self.user and
              auth_data.password.decode() == self.password)
        return AuthResult(success=ok, handled=False)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--refuse-login", action="store_true")
    parser.add_argument("--port", type=int)
    parser.add_argument("--forever", action="store_true")
    parser.add_argument("--tempfail", type=int, default=0)
    parser.add_argument("--permfail", action="store_true")
    args = parser.parse_args()

    kwargs = {}
    if args.user is not None or args.refuse_login:
        kwargs = dict(authenticator=Authenticator(args.user, args.password, args.refuse_login),
                      auth_required=True, auth_require_tls=False)
    port = args.port or free_port()
    controller = Controller(Sink(args.folder, args.tempfail, args.permfail), hostname="127.0.0.1", port=port, **kwargs)
    controller.start()
    print(port, flush=True)
    try:
        if args.forever:
            signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
            while True:
                signal.pause()
        else:
            sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
