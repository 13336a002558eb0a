#!/usr/bin/env python3
"""Start-up and memory of the desktop program's window against the floor, measured under Xvfb.

Three cases, each run once in every round, in an order shuffled per round, so that all see the
same machine load and none always follows the same one:
- floor, one line: bench/floor (a bare GTK + WebKitGTK window, engine defaults, 1400x900) showing
  a one-line page;
- floor, our page: the same window showing the program's built page, served the same way;
- program: korvane-stock-assistant.

Every run starts through WebKitWebDriver (automation mode) with a fresh temporary HOME, once the
processes of the run before have exited. Times are
from the session request, which launches the program, to: the window's map on the X server
(window mapped), the page's DOMContentLoaded and its first contentful paint (both from the
page's own clock). Once the page has loaded and painted, 0.5 s later, the resident (RSS) and
proportional (PSS) memory of the program and every process below it is read from /proc.

More programs can be measured in the same rounds, e.g. an earlier build or the program with
another environment: LABEL=PATH[,VAR=VALUE...] after the rounds.

Usage: bench/window_startup.py <build-dir> [rounds] [LABEL=PATH[,VAR=VALUE...]...]"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "desktop", "e2e"))
from webdriver import Driver, Xvfb  # noqa: E402

ONE_LINE_PAGE = "<!doctype html><html lang=\"zh-CN\"><meta charset=\"UTF-8\"><title>floor</title><p>Korvane入库助手</p>\n"
FCP = ("const p = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint');"
       "return p ? performance.timeOrigin + p.startTime : null;")
DCL = ("const n = performance.getEntriesByType('navigation')[0];"
       "return n && n.domContentLoadedEventEnd > 0 ? performance.timeOrigin + n.domContentLoadedEventEnd : null;")


def proc_kib(pid, path, key):
    try:
        with open(f"/proc/{pid}/{path}") as f:
            for line in f:
                if line.startswith(key):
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


def alive(pid):
    """Running, not exited (a zombie has exited: its memory is free)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def children(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def program_tree(driver_pid, binary):
    """The program started by the driver and every process below it."""
    tree = []
    for pid in children(driver_pid):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if os.path.realpath(exe) == os.path.realpath(binary):
            stack = [pid]
            while stack:
                p = stack.pop()
                tree.append(p)
                stack.extend(children(p))
    return tree


class MapWatch:
    """bench's map_watch on the display: the times at which top-level windows were mapped."""

    def __init__(self, binary, display):
        self.proc = subprocess.Popen([binary], env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE,
                                     text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("map_watch did not start")
        self.maps = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            ms, width, height = line.split()
            with self.lock:
                self.maps.append((float(ms), int(width), int(height)))

    def first_after(self, since_ms, timeout=10):
        """The first map of a window of at least 1000 px width after `since_ms`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                for ms, width, _ in self.maps:
                    if ms >= since_ms and width >= 1000:
                        return ms
            time.sleep(0.01)
        return None

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def run_once(binary, args, extra_env, display, watch):
    home = tempfile.mkdtemp(prefix="korvane-bench-")
    env = dict(os.environ, **extra_env, DISPLAY=display, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               NO_AT_BRIDGE="1")
    env.pop("PROBEX_PATH", None)
    if os.geteuid() == 0:
        env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    driver = Driver(env)
    tree = []
    try:
        launched_ms = time.time() * 1000
        s = driver.session(binary, args)
        s.wait_for("return document.readyState === 'complete'")
        dcl = s.wait_for(DCL)
        fcp = s.wait_for(FCP, 10)
        mapped = watch.first_after(launched_ms)
        time.sleep(0.5)  # let painting settle before reading memory
        tree = program_tree(driver.proc.pid, binary)
        rss = {}
        pss = {}
        for p in tree:
            n = "program" if p == tree[0] else name(p)
            rss[n] = rss.get(n, 0) + proc_kib(p, "status", "VmRSS:")
            pss[n] = pss.get(n, 0) + proc_kib(p, "smaps_rollup", "Pss:")
        s.close()
        return {"window mapped": mapped - launched_ms, "DOMContentLoaded": dcl - launched_ms,
                "first contentful paint": fcp - launched_ms,
                "RSS sum": sum(rss.values()) / 1024, "PSS sum": sum(pss.values()) / 1024,
                **{f"RSS {n}": v / 1024 for n, v in rss.items()}, **{f"PSS {n}": v / 1024 for n, v in pss.items()}}
    finally:
        driver.stop()
        # The next run starts only once this one's processes are gone: a large web process still
        # tearing down would slow whichever case comes next.
        deadline = time.monotonic() + 10
        while any(alive(p) for p in tree) and time.monotonic() < deadline:
            time.sleep(0.02)
        shutil.rmtree(home, ignore_errors=True)


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    program = os.path.join(build, "desktop", "korvane-stock-assistant")
    floor = os.path.join(build, "bench", "floor")
    line_dir = tempfile.mkdtemp(prefix="korvane-floor-line-")
    with open(os.path.join(line_dir, "index.html"), "w") as f:
        f.write(ONE_LINE_PAGE)
    cases = [("floor, one line", floor, [line_dir, "--automation"], {}),
             ("floor, our page", floor, [os.path.join(build, "desktop", "dist"), "--automation"], {}),
             ("program", program, ["--automation"], {})]
    for spec in sys.argv[3:]:
        label, rest = spec.split("=", 1)
        path, *settings = rest.split(",")
        cases.append((label, path, ["--automation"], dict(item.split("=", 1) for item in settings)))
    results = {case[0]: [] for case in cases}
    xvfb = Xvfb()
    watch = MapWatch(os.path.join(build, "bench", "map_watch"), xvfb.display)
    try:
        for r in range(rounds):
            # Each round runs the cases in another order, so no case always runs first or always
            # follows the same one.
            order = cases[:]
            random.Random(r).shuffle(order)
            for label, binary, args, extra_env in order:
                results[label].append(run_once(binary, args, extra_env, xvfb.display, watch))
    finally:
        watch.stop()
        xvfb.stop()
        shutil.rmtree(line_dir, ignore_errors=True)

    def med(label, key):
        values = [run[key] for run in results[label] if key in run]
        return statistics.median(values) if values else None

    keys = ["window mapped", "DOMContentLoaded", "first contentful paint", "RSS sum", "PSS sum"]
    per_process = sorted({k for runs in results.values() for run in runs for k in run} - set(keys))
    base = cases[0][0]
    print(f"rounds: {rounds} (medians; ratio to '{base}' of the same run)")
    print(f"{'figure':32}" + "".join(f"{case[0]:>24}" for case in cases))
    for key in keys + per_process:
        unit = "ms" if key in keys[:3] else "MiB"
        cells = []
        for label, *_ in cases:
            v = med(label, key)
            b = med(base, key)
            if v is None:
                cells.append(f"{'-':>24}")
            elif key in keys and b:
                cells.append(f"{v:>10.1f} {unit:3} {v / b:>6.2f}x   ")
            else:
                cells.append(f"{v:>10.1f} {unit:3}{'':12}")
        print(f"{key + ' (' + unit + ')':32}" + "".join(cells))

    size = os.path.getsize(program)
    stripped = tempfile.mktemp()
    subprocess.run(["strip", "-o", stripped, program], check=True)
    print(f"executable: {size} bytes as built, {os.path.getsize(stripped)} bytes stripped")
    os.remove(stripped)


if __name__ == "__main__":
    main()
