#!/usr/bin/env python3
"""End-to-end test of the real window: korvane-stock-assistant in automation mode under Xvfb,
driven by WebKitWebDriver. Usage: window_e2e_test.py <program> <output-folder> <version>"""
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, check_eq, page_errors, remove_home, screenshot, temp_home  # noqa: E402
from webdriver import Driver, Xvfb  # noqa: E402

WINDOWS_ONLY = "此功能仅支持 Windows 系统"

# Runs a promise-returning expression in the page and waits for how it settles.
SETTLE = """
const key = 'r' + Math.random();
window.__e2e = window.__e2e || {};
Promise.resolve().then(() => (%s)).then(
  v => { window.__e2e[key] = {ok: true, value: v === undefined ? null : v}; },
  e => { window.__e2e[key] = {ok: false, type: typeof e, error: String(e)}; });
return key;
"""


def settle(session, expr):
    key = session.execute(SETTLE % expr)
    return session.wait_for(f"return window.__e2e[{json.dumps(key)}] || null")


def without_styles(html):
    return re.sub(r' style="[^"]*"', "", html)


def first_run(s, out_dir, display, version):
    # The program's own name and version, as the automation session reports them.
    check_eq([s.capabilities.get("browserName"), s.capabilities.get("browserVersion")],
             ["korvane-stock-assistant", version], "program identity in the session")
    s.wait_for("return document.readyState === 'complete'")
    check_eq(s.url(), "korvane://localhost/index.html", "page address")
    check_eq(s.title(), "Korvane入库助手", "document title")
    check_eq(s.wait_for("const t = document.querySelector('.page-header-title'); return t && t.textContent"),
             "Korvane二手数码", "header drawn by the module script")
    check_eq(s.execute("return [innerWidth, innerHeight]"), [1400, 900], "inner size")
    rect = s.window_rect()
    check_eq([rect["x"], rect["y"]], [100, 50], "window centred on the 1600x1000 screen")
    check_eq(s.wait_for("const t = document.querySelector('.login-title'); return t && t.textContent"),
             "欢迎使用Korvane入库助手", "login page drawn at first start")
    icons = ["warehouse", "question", "smartphone", "arrows", "search", "chevron-down"]
    check_eq(settle(s, "Promise.all(%s.map(n => new Promise((ok, fail) => { const i = new Image(); "
                       "i.onload = () => ok(i.naturalWidth + 'x' + i.naturalHeight); i.onerror = () => fail(n); "
                       "i.src = '/icons/common/' + n + '.png'; })))" % json.dumps(icons)),
             {"ok": True, "value": ["48x48", "36x36", "40x40", "32x32", "32x32", "6x9"]}, "embedded icons decode")
    check_eq(s.wait_for("""const i = document.querySelector('img.login-code-icon');
        return i && i.complete && i.naturalWidth + 'x' + i.naturalHeight"""), "40x40", "login page draws its icon")
    # Images of the static-content server cannot load here: none may stay drawn broken.
    check_eq(s.wait_for("""const imgs = [...document.querySelectorAll('img')];
        if (imgs.length === 0 || !imgs.every(i => i.complete)) return null;
        return {broken: imgs.filter(i => i.naturalWidth === 0 && i.getClientRects().length > 0
                                      && getComputedStyle(i).visibility !== 'hidden')
                            .map(i => i.alt)}"""),
             {"broken": []}, "no broken images shown")

    # The built document holds the login screen as HTML before any script runs, and the landing
    # screen in a template; React took the login screen over as it was: same markup, only the
    # broken images' hiding styles added.
    built = settle(s, """fetch('/index.html').then(r => r.text()).then(t => {
        const d = new DOMParser().parseFromString(t, 'text/html');
        const root = d.getElementById('root'), landing = d.getElementById('prerendered-landing');
        return {screen: root.dataset.screen, title: root.querySelector('.login-title').textContent,
                steps: landing.content.querySelector('.steps-title').textContent, html: root.innerHTML};
      })""")
    check(built["ok"], f"built document: {built}")
    check_eq([built["value"][k] for k in ["screen", "title", "steps"]], ["login", "欢迎使用Korvane入库助手", "操作步骤:"],
             "screens in the built document")
    live = s.execute("return document.getElementById('root').innerHTML")
    check_eq(without_styles(live), without_styles(built["value"]["html"]), "login screen taken over as built")

    # Served files: the right types and no content-security policy.
    script = s.execute("return document.querySelector('script[type=module]').getAttribute('src')")
    for path, ctype in [(script, "text/javascript"), ("/", "text/html"), ("/no/such/file.png", "text/html")]:
        r = settle(s, f"fetch({json.dumps(path)}).then(r => [r.status, r.headers.get('content-type'), "
                      "r.headers.get('content-security-policy')])")
        check(r["ok"], f"fetch {path}: {r}")
        check_eq(r["value"], [200, ctype, None], f"response for {path}")

    # Commands: replies, bare rejection texts, the framework's not-found text.
    check_eq(settle(s, "window.__KORVANE__.invoke('check_apple_mobile_device_support')"),
             {"ok": True, "value": True}, "at-once reply")
    for name in ["get_system_architecture", "download_and_install_ams"]:
        check_eq(settle(s, f"window.__KORVANE__.invoke('{name}', {{}})"),
                 {"ok": False, "type": "string", "error": WINDOWS_ONLY}, f"{name} rejection")
    check_eq(settle(s, "window.__KORVANE__.invoke('Get_system_architecture')"),
             {"ok": False, "type": "string", "error": "command Get_system_architecture not found"}, "unknown name")

    # Framework operations: refused ones get the ACL text, the opener keeps to its pattern.
    check_eq(settle(s, "window.__KORVANE__.invoke('plugin:window|set_decorations', {value: false})"),
             {"ok": False, "type": "string", "error": "Command plugin:window|set_decorations not allowed by ACL"},
             "refused operation")
    check_eq(settle(s, "window.__KORVANE__.invoke('plugin:opener|open', {target: 'file:///etc/passwd'})"),
             {"ok": False, "type": "string", "error": "Not allowed to open file:///etc/passwd"}, "opener pattern")
    check_eq(settle(s, "window.__KORVANE__.invoke('plugin:app|identifier')"),
             {"ok": True, "value": "com.korvane.stock-assistant"}, "identity query")

    # Events: a listener gets what is emitted until it stops listening. A second event is the
    # barrier that shows later emits have been delivered.
    s.execute("""window.__got = []; window.__barrier = 0;
        window.__KORVANE__.listen('barrier', () => { window.__barrier++; });
        window.__KORVANE__.listen('device-event', e => window.__got.push([e.event, e.payload]))
          .then(un => { window.__unlisten = un; });""")
    s.wait_for("return typeof window.__unlisten === 'function'")
    check(settle(s, "window.__KORVANE__.emit('device-event', {eventType: 'device_attached', n: 1})")["ok"], "emit")
    check_eq(s.wait_for("return window.__got.length && window.__got"),
             [["device-event", {"eventType": "device_attached", "n": 1}]], "delivered event")
    check(settle(s, "window.__unlisten()")["ok"], "unlisten")
    settle(s, "window.__KORVANE__.emit('device-event', {n: 2})")
    settle(s, "window.__KORVANE__.emit('barrier')")
    s.wait_for("return window.__barrier === 1")
    check_eq(s.execute("return window.__got.length"), 1, "no delivery after unlisten")

    # Navigation away from the program's own pages is refused.
    s.execute("location.href = 'https://example.com/'")
    settle(s, "window.__KORVANE__.invoke('check_apple_mobile_device_support')")
    check_eq(s.url(), "korvane://localhost/index.html", "navigation to another origin refused")

    s.execute("localStorage.setItem('e2e_key', 'kept across runs')")
    screenshot(display, os.path.join(out_dir, "window.png"), session=s)


def second_run(s):
    s.wait_for("return document.readyState === 'complete'")
    check_eq(s.execute("return localStorage.getItem('e2e_key')"), "kept across runs", "local storage after restart")


# A probe tool whose configuration run never ends: it notes its process id and sleeps.
HUNG_PROBEX = """#!/bin/sh
echo $$ > "$0.pid.new" && mv "$0.pid.new" "$0.pid"
exec sleep 600
"""


def program_pid(driver):
    """The program WebKitWebDriver started (its one child)."""
    with open(f"/proc/{driver.proc.pid}/task/{driver.proc.pid}/children") as f:
        children = f.read().split()
    check_eq(len(children), 1, "the driver runs one program")
    return int(children[0])


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] != "Z"
    except FileNotFoundError:
        return False


def wait_gone(pid, what, timeout=60):
    """A guard against a hang, not a time limit: the checks below tell how the program ended."""
    deadline = time.monotonic() + timeout
    while alive(pid):
        check(time.monotonic() < deadline, f"{what} still running")
        time.sleep(0.05)


def check_umask_kept(pid):
    """The program leaves its umask as it came (the test starts it with 022): the programs its
    opener starts create files as they would anywhere else."""
    with open(f"/proc/{pid}/status") as f:
        umask = [line.split()[1] for line in f if line.startswith("Umask:")]
    check_eq(umask, ["0022"], "the program's umask")


def check_second_start_hands_over(program, env, s):
    """A second start with the same home brings the running window to the front and ends at once,
    without a window, a login or a probe run of its own."""
    s.wait_for("return document.readyState === 'complete'")
    # The bound only guards against a hang: a second copy with a window of its own would not end.
    second = subprocess.run([program], env=env, capture_output=True, text=True, timeout=90)
    check_eq([second.returncode, second.stdout, second.stderr],
             [0, "", "korvane-stock-assistant is already running: its window was brought to the front\n"],
             "a second start")
    check_eq(s.execute("return document.readyState"), "complete", "the running window after a second start")


def main():
    program, out_dir, version = sys.argv[1], sys.argv[2], sys.argv[3]
    os.umask(0o022)
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("korvane-e2e-")
    xvfb = Xvfb()
    env = dict(os.environ, DISPLAY=xvfb.display, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               NO_AT_BRIDGE="1")
    env.pop("PROBEX_PATH", None)
    env.pop("WAYLAND_DISPLAY", None)
    if os.geteuid() == 0:
        env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    logs = [os.path.join(out_dir, name) for name in ["program.log", "program-no-probex.log", "program-hung-probex.log"]]
    # The second run names a probe tool that does not exist: start-up warns and the window
    # opens all the same.
    missing_probex = os.path.join(home, "missing", "probex")
    # The third names one that hangs: closing the window ends the program and the tool without
    # waiting for the run's time limit.
    hung_probex = os.path.join(home, "hung-probex")
    with open(hung_probex, "w") as f:
        f.write(HUNG_PROBEX)
    os.chmod(hung_probex, 0o755)
    try:
        for run, run_env, log_path in [(lambda s: first_run(s, out_dir, xvfb.display, version), env, logs[0]),
                                       (second_run, dict(env, PROBEX_PATH=missing_probex), logs[1])]:
            with open(log_path, "w") as log:
                driver = Driver(run_env, log)
                try:
                    s = driver.session(program, ["--automation"])
                    try:
                        check_umask_kept(program_pid(driver))
                        if log_path == logs[0]:
                            check_second_start_hands_over(program, run_env, s)
                        run(s)
                    finally:
                        s.close()
                finally:
                    driver.stop()
        # Start-up pointed the probe tool placed beside the program at the production host.
        with open(os.path.join(home, ".probex", "probex.json")) as f:
            check(json.load(f)["api_host"].startswith("https://"), "probe tool configured at start-up")
        # The engine's folders are the user's alone; the probe tool's folder has its usual rights
        # (the file in it is the user's alone), the same whatever ran first.
        for folder, mode in [(os.path.join(home, "data", "com.korvane.stock-assistant"), 0o700),
                             (os.path.join(home, "cache", "com.korvane.stock-assistant"), 0o700),
                             (os.path.join(home, ".probex"), 0o755)]:
            check_eq(oct(os.stat(folder).st_mode & 0o777), oct(mode), f"rights of {folder}")
        check_eq(oct(os.stat(os.path.join(home, ".probex", "probex.json")).st_mode & 0o777), oct(0o600),
                 "rights of the probe tool's file")
        with open(logs[1], encoding="utf-8") as f:
            warning = ("⚠️  probex 配置失败: 命令执行失败: 执行 " + missing_probex + " 失败: No such file or directory\n"
                       "   这可能是因为 probex 尚未安装，稍后可通过界面安装\n")
            check(warning in f.read(), "start-up warns when the probe tool cannot be started")

        with open(logs[2], "w") as log:
            driver = Driver(dict(env, PROBEX_PATH=hung_probex), log)
            try:
                s = driver.session(program, ["--automation"])
                pid = program_pid(driver)
                s.wait_for("return document.readyState === 'complete'")
                deadline = time.monotonic() + 60
                while not os.path.exists(hung_probex + ".pid"):  # the run starts beside the window
                    check(time.monotonic() < deadline, "the probe tool's configuration run started")
                    time.sleep(0.05)
                with open(hung_probex + ".pid") as f:
                    tool = int(f.read())
                check(alive(tool), "the probe tool's configuration run is under way")
                s.close()
                wait_gone(pid, "the program after its window closed")
                wait_gone(tool, "the hung probe tool after the program ended")
            finally:
                driver.stop()
        with open(logs[2], encoding="utf-8") as f:
            output = f.read()
        # Ended by the program on its way out, not by the run's time limit.
        check("设置 api-host 失败" in output and "秒未结束" not in output,
              "the hung configuration run was ended when the window closed")

        for log_path in logs:
            check_eq(page_errors(log_path), [], f"page errors in {os.path.basename(log_path)}")
    except Exception:
        for log_path in logs:
            if os.path.exists(log_path):
                with open(log_path, encoding="utf-8", errors="replace") as f:
                    sys.stderr.write(f"output of {os.path.basename(log_path)}:\n" + f.read())
        raise
    finally:
        xvfb.stop()
        remove_home(home)
    print("window end-to-end test passed")


if __name__ == "__main__":
    main()
