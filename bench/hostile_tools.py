#!/usr/bin/env python3
"""probex against hostile or hung device tools: memory and leftovers.

  python3 bench/hostile_tools.py <build-dir> [requests]      (default: 10000 requests)

1. Peak RSS (/usr/bin/time -v) of `probex info <udid> --timeout 3s` when `ideviceinfo` prints
   without end (`yes 'Key: v'`; the other tools are the fakes), with its exit status and wall time.
2. `probex --daemon` over the fake device tools with one hung phone (every `ideviceinfo` run
   hangs): <requests> `battery` requests for it and one `ping`. Reports when the ping was
   answered, the daemon's threads and child processes 3 s later, and the processes of the
   hung phone's tools left 3 s after the daemon got SIGTERM.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def live_with(arg):
    n = 0
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                args = f.read().split(b'\0')
            with open(f'/proc/{pid}/stat') as f:
                state = f.read().rsplit(')', 1)[1].split()[0]
        except OSError:
            continue
        if arg.encode() in args and state != 'Z':
            n += 1
    return n


def children_of(ppid):
    n = 0
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open(f'/proc/{pid}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == ppid:
            n += 1
    return n


def threads_of(pid):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('Threads:'):
                return int(line.split()[1])
    return -1


def hostile_info(probex, build, work):
    tools = os.path.join(work, 'hostile')
    os.makedirs(tools)
    with open(os.path.join(tools, 'ideviceinfo'), 'w') as f:
        f.write("#!/bin/sh\nexec yes 'Key: v'\n")
    os.chmod(os.path.join(tools, 'ideviceinfo'), 0o755)
    fakes = os.path.join(build, 'tests/fixtures/fake_idevice/bin')  # idevice_id and the others
    env = dict(os.environ, PATH=tools + ':' + fakes + ':/usr/bin:/bin', HOME=work)
    env.pop('PROBEX_TOKEN', None)
    start = time.monotonic()
    run = subprocess.run(['/usr/bin/time', '-v', probex, 'info', 'hostile-phone', '--timeout', '3s'],
                         env=env, cwd=work, capture_output=True, text=True)
    wall = time.monotonic() - start
    rss = next(l.split(':')[1].strip() for l in run.stderr.splitlines() if 'Maximum resident' in l)
    status = next(l.split(':')[1].strip() for l in run.stderr.splitlines() if 'Exit status' in l)
    first = next((l for l in run.stderr.splitlines() if not l.startswith('\t')), '')[:60]
    print(f'info vs endless ideviceinfo: peak RSS {int(rss) / 1024:.1f} MiB, exit {status}, '
          f'{wall:.2f} s, first stderr line: {first!r}')
    time.sleep(1)
    print(f'  `yes` processes left afterwards: {live_with("Key: v")}')


def hung_daemon(probex, build, work, requests):
    devices = os.path.join(work, 'devices')
    phone = os.path.join(devices, 'hung-phone-bench')
    shutil.copytree(os.path.join(ROOT, 'tests/fixtures/fake_idevice/data/devices/iphone7'), phone)
    open(os.path.join(phone, 'ideviceinfo.hang'), 'w').close()
    tools = os.path.join(build, 'tests/fixtures/fake_idevice/bin')
    env = dict(os.environ, PATH=tools + ':/usr/bin:/bin', HOME=work, FAKE_IDEVICE_DIR=devices,
               PROBEX_TOOL_ENV='FAKE_IDEVICE_*')
    env.pop('PROBEX_TOKEN', None)
    d = subprocess.Popen([probex, '--daemon'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=env, cwd=work)
    batch = ''.join(json.dumps({'id': f'b{i}', 'cmd': 'battery', 'udid': 'hung-phone-bench'}) + '\n'
                    for i in range(requests))
    start = time.monotonic()
    d.stdin.write(batch.encode() + b'{"id":"p","cmd":"ping"}\n')
    d.stdin.flush()
    line = d.stdout.readline()
    ping = time.monotonic() - start
    print(f'daemon, {requests} battery requests for a hung phone, then ping: first reply '
          f'{json.loads(line)["id"]!r} after {ping * 1000:.0f} ms')
    time.sleep(3)
    print(f'  3 s later: {threads_of(d.pid)} threads, {children_of(d.pid)} child processes, '
          f'{live_with("hung-phone-bench")} tool processes of the phone')
    d.send_signal(signal.SIGTERM)
    d.wait(timeout=30)
    time.sleep(3)
    print(f'  3 s after SIGTERM (daemon status {d.returncode}): '
          f'{live_with("hung-phone-bench")} tool processes of the phone left')


def main():
    build = os.path.abspath(sys.argv[1])
    requests = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    probex = os.path.join(build, 'probe/probex')
    with tempfile.TemporaryDirectory() as work:
        hostile_info(probex, build, work)
        hung_daemon(probex, build, work, requests)


if __name__ == '__main__':
    main()
