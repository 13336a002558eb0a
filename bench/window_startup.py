#!/usr/bin/env python3
"""Start-up and memory of the desktop program's window, measured under Xvfb.

For each run: WebKitWebDriver starts korvane-stock-assistant in automation mode; the time from
the session request (which launches the program) to the page's DOMContentLoaded is read from
the page's own clock; once the page has loaded, the resident memory of the program and of its
web processes is read from /proc. Prints the medians and the executable's size.

Usage: bench/window_startup.py <build-dir> [runs]"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "desktop", "e2e"))
from webdriver import Driver, Xvfb  # noqa: E402


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def children(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def program_tree(driver_pid, program):
    """The program started by the driver and every process below it."""
    tree = []
    for pid in children(driver_pid):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if os.path.realpath(exe) == os.path.realpath(program):
            stack = [pid]
            while stack:
                p = stack.pop()
                tree.append(p)
                stack.extend(children(p))
    return tree


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    program = os.path.join(build, "desktop", "korvane-stock-assistant")
    xvfb = Xvfb()
    startups, memories, pss, parts = [], [], [], {}
    try:
        for _ in range(runs):
            home = tempfile.mkdtemp(prefix="korvane-bench-")
            env = dict(os.environ, DISPLAY=xvfb.display, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                       XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                       NO_AT_BRIDGE="1")
            if os.geteuid() == 0:
                env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
            driver = Driver(env)
            try:
                launched_ms = time.time() * 1000
                s = driver.session(program, ["--automation"])
                s.wait_for("return document.readyState === 'complete'")
                dcl_ms = s.execute("const n = performance.getEntriesByType('navigation')[0];"
                                   "return performance.timeOrigin + n.domContentLoadedEventEnd;")
                startups.append(dcl_ms - launched_ms)
                time.sleep(0.5)  # let the first paint settle before reading memory
                tree = program_tree(driver.proc.pid, program)
                memories.append(sum(rss_kib(p) for p in tree))
                pss.append(sum(pss_kib(p) for p in tree))
                for p in tree:
                    parts.setdefault(name(p), []).append(rss_kib(p))
                s.close()
            finally:
                driver.stop()
                shutil.rmtree(home, ignore_errors=True)
    finally:
        xvfb.stop()

    size = os.path.getsize(program)
    stripped = tempfile.mktemp()
    subprocess.run(["strip", "-o", stripped, program], check=True)
    stripped_size = os.path.getsize(stripped)
    os.remove(stripped)
    print(f"runs: {runs}")
    print(f"start-up to DOMContentLoaded: median {statistics.median(startups):.0f} ms "
          f"(min {min(startups):.0f}, max {max(startups):.0f})")
    print(f"resident memory, program + web processes: median {statistics.median(memories) / 1024:.1f} MiB "
          f"(min {min(memories) / 1024:.1f}, max {max(memories) / 1024:.1f})")
    print(f"proportional set size (shared pages split): median {statistics.median(pss) / 1024:.1f} MiB")
    for proc, values in sorted(parts.items()):
        print(f"  {proc}: median RSS {statistics.median(values) / 1024:.1f} MiB")
    print(f"executable: {size} bytes as built, {stripped_size} bytes stripped")


if __name__ == "__main__":
    main()
