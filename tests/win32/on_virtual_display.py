"""Runs a command on a virtual X display of its own and exits with the command's status:
    on_virtual_display.py COMMAND [ARG...]

Xvfb picks a free display itself and reports its number through a pipe once it accepts
connections (-displayfd), so no lock files, no xauth and no guessed display number are needed.
Xvfb and the command are stopped by process id however this ends: the command's exit, a signal,
an error; and the kernel ends both should this process be killed outright."""

import ctypes
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

# Generous: on a loaded two-core machine Xvfb can take many seconds to come up.
WAIT_SECONDS = float(os.environ.get("ORVI_XSESSION_WAIT", "60"))
_PR_SET_PDEATHSIG = 1


def _end_with_parent():
    parent = os.getpid()

    def arrange():
        if ctypes.CDLL(None).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM) != 0:
            os._exit(127)
        if os.getppid() != parent:  # this process ended before the request took hold
            os._exit(127)
    return arrange


def start_xvfb(log):
    """Starts Xvfb, its messages going to the file log, and returns it with the display's name."""
    read_end, write_end = os.pipe()
    try:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            pass_fds=(write_end,), preexec_fn=_end_with_parent())
    finally:
        # Only Xvfb holds the writing end now, so its exit shows as the end of the pipe.
        os.close(write_end)
    try:
        deadline = time.monotonic() + WAIT_SECONDS
        reply = b""
        while not reply.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                raise RuntimeError("Xvfb did not come up")
            chunk = os.read(read_end, 64)
            if not chunk:
                raise RuntimeError(f"Xvfb ended with {xvfb.wait()} before it came up")
            reply += chunk
        if not reply.strip().isdigit():
            raise RuntimeError(f"Xvfb reported the display {reply!r}")
    except BaseException:
        stop(xvfb)
        log.seek(0)
        sys.stderr.write(log.read().decode(errors="replace"))
        raise
    finally:
        os.close(read_end)
    return xvfb, f":{reply.strip().decode()}"


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def _raise_exit(signum, _frame):
    raise SystemExit(128 + signum)


def main(command):
    if not command:
        print(__doc__, file=sys.stderr)
        return 2
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, _raise_exit)
    with tempfile.TemporaryFile() as log:
        return run_on(command, *start_xvfb(log))


def run_on(command, xvfb, display):
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        program = subprocess.Popen(command, env=env, preexec_fn=_end_with_parent())
        try:
            return program.wait()
        finally:
            stop(program)
    finally:
        stop(xvfb)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
