#!/usr/bin/env python3
"""probex --daemon meeting a shop's bad luck: phones whose every tool hangs, and a quit behind them.

  python3 bench/bad_luck.py <probex> <fake-tools-bin> [part]     (part: attach, refresh, quit; default all)

1. attach: watch mode with one phone whose tools all hang (`ideviceinfo.hang`); three healthy phones
   are plugged in one after the other, 4 s apart, starting 12 s after the daemon: the time from each
   plug-in to its "device_attached" (goal: at most 3 s).
2. refresh: 20 all-hang phones and 2 healthy ones; two refreshing `list` requests one after the other:
   time until each reply and its count (goal: both healthy phones within 12 s).
3. quit: a phone whose battery query hangs; three `battery` requests for it with different tokens
   (so they do not join), then `quit`: time until each reply and until the daemon exits (goal: at
   most one tool limit).
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEMPLATE = os.path.join(ROOT, 'tests/fixtures/fake_idevice/data/devices/iphone7')


class Daemon:
    def __init__(self, probex, env, work, flags=()):
        self.p = subprocess.Popen([probex, '--daemon', *flags], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env, cwd=work)
        self.buf = b''
        self.lines = []  # (when, parsed line)

    def send(self, request):
        self.p.stdin.write(json.dumps(request).encode() + b'\n')
        self.p.stdin.flush()

    def wait_for(self, match, timeout):
        """The moment (monotonic) of the first line for which match(line) holds; None past timeout."""
        for when, line in self.lines:
            if match(line):
                return when, line
        until = time.monotonic() + timeout
        fd = self.p.stdout.fileno()
        while True:
            left = until - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None, None
            chunk = os.read(fd, 65536)
            if not chunk:
                return None, None
            self.buf += chunk
            now = time.monotonic()
            found = None
            while b'\n' in self.buf:
                raw, self.buf = self.buf.split(b'\n', 1)
                line = json.loads(raw)
                self.lines.append((now, line))
                if found is None and match(line):
                    found = now, line
            if found:
                return found

    def stop(self):
        if self.p.poll() is None:
            self.p.terminate()
        self.p.wait()


def station(work, hung, healthy, hang_file):
    devices = os.path.join(work, 'devices')
    os.makedirs(devices, exist_ok=True)
    for udid in hung + healthy:
        shutil.copytree(TEMPLATE, os.path.join(devices, udid))
    for udid in hung:
        open(os.path.join(devices, udid, hang_file), 'w').close()
    return devices


def environment(tools, work, devices):
    env = dict(os.environ, PATH=tools + ':/usr/bin:/bin', HOME=work, FAKE_IDEVICE_DIR=devices,
               PROBEX_TOOL_ENV='FAKE_IDEVICE_*')
    env.pop('PROBEX_TOKEN', None)
    return env


def attach(probex, tools):
    with tempfile.TemporaryDirectory() as work:
        devices = station(work, ['hung-all'], [], 'ideviceinfo.hang')
        d = Daemon(probex, environment(tools, work, devices), work, ['--watch'])
        try:
            time.sleep(12)  # the hung phone's first reading has outlived its scan
            for i in range(3):
                udid = f'ok-plugged-{i}'
                plugged = time.monotonic()
                shutil.copytree(TEMPLATE, os.path.join(devices, udid))
                when, _ = d.wait_for(lambda l, u=udid: l.get('event') == 'device_attached'
                                     and l['data']['udid'] == u, 60)
                took = 'none within 60 s' if when is None else f'{(when - plugged) * 1000:.0f} ms'
                print(f'attach: plug-in of {udid} to its device_attached: {took}')
                time.sleep(4)
        finally:
            d.stop()


def refresh(probex, tools):
    with tempfile.TemporaryDirectory() as work:
        hung = [f'hung-all-{i}' for i in range(20)]
        devices = station(work, hung, ['ok-1', 'ok-2'], 'ideviceinfo.hang')
        d = Daemon(probex, environment(tools, work, devices), work)
        try:
            for n in (1, 2):
                start = time.monotonic()
                d.send({'id': f'L{n}', 'cmd': 'list', 'params': {'refresh': True}})
                when, line = d.wait_for(lambda l, w=f'L{n}': l.get('id') == w, 120)
                if when is None:
                    print(f'refresh: list {n}: no reply within 120 s')
                    continue
                udids = sorted(x['udid'] for x in line['data']['devices'])
                print(f'refresh: list {n} answered after {(when - start) * 1000:.0f} ms, '
                      f'count {line["data"]["count"]} {udids}')
        finally:
            d.stop()


def quit_behind_hung(probex, tools):
    with tempfile.TemporaryDirectory() as work:
        devices = station(work, ['hung-battery'], [], 'ideviceinfo-q-com.apple.mobile.battery.hang')
        d = Daemon(probex, environment(tools, work, devices), work)
        try:
            for i in range(3):
                d.send({'id': f'b{i}', 'cmd': 'battery', 'udid': 'hung-battery', 'token': f'token-{i}'})
            time.sleep(1)  # the first one's tool hangs
            start = time.monotonic()
            d.send({'id': 'q', 'cmd': 'quit'})
            for want in ('q', 'b0', 'b1', 'b2'):
                when, line = d.wait_for(lambda l, w=want: l.get('id') == w, 400)
                took = 'none within 400 s' if when is None else f'{(when - start):.1f} s'
                print(f'quit: reply {want} after {took}' + (f' ({line.get("error") or "ok"})' if line else ''))
            d.p.wait(timeout=400)
            print(f'quit: daemon exited after {time.monotonic() - start:.1f} s with status {d.p.returncode}')
        finally:
            d.stop()


def main():
    probex, tools = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    part = sys.argv[3] if len(sys.argv) > 3 else 'all'
    for name, run in (('attach', attach), ('refresh', refresh), ('quit', quit_behind_hung)):
        if part in ('all', name):
            run(probex, tools)


if __name__ == '__main__':
    main()
