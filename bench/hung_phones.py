#!/usr/bin/env python3
"""probex --daemon with phones whose battery query hangs beside healthy ones.

  python3 bench/hung_phones.py <probex> <fake-tools-bin> [requests] [delay_ms]
                                                   (defaults: 10000 requests, 100 ms per tool run)

Sixteen simulated phones: eight whose `ideviceinfo -q com.apple.mobile.battery` never answers
(until the tool run limit), eight healthy ones; every tool run takes delay_ms. One `battery`
request per hung phone is sent and the run waits until all eight queries hang. Then:
1. a refreshing `list`: time until its reply (the scan's own deadline is 10 s);
2. a `battery` for each healthy phone, one after the other: time until its reply, against the span
   of that phone's own tool runs for the request (first start to last end, from the fake tools'
   timing log), medians of the eight;
3. <requests> more `battery` requests spread over the hung phones, then a `ping`: when the ping is
   answered, and the daemon's threads and child processes 3 s later.
The daemon then gets SIGTERM (its hung tools are not waited for).
"""
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from hostile_tools import children_of, threads_of

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BATTERY_DOMAIN = 'com.apple.mobile.battery'


class Daemon:
    def __init__(self, probex, env, work):
        self.p = subprocess.Popen([probex, '--daemon'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env, cwd=work)
        self.buf = b''
        self.seen = {}  # reply id -> when it was read

    def send(self, request):
        self.p.stdin.write(json.dumps(request).encode() + b'\n')
        self.p.stdin.flush()

    def reply(self, want, timeout):
        """The moment (monotonic) the reply with id `want` was read; None past `timeout`."""
        until = time.monotonic() + timeout
        fd = self.p.stdout.fileno()
        while want not in self.seen:
            left = until - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            chunk = os.read(fd, 65536)
            if not chunk:
                return None
            self.buf += chunk
            now = time.monotonic()
            while b'\n' in self.buf:
                line, self.buf = self.buf.split(b'\n', 1)
                self.seen.setdefault(json.loads(line).get('id'), now)
        return self.seen[want]


def tool_span(times_path, udid, since_ms):
    """First start to last end (ms) of the phone's tool runs that started after since_ms."""
    starts, ends = [], []
    with open(times_path) as f:
        for line in f:
            start, end, rest = line.split(' ', 2)
            if f' {udid}' in f' {rest}' and int(start) >= since_ms:
                starts.append(int(start))
                ends.append(int(end))
    return max(ends) - min(starts) if starts else 0


def main():
    probex, tools = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    requests = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    delay = sys.argv[4] if len(sys.argv) > 4 else '100'
    with tempfile.TemporaryDirectory() as work:
        devices = os.path.join(work, 'devices')
        hung = [f'hung-bench-{i}' for i in range(8)]
        healthy = [f'ok-bench-{i}' for i in range(8)]
        for udid in hung + healthy:
            shutil.copytree(os.path.join(ROOT, 'tests/fixtures/fake_idevice/data/devices/iphone7'),
                            os.path.join(devices, udid))
        for udid in hung:
            open(os.path.join(devices, udid, f'ideviceinfo-q-{BATTERY_DOMAIN}.hang'), 'w').close()
        log, times = os.path.join(work, 'runs.log'), os.path.join(work, 'times.log')
        env = dict(os.environ, PATH=tools + ':/usr/bin:/bin', HOME=work, FAKE_IDEVICE_DIR=devices,
                   FAKE_IDEVICE_LOG=log, FAKE_IDEVICE_TIMES=times, FAKE_IDEVICE_DELAY_MS=delay,
                   PROBEX_TOOL_ENV='FAKE_IDEVICE_*')
        env.pop('PROBEX_TOKEN', None)
        d = Daemon(probex, env, work)
        for i, udid in enumerate(hung):
            d.send({'id': f'h{i}', 'cmd': 'battery', 'udid': udid})
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with open(log) if os.path.exists(log) else open(os.devnull) as f:
                text = f.read()
            if all(f'-u {u} -q {BATTERY_DOMAIN}' in text for u in hung):
                break
            time.sleep(0.05)
        print(f'8 hung battery queries running; tool run delay {delay} ms')

        # The list and the first healthy phone's battery together, then the other healthy phones.
        since = int(time.time() * 1000)
        d.send({'id': 'L', 'cmd': 'list', 'params': {'refresh': True}})
        d.send({'id': 'b0', 'cmd': 'battery', 'udid': healthy[0]})
        start = time.monotonic()
        answered = {w: d.reply(w, 300) for w in ('L', 'b0')}
        answered = {w: t - start for w, t in answered.items() if t is not None}
        for want, what in (('L', 'refreshing list'), ('b0', f'battery of {healthy[0]} (sent with it)')):
            took = answered.get(want)
            print(f'{what} answered after: {"none within 300 s" if took is None else f"{took * 1000:.0f} ms"}')
        if 'b0' in answered:
            print(f'  that phone\'s own tool runs: {tool_span(times, healthy[0], since)} ms')

        latencies, spans = [], []
        for i, udid in enumerate(healthy[1:], 1):
            since = int(time.time() * 1000)
            d.send({'id': f'b{i}', 'cmd': 'battery', 'udid': udid})
            sent = time.monotonic()
            got = d.reply(f'b{i}', 300)
            took = None if got is None else got - sent
            if took is None:
                print(f'battery of {udid}: no reply within 300 s')
                break
            latencies.append(took * 1000)
            spans.append(tool_span(times, udid, since))
        if latencies:
            over = [a - b for a, b in zip(latencies, spans)]
            print(f'battery of the other healthy phones, one after the other: median {statistics.median(latencies):.0f} ms, '
                  f'their own tool runs median {statistics.median(spans):.0f} ms, overhead median '
                  f'{statistics.median(over):.0f} ms, max {max(over):.0f} ms (of {len(latencies)})')

        batch = ''.join(json.dumps({'id': f'x{i}', 'cmd': 'battery', 'udid': hung[i % 8]}) + '\n'
                        for i in range(requests))
        start = time.monotonic()
        d.p.stdin.write(batch.encode() + b'{"id":"p","cmd":"ping"}\n')
        d.p.stdin.flush()
        got = d.reply('p', 60)
        ping = "none within 60 s" if got is None else f"{(got - start) * 1000:.0f} ms"
        print(f'{requests} battery requests for the hung phones, then ping: answered after {ping}')
        time.sleep(3)
        print(f'  3 s later: {threads_of(d.p.pid)} threads, {children_of(d.p.pid)} child processes')
        d.p.send_signal(signal.SIGTERM)
        d.p.wait(timeout=30)


if __name__ == '__main__':
    main()
