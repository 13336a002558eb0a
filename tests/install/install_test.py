#!/usr/bin/env python3
"""`cmake --install` into a temporary prefix: the installed probe tool runs, and the installed
desktop program finds it without PROBEX_PATH or PATH help.
Usage: install_test.py <cmake> <build-folder> <built-probex>"""
import os
import shutil
import subprocess
import sys
import tempfile

cmake, build, built_probex = sys.argv[1:4]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


with tempfile.TemporaryDirectory(prefix="korvane-install-") as tmp:
    prefix = os.path.join(tmp, "prefix")
    subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    probex = os.path.join(prefix, "bin", "probex")
    program = os.path.join(prefix, "bin", "korvane-stock-assistant")

    version = subprocess.run([probex, "version"], capture_output=True, text=True, timeout=60)
    check(version.returncode == 0, f"probex version exits 0: {version.returncode} {version.stderr}")
    built = subprocess.run([built_probex, "version"], capture_output=True, text=True, timeout=60).stdout
    check(version.stdout == built and built.strip() != "", f"probex version prints {version.stdout!r}")

    # No display, so the window fails at once; the probe tool's API host step before it runs the
    # tool that the program found, which writes its setting under HOME.
    home = os.path.join(tmp, "home")
    os.makedirs(home)
    path = "/usr/bin:/bin"
    check(shutil.which("probex", path=path) is None, "no probex on the test's PATH")
    env = {"HOME": home, "PATH": path, "API_PROD_BASE_URL": "http://127.0.0.1:9"}
    work = os.path.join(tmp, "work", "a", "b")  # the .env files it reads (here and two up) stay ours
    os.makedirs(work)
    run = subprocess.run([program], cwd=work, env=env, capture_output=True, text=True, timeout=120)
    check("cannot open a display" in run.stderr, f"the program ran to its window: {run.stderr}")
    check("probex 配置失败" not in run.stderr, f"the program found its probe tool: {run.stderr}")
    setting = os.path.join(home, ".probex", "probex.json")
    saved = open(setting, encoding="utf-8").read() if os.path.exists(setting) else ""
    check("http://127.0.0.1:9" in saved, f"the installed probe tool saved the API host: {saved!r}")

if failures:
    sys.exit(1)
print("install test passed")
