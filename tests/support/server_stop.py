"""Stopping a server a test started, with what is needed to tell why when
it does not stop: its log and where each of its threads is."""

import pathlib
import shutil
import signal
import subprocess


def threads(pid):
    """Each thread of `pid`: its name, state and kernel wait (from /proc), then
    every thread's backtrace when gdb is there to attach."""
    lines = []
    for task in sorted(pathlib.Path("/proc/%d/task" % pid).glob("*"), key=lambda p: int(p.name)):
        try:
            name = (task / "comm").read_text().strip()
            state = (task / "stat").read_text().rsplit(")", 1)[1].split()[0]
            wchan = (task / "wchan").read_text().strip()
            try:
                kernel = (task / "stack").read_text().strip().replace("\n", " | ")
            except OSError:
                kernel = "?"
            lines.append("thread %s %s: %s in %s (%s)" % (task.name, name, state, wchan, kernel))
        except OSError:
            continue  # ended meanwhile
    if shutil.which("gdb"):
        try:
            run = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off",
                                  "-ex", "thread apply all bt"], capture_output=True, text=True, timeout=120)
            lines.append(run.stdout)
        except subprocess.TimeoutExpired:
            lines.append("gdb did not finish within 120 s")
    return "\n".join(lines)


def stop(process, log, how=signal.SIGTERM, timeout=30):
    """Sends `how` and waits for the exit: its status. When the process has not
    exited after `timeout` seconds it is killed and the failure says where its
    threads were and what it had logged (`log()`), so that a hang seen once
    can be read afterwards."""
    process.send_signal(how)
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        where = threads(process.pid)
        process.kill()
        process.wait()
        raise AssertionError("the server had not exited %d s after signal %d.\nIts threads:\n%s\nIts log:\n%s"
                             % (timeout, how, where, log())) from None
