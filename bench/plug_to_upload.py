#!/usr/bin/env python3
"""Time from plugging phones in (adding their folders) to their readings reaching the fake
platform server, through the real program, the real probe tool and the fake device tools with a
fixed time per tool run. The page's own clock splits each round into its parts: the watch poll
(plug-in to the attach event), the detection scan, the battery reading and the upload; the fake
tools' run log gives what the device tools themselves took.

Usage: bench/plug_to_upload.py [--hung] <build-dir> [rounds] [delay_ms] [phones per round ...]
Defaults: 5 rounds, 300 ms per tool run, rounds of 1 and of 8 phones. --hung keeps one phone whose
every tool hangs attached through all rounds."""
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "desktop", "e2e"))
from harness import FakePlatform, Phones, Program, Xvfb, by_text, log_in, program_env, wait_text  # noqa: E402

SKU = {"id": "1", "create_date": "2026-01-01 00:00:00", "update_date": "2026-01-01 00:00:00", "if_del": 0,
       "sku_id": "SKU-IP7-128", "sku_code": "MNH12", "color_en": "Black", "a_number": "A1660",
       "product_name": "iPhone 7", "color_cn": "黑色", "storage": "128GB"}

# The page's clock at each device event, from a listener of our own beside the page's.
RECORD = """
if (!window.__bench) {
  window.__bench = {events: []};
  window.__KORVANE__.listen('device-event', e => window.__bench.events.push(
      {type: e.payload.eventType, udid: e.payload.data.udid, at: Date.now()}));
}
window.__bench.events = [];
"""


def timed_runs(path, since):
    """Tool runs finished after byte `since`: (start_ms, end_ms, tool, args)."""
    with open(path) as f:
        f.seek(since)
        rows = []
        for line in f.read().splitlines():
            start, end, tool, *args = line.split()
            rows.append((int(start), int(end), tool, args))
    return rows


def busy_ms(runs, t0, t1):
    """Wall time in [t0, t1] during which at least one device tool was running."""
    spans = sorted((max(a, t0), min(b, t1)) for a, b, *_ in runs if b > t0 and a < t1)
    total, end = 0, t0
    for a, b in spans:
        if b > end:
            total += b - max(a, end)
            end = b
    return total


def kind(tool, args):
    return " ".join([tool] + [a for a in args if not a.startswith("0000")])


def one_round(s, platform, phones, udids, times_path):
    s.execute(RECORD)
    before = len(platform.requests("ReadPhone"))
    since = os.path.getsize(times_path)
    t0 = time.time() * 1000
    for u in udids:
        phones.plug(u)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        got = {r["form"]["udid"] for r in platform.requests("ReadPhone")[before:]}
        if got >= set(udids):
            break
        time.sleep(0.05)
    time.sleep(1.5)  # late duplicates would show here
    uploads = platform.requests("ReadPhone")[before:]
    events = s.execute("return window.__bench.events")
    runs = timed_runs(times_path, since)
    for u in udids:
        phones.unplug(u)
    arrived = max((r["at_ms"] for r in uploads), default=float("nan"))
    row = {"all": arrived - t0, "uploads": len(uploads), "unique": len({r["form"]["udid"] for r in uploads}),
           "busy": busy_ms(runs, t0, arrived), "first_tool": min((a for a, *_ in runs if a >= t0), default=t0) - t0,
           "runs": {}, "phones": []}
    for a, b, tool, args in runs:
        if a < arrived:
            row["runs"][kind(tool, args)] = row["runs"].get(kind(tool, args), 0) + 1
    for u in udids:
        event = min((e["at"] for e in events if e["type"] == "device_attached" and e["udid"] == u), default=None)
        upload = min((r["at_ms"] for r in uploads if r["form"]["udid"] == u), default=None)
        if event is None or upload is None:
            continue
        mine = [r for r in runs if u in r[3]]
        scan = min((b for a, b, tool, args in mine if tool == "ideviceinfo" and "-q" not in args and a > event),
                   default=event)
        battery = max((b for a, b, tool, args in mine if ("-q" in args or tool == "idevicediagnostics") and b < upload),
                      default=scan)
        row["phones"].append({"poll": event - t0, "scan": scan - event, "battery": battery - scan,
                              "upload": upload - battery, "total": upload - t0})
    return row


def main():
    args = sys.argv[1:]
    hung = "--hung" in args
    args = [a for a in args if a != "--hung"]
    build = os.path.abspath(args[0])
    rounds = int(args[1]) if len(args) > 1 else 5
    delay = int(args[2]) if len(args) > 2 else 300
    sizes = [int(a) for a in args[3:]] or [1, 8]
    program = os.path.join(build, "desktop", "korvane-stock-assistant")
    root = tempfile.mkdtemp(prefix="korvane-plug-bench-")
    home = os.path.join(root, "home")
    os.makedirs(home)
    phones = Phones(os.path.join(HERE, "..", "tests", "fixtures", "fake_idevice", "data", "devices"), root)
    times_path = os.path.join(root, "tools.times")
    open(times_path, "w").close()
    platform = FakePlatform(os.path.join(build, "tests", "fixtures", "fake_platform", "fake_platform_server"),
                            state={"skus": [SKU]}, extra_args=["--expire-time", "86400"])
    display = Xvfb()
    env = program_env(home, display.display, platform.base_url)
    env.update(FAKE_IDEVICE_DIR=phones.dir, FAKE_IDEVICE_TIMES=times_path, FAKE_IDEVICE_DELAY_MS=str(delay),
               PROBEX_TOOL_ENV="FAKE_IDEVICE_*",
               PATH=os.path.join(build, "tests", "fixtures", "fake_idevice", "bin") + os.pathsep + env["PATH"])
    work = os.path.join(root, "work")
    os.makedirs(work)
    os.chdir(work)
    app = None
    try:
        app = Program(program, env, os.path.join(root, "program.log"))
        s = app.session
        log_in(s)
        s.wait_for("return document.querySelector('.landing-page')", 30)
        # A first phone takes the page to the main page, where a clerk spends the day.
        print("logged in", file=sys.stderr)
        phones.plug("00008030-BENCH-WARMUP")
        wait_text(s, "设备已连接!", 60)
        s.click(by_text(s, "我知道了", "button"))
        phones.unplug("00008030-BENCH-WARMUP")
        time.sleep(3)
        if hung:
            phones.plug("00008030-BENCH-HUNG", hang=("ideviceinfo", "idevicediagnostics"))
            time.sleep(12)  # its first readings are under way (and hang) before the rounds start
        results = {}
        for n in sizes:
            rows = []
            for r in range(rounds):
                udids = [f"00008030-BENCH-{n}-{r}-{i}" for i in range(n)]
                row = one_round(s, platform, phones, udids, times_path)
                print(f"round {r} of {n}: {row['all']:.0f} ms, {row['uploads']} uploads", file=sys.stderr)
                rows.append(row)
                time.sleep(3)  # the detach events settle before the next round
            results[n] = rows
        med = lambda xs: statistics.median(xs) if xs else float("nan")  # noqa: E731
        print(f"delay per tool run: {delay} ms; {rounds} rounds; medians in ms"
              + ("; one all-hang phone attached" if hung else ""))
        for n, rows in results.items():
            total, busy = med([r["all"] for r in rows]), med([r["busy"] for r in rows])
            print(f"\n{n} phone(s) at once: uploads per round {[r['uploads'] for r in rows]},"
                  f" distinct phones {[r['unique'] for r in rows]}")
            print(f"  plug-in to last upload        {total:7.0f}")
            print(f"  device tools running (union)  {busy:7.0f}")
            print(f"  wait for the first poll tick  {med([r['first_tool'] for r in rows]):7.0f}")
            print(f"  beyond the tools' own time    {total - busy:7.0f}")
            if n == 1:  # with several phones one detection lists them all: per-phone parts mean little
                print("  parts: " + ", ".join(
                    f"{k} {med([p[k] for r in rows for p in r['phones']]):.0f}"
                    for k in ["poll", "scan", "battery", "upload", "total"]))
            print("  tool runs per round: " + "; ".join(
                f"{k} {med([r['runs'].get(k, 0) for r in rows]):.0f}" for k in sorted({k for r in rows for k in r["runs"]})))
    finally:
        if app:
            app.stop()
        display.stop()
        platform.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
