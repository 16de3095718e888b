"""A small client of the QEMU machine protocol: keys and screendumps.

QMP is JSON lines over a socket. Replies and asynchronous events share the stream, so a command
reads until it sees its own "return" or "error"; the events it passes are of no use here.
"""

import json
import socket
import time


class QmpError(RuntimeError):
    pass


class QmpClient:
    def __init__(self, socket_path, timeout):
        self._buffer = b""
        self._socket = _connect(socket_path, timeout)
        self._socket.settimeout(timeout)
        greeting = self._read_message()
        if "QMP" not in greeting:
            raise QmpError(f"no QMP greeting: {greeting}")
        self.command("qmp_capabilities")

    def close(self):
        self._socket.close()

    def command(self, name, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self._socket.sendall(json.dumps(message).encode() + b"\n")
        while True:
            reply = self._read_message()
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise QmpError(f"{name}: {reply['error'].get('desc', reply['error'])}")

    def send_key(self, *qcodes, hold_ms=100):
        """Presses the keys together, as `send-key` names them: "f2", "esc", "ret", "ctrl"..."""
        keys = [{"type": "qcode", "data": qcode} for qcode in qcodes]
        self.command("send-key", keys=keys, **{"hold-time": hold_ms})

    def screendump(self, path):
        self.command("screendump", filename=path)

    def _read_message(self):
        while b"\n" not in self._buffer:
            chunk = self._socket.recv(65536)
            if not chunk:
                raise QmpError("QMP connection closed")
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return json.loads(line)


def _connect(socket_path, timeout):
    # QEMU creates the socket a moment after it starts; keep trying until the time-out.
    deadline = time.monotonic() + timeout
    while True:
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            connection.connect(socket_path)
            return connection
        except (FileNotFoundError, ConnectionRefusedError):
            connection.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)
