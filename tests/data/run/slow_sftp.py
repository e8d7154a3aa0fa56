#!/usr/bin/python3
"""The SFTP server of the tests' SSH server, taking what the client sends at a limited rate:
slow_sftp.py BYTES_PER_SECOND SFTP_SERVER [ARGS...]. sshd starts it as its sftp subsystem; it
starts the real SFTP server and passes the client's bytes on to it in small portions, ten a
second, so that an upload takes its time and can be stopped half-way. The server's answers go
back to the client directly."""
import os
import subprocess
import sys
import time


def main():
    rate = int(sys.argv[1])
    server = subprocess.Popen(sys.argv[2:], stdin=subprocess.PIPE, bufsize=0)
    portion = max(1, rate // 10)
    try:
        while True:
            data = os.read(0, portion)
            if not data:
                break
            server.stdin.write(data)
            time.sleep(len(data) / rate)
    except (BrokenPipeError, ConnectionResetError):
        pass
    finally:
        try:
            server.stdin.close()
        except OSError:
            pass
        server.wait()


if __name__ == "__main__":
    main()
