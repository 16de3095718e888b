"""One run of OVMF under QEMU: start, watch the serial screen, send keys, read the verdict.

Every run is bounded: each wait has a time-out, and the machine is killed when the run ends, also
when a test fails or raises in the middle. Use it as a context manager.

The verdict comes from QEMU's exit code: a shutdown through ResetSystem exits with 0; a write of
value V to the isa-debug-exit port 0xF4 exits with (V << 1) | 1.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

from qmp_client import QmpClient, QmpError
from vt100_screen import Vt100Screen

OVMF_DIRECTORY = "/usr/share/OVMF"
OVMF_CODE = os.path.join(OVMF_DIRECTORY, "OVMF_CODE_4M.fd")
OVMF_VARIABLES_TEMPLATE = os.path.join(OVMF_DIRECTORY, "OVMF_VARS_4M.fd")
DEBUG_EXIT_PORT = 0xF4
DEFAULT_RUN_SECONDS = 120
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Should the harness itself be killed (a test runner's time-out), the kernel ends QEMU too.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def qemu_command_line(disks, variable_store_path, serial, display=True):
    """The machine every run uses: q35 under TCG, OVMF's code and a private variable store as
    flash, the debug-exit port, and the disks on the AHCI ports in the order given. Without
    `display` the serial line is the only console, and the boot-time messages show on it."""
    line = ["qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-m", "256"]
    line += ["-nodefaults", "-display", "none", "-vga", "std" if display else "none"]
    line += ["-serial", serial]
    line += ["-device", f"isa-debug-exit,iobase={DEBUG_EXIT_PORT:#x},iosize=0x04"]
    line += ["-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={OVMF_CODE}"]
    line += ["-drive", f"if=pflash,format=raw,unit=1,file={variable_store_path}"]
    for disk in disks:
        line += ["-drive", f"format=raw,media=disk,file={disk}"]
    return line


class MachineTimeout(AssertionError):
    pass


def debug_exit_value(exit_code):
    """The value written to the debug-exit port, or None for an exit that did not come from it."""
    if exit_code is None or exit_code <= 0 or exit_code & 1 == 0:
        return None
    return exit_code >> 1


class VariableStore:
    """A private copy of OVMF's variable store, so runs never share or alter the template.

    Keep one across two machines to see what the first run left in the store after a reset;
    with `keep`, an existing store in `directory` stays as it is, as a machine's flash would."""

    def __init__(self, directory, keep=False):
        self.path = os.path.join(directory, "OVMF_VARS.fd")
        if not (keep and os.path.exists(self.path)):
            shutil.copyfile(OVMF_VARIABLES_TEMPLATE, self.path)


class QemuMachine:
    def __init__(
        self,
        disks,
        run_seconds=DEFAULT_RUN_SECONDS,
        variable_store=None,
        work=None,
        display=True,
        reboot=False,
    ):
        """With `reboot`, a reset restarts the machine in the same run instead of ending it."""
        self.disks = list(disks)
        self.display = display
        self.reboot = reboot
        self.run_seconds = run_seconds
        self._own_work = work is None
        self.work = work or tempfile.mkdtemp(prefix="qemu-run-")
        self.variable_store = variable_store or VariableStore(self.work)
        self.screen = Vt100Screen()
        self.started_at = None
        self.process = None
        self.qmp = None
        self._changed = threading.Condition()
        self._reader = None
        self._error_log = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exception):
        self.stop()
        return False

    def command_line(self):
        qmp_socket = os.path.join(self.work, "qmp.socket")
        line = qemu_command_line(self.disks, self.variable_store.path, "stdio", self.display)
        line += ["-qmp", f"unix:{qmp_socket},server=on,wait=off"]
        return line if self.reboot else line + ["-no-reboot"]

    def start(self):
        # QEMU's complaints go to a file: a pipe nobody reads could stall the machine.
        self._error_log = open(os.path.join(self.work, "qemu.stderr"), "wb")
        self.started_at = time.monotonic()
        self.process = subprocess.Popen(
            self.command_line(),
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=self._error_log,
            preexec_fn=_die_with_parent,
        )
        self._reader = threading.Thread(target=self._read_serial, daemon=True)
        self._reader.start()
        try:
            self.qmp = QmpClient(os.path.join(self.work, "qmp.socket"), timeout=30)
        except Exception:
            self.stop()
            raise

    def stop(self):
        if self.qmp is not None:
            self.qmp.close()
            self.qmp = None
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
        if self.process is not None:
            self.process.wait(timeout=30)
            self.process.stdin.close()
        if self._reader is not None:
            self._reader.join(timeout=10)
            self.process.stdout.close()
        if self._error_log is not None:
            self._error_log.close()
        if self._own_work:
            shutil.rmtree(self.work, ignore_errors=True)

    def seconds_left(self):
        return self.run_seconds - (time.monotonic() - self.started_at)

    def wait_for_text(self, text, timeout=60):
        """Waits until the terminal has drawn `text`, whatever colours it used, even if the
        screen has moved on since; gives the seconds since QEMU started."""
        self._wait_until(lambda: text in self.screen.transcript(), timeout, f"text {text!r}")
        return time.monotonic() - self.started_at

    def wait_for_count(self, text, count, timeout=60):
        """Waits until the terminal has drawn `text` `count` times in all, as a machine that
        reboots draws the same line once a boot; gives the seconds since QEMU started."""
        what = f"text {text!r} {count} times"
        self._wait_until(lambda: self.screen.transcript().count(text) >= count, timeout, what)
        return time.monotonic() - self.started_at

    def wait_for_screen(self, text, timeout=60):
        """Waits until `text` shows on the rebuilt screen, wherever it was drawn."""
        self._wait_until(lambda: self.screen.find(text) is not None, timeout, f"screen {text!r}")

    def screen_attributes(self, text):
        """The attributes of the cells where `text` shows on the rebuilt screen, or None."""
        with self._changed:
            return self._attributes_of(text)

    def wait_for_redraw(self, text, before, timeout=60):
        """Waits until `text` shows on the rebuilt screen in other attributes than `before` (what
        screen_attributes gave), as a line does when a selection moves onto it."""
        what = f"screen {text!r} redrawn"
        self._wait_until(lambda: self._attributes_of(text) not in (None, before), timeout, what)

    def wait_for_exit(self, timeout=60):
        """The QEMU exit code once the machine has stopped by itself."""
        self._wait_until(lambda: self.process.poll() is not None, timeout, "the machine to stop")
        return self.process.returncode

    def quit(self):
        """Stops the machine now. Its variable store keeps what the firmware wrote to it."""
        try:
            self.qmp.command("quit")
        except (QmpError, OSError):
            pass  # QEMU may close the connection before it answers
        return self.wait_for_exit(timeout=30)

    def send_key(self, *qcodes):
        self.qmp.send_key(*qcodes)

    def type_serial(self, data):
        """Text and arrows through the serial line; a lone Escape arrives only after about 2 s."""
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def screendump(self, path):
        self.qmp.screendump(path)

    def serial_text(self):
        """What the terminal drew, without its control sequences."""
        return self.screen.transcript()

    def _wait_until(self, condition, timeout, what):
        deadline = time.monotonic() + min(timeout, max(self.seconds_left(), 0))
        with self._changed:
            while not condition():
                if self.process.poll() is not None and not condition():
                    self._changed.wait(0.2)  # the reader may still drain the last output
                    if condition():
                        return
                    raise MachineTimeout(f"machine stopped before {what}:\n{self._last_lines()}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise MachineTimeout(f"no {what} in time:\n{self._last_lines()}")
                self._changed.wait(min(left, 0.5))

    def _attributes_of(self, text):
        at = self.screen.find(text)
        if at is None:
            return None
        row, column = at
        return tuple(self.screen.attribute_at(row, column + i) for i in range(len(text)))

    def _last_lines(self, count=60):
        return "\n".join(self.screen.transcript().splitlines()[-count:])

    def _read_serial(self):
        stream = self.process.stdout
        while chunk := stream.read1(65536):
            with self._changed:
                self.screen.feed(chunk)
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()
