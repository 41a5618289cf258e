#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Linux side of the Windows transport test: echoes every byte back, over TCP on 127.0.0.1
and over a pty that wine maps to a COM port. Prints "tcp <port>" and "pty <path>", then serves
until killed. A TCP peer that sends b"BYE" gets b"bye" and the connection is closed."""
import os
import pty
import select
import socket
import sys
import threading
import tty


def serve_tcp_client(conn):
    with conn:
        while True:
            data = conn.recv(65536)
            if not data:
                return
            if b"BYE" in data:
                conn.sendall(b"bye")
                return
            conn.sendall(data)


def serve_tcp(listener):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_tcp_client, args=(conn,), daemon=True).start()


def serve_pty(master):
    while True:
        select.select([master], [], [])
        try:
            data = os.read(master, 65536)
        except OSError:  # no one has the slave open: EIO until the next open
            select.select([], [], [], 0.05)
            continue
        while data:
            data = data[os.write(master, data):]


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    master, slave = pty.openpty()
    tty.setraw(slave)  # no echo or line editing by the pty itself
    # Keeping the slave open here keeps the pty from hanging up between openers.
    print("tcp", listener.getsockname()[1])
    print("pty", os.ttyname(slave))
    sys.stdout.flush()
    threading.Thread(target=serve_tcp, args=(listener,), daemon=True).start()
    serve_pty(master)


if __name__ == "__main__":
    main()
