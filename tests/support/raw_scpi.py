"""A client of a board server's raw socket, as the Python tests use it
beside the other doors: one line a message, answers read line by line or
as one definite-length block."""

import socket


class Raw:
    def __init__(self, port, timeout=10, host="127.0.0.1"):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.file = self.sock.makefile("rb")

    def send(self, message):
        self.sock.sendall(message.encode() + b"\n")

    def query(self, message):
        self.send(message)
        return self.file.readline().decode().rstrip("\n")

    def block(self, message):
        """The text of the definite-length block a query answers (#NLLL...),
        its newline after it checked."""
        self.send(message)
        head = self.file.read(2)
        assert head[:1] == b"#", head
        length = int(self.file.read(int(head[1:2])))
        data = self.file.read(length)
        assert self.file.read(1) == b"\n"
        return data.decode()

    def close(self):
        self.file.close()
        self.sock.close()
