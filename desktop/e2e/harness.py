"""What the real-window tests share: the fake platform server as its own process, the program's
environment in a temporary home, driving the page by its visible texts, and screenshots."""
import ctypes
import json
import re
import os
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.request

import contextlib

from webdriver import Driver, Xvfb

PR_SET_CHILD_SUBREAPER = 36


class _Stops:
    """`with` support for the processes below: leaving the block stops them."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def check_eq(got, want, what):
    if got != want:
        raise AssertionError(f"{what}: got {got!r}, want {want!r}")


class FakePlatform(_Stops):
    """fake_platform_server on a free port; `state` is its initial state (records, skus, tokens)."""

    def __init__(self, binary, state=None, extra_args=()):
        self.dir = tempfile.mkdtemp(prefix="korvane-fake-platform-")
        args = [binary, "--port", "0", *extra_args]
        if state is not None:
            path = os.path.join(self.dir, "state.json")
            with open(path, "w") as f:
                json.dump(state, f, ensure_ascii=False)
            args += ["--state", path]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        check(line.startswith("listening on "), f"fake platform server started: {line!r}")
        self.base_url = line[len("listening on "):]

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base_url + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as resp:
            return json.loads(resp.read() or b"null")

    def requests(self, endpoint=None):
        """Every request received so far, oldest first; only those to `endpoint` when given."""
        got = self._call("GET", "/__fake/requests")
        if endpoint is not None:
            got = [r for r in got if r["path"].endswith("/" + endpoint)]
        return got

    def wait_requests(self, endpoint, count, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            got = self.requests(endpoint)
            if len(got) >= count or time.monotonic() > deadline:
                return got
            time.sleep(0.1)

    def fault(self, endpoint, **fields):
        self._call("POST", "/__fake/fault", dict(fields, endpoint=endpoint))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)


class Phones:
    """The simulated phones' folder: plugging a phone in is adding its folder, whole, at once."""

    def __init__(self, templates, root):
        self.templates = templates
        self.dir = os.path.join(root, "devices")
        self.staging = os.path.join(root, "staging")
        os.makedirs(self.dir)
        os.makedirs(self.staging)

    def plug(self, udid, template="iphone7", name=None, serial=None, extra=None, hang=()):
        """`extra`: file name → text, switches of the phone's tools present from the start;
        `hang`: the tools that never answer for this phone (until killed)."""
        staged = os.path.join(self.staging, udid)
        shutil.copytree(os.path.join(self.templates, template), staged)
        for file, text in (extra or {}).items():
            with open(os.path.join(staged, file), "w", encoding="utf-8") as f:
                f.write(text)
        for tool in hang:
            open(os.path.join(staged, tool + ".hang"), "w").close()
        info = os.path.join(staged, "ideviceinfo.txt")
        with open(info, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"^UniqueDeviceID: .*$", f"UniqueDeviceID: {udid}", text, flags=re.M)
        if name:
            text = re.sub(r"^DeviceName: .*$", f"DeviceName: {name}", text, flags=re.M)
        if serial:
            text = re.sub(r"^SerialNumber: .*$", f"SerialNumber: {serial}", text, flags=re.M)
        with open(info, "w", encoding="utf-8") as f:
            f.write(text)
        os.rename(staged, os.path.join(self.dir, udid))

    def unplug(self, udid):
        """The phone leaves at once, as a cable does: its folder is moved out in one step, so no
        tool finds it half removed (a failing battery query while the listing still shows it)."""
        gone = tempfile.mkdtemp(dir=self.staging)
        os.rename(os.path.join(self.dir, udid), os.path.join(gone, udid))
        shutil.rmtree(gone)


def program_env(home, display, base_url=None):
    """The program's environment: everything per-user under `home`, the server at `base_url`."""
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               NO_AT_BRIDGE="1")
    for key in ["PROBEX_PATH", "WAYLAND_DISPLAY", "API_ENV", "API_DEV_BASE_URL", "API_PROD_BASE_URL", "API_TIMEOUT"]:
        env.pop(key, None)
    if base_url is not None:
        env.update(API_ENV="dev", API_DEV_BASE_URL=base_url)
    if os.geteuid() == 0:
        env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    return env


def phone_station(stack, root, fake_server, tools_bin, templates, state):
    """A shop's station under test: a home and an empty working folder (no tool folder there), the
    simulated phones, the platform with `state`, a display, and the program's environment with the
    fake device tools first on the search path. Returns (phones, platform, screen, env)."""
    home, work = os.path.join(root, "home"), os.path.join(root, "work")
    os.makedirs(home)
    os.makedirs(work)
    phones = Phones(templates, root)
    platform = stack.enter_context(FakePlatform(fake_server, state=state, extra_args=["--expire-time", "86400"]))
    screen = display(stack)
    env = program_env(home, screen.display, platform.base_url)
    env.update(FAKE_IDEVICE_DIR=phones.dir, PROBEX_TOOL_ENV="FAKE_IDEVICE_*", PATH=tools_bin + os.pathsep + env["PATH"])
    stack.enter_context(contextlib.chdir(work))
    return phones, platform, screen, env


class Program(_Stops):
    """The real program in automation mode, its output kept in `log_path`."""

    def __init__(self, binary, env, log_path):
        self.log = open(log_path, "a")
        self.driver = Driver(env, self.log)
        try:
            self.session = self.driver.session(binary, ["--automation"])
        except Exception:
            self.driver.stop()
            raise

    def stop(self):
        try:
            self.session.close()
        finally:
            self.driver.stop()
            self.log.close()


def xpath_text(text):
    """An XPath literal for `text` (which holds no double quote)."""
    return f'"{text}"'


def by_text(s, text, tag="*"):
    """The innermost visible element whose whole text is `text`."""
    return s.find(f"//{tag}[normalize-space(.)={xpath_text(text)}][not(*[normalize-space(.)={xpath_text(text)}])]")


def by_placeholder(s, placeholder):
    return s.find(f"//input[@placeholder={xpath_text(placeholder)}]")


def wait_text(s, text, timeout=20):
    """Waits until `text` shows anywhere in the page."""
    return s.wait_for(f"return document.body.innerText.includes({json.dumps(text)})", timeout)


def toasts(s):
    return s.execute("return [...document.querySelectorAll('[role=status]')]"
                     ".map(t => t.firstElementChild.firstElementChild.textContent)")


def wait_toast(s, text, timeout=20):
    """Waits until a toast shows `text` (toasts close after 3 s: look soon after the action)."""
    return s.wait_for(f"return [...document.querySelectorAll('[role=status]')]"
                      f".some(t => t.firstElementChild.firstElementChild.textContent === {json.dumps(text)})", timeout)


def record_toasts(s):
    """From now on keeps the text of every toast the page shows, by its id, so a test can look for
    one after it has closed, however slowly a loaded machine lets it look."""
    s.execute("""
        if (window.__toastsShown) return;
        window.__toastsShown = {};
        const look = () => document.querySelectorAll('[role=status][data-toast-id]').forEach(t => {
            window.__toastsShown[t.dataset.toastId] = t.firstElementChild.firstElementChild.textContent;
        });
        new MutationObserver(look).observe(document.body, {childList: true, subtree: true});
        look();""")


def toasts_shown(s, text):
    """How many toasts with `text` the page has shown since record_toasts."""
    return s.execute(f"return Object.values(window.__toastsShown || {{}}).filter(t => t === {json.dumps(text)}).length")


def log_in(s, mobile="13800138000", code="1234"):
    """Logs in through the login page as a clerk would: number, code request, code, login button."""
    s.wait_for("return document.body.innerText.includes('欢迎使用Korvane入库助手')")
    s.send_keys(by_placeholder(s, "请输入11位手机号"), mobile)
    s.click(by_text(s, "获取验证码", "button"))
    s.wait_for("return [...document.querySelectorAll('button')].some(b => /^\\d+s$/.test(b.innerText.trim()))")
    s.send_keys(by_placeholder(s, "请输入短信验证码"), code)
    s.click(by_text(s, "登陆", "button"))


def fill_intake(s, grade, prices):
    """Fills the detail pane's intake form (grade, then purchase cost, peer price, sale price) and
    presses 确认入库; returns with the intake confirmation open."""
    s.click(s.find(f'//option[normalize-space(.)={xpath_text(grade)}]'))
    for n, price in enumerate(prices, start=1):
        s.send_keys(s.find(f'(//input[@placeholder="¥0"])[{n}]'), price)
    s.click(by_text(s, "确认入库", "button"))
    wait_text(s, "确认入库吗?")


def screenshot(display, path, timeout=30, session=None):
    """The whole virtual screen as PNG: what the window really shows (the driver's own
    snapshot comes out blank without a GPU). Waits until the window has drawn the page, and with
    `session` until the page has painted what its document holds now."""
    if session is not None:
        session.execute_async("const done = arguments[arguments.length - 1];"
                              "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));")
    deadline = time.monotonic() + timeout
    while True:
        ppm = subprocess.run(f"xwd -root -silent -display {display} | xwdtopnm 2>/dev/null", shell=True,
                             check=True, capture_output=True).stdout
        # The page has drawn once the screen holds more than the frame's few colours.
        if len(set(ppm)) > 40 or time.monotonic() > deadline:
            break
        time.sleep(1)  # xwd grabs the server while it reads: polling fast would keep the window from drawing
    with open(path, "wb") as f:
        f.write(subprocess.run(["pnmtopng"], input=ppm, check=True, capture_output=True).stdout)
    check(len(set(ppm)) > 40, "the window shows the page")


def page_errors(log_path):
    """The page's console errors in a program log (the program writes them there under test)."""
    with open(log_path, encoding="utf-8", errors="replace") as f:
        return [line.strip() for line in f if "CONSOLE ERROR" in line]


def dump_logs(paths):
    import sys
    for path in paths:
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                sys.stderr.write(f"output of {os.path.basename(path)}:\n" + f.read())


def _descendants():
    """The live processes below this one, each parent before its children."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue  # gone meanwhile
        if fields[0] != "Z":
            children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [os.getpid()]
    while todo:
        below = children.get(todo.pop(0), [])
        found += below
        todo += below
    return found


def _stop_leftovers(grace=10):
    """Ends what the program left running: the web engine's processes outlive the window a while
    and keep writing into its home. Being the subreaper, this process inherits them as their
    parents exit, so it can end and reap them: SIGTERM, then SIGKILL after `grace` seconds."""
    signal_to_send = signal.SIGTERM
    deadline = time.monotonic() + grace
    while True:
        with contextlib.suppress(ChildProcessError):
            while os.waitpid(-1, os.WNOHANG)[0] != 0:
                pass
        left = _descendants()
        if not left:
            return
        for pid in left:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal_to_send)
        if time.monotonic() > deadline:
            signal_to_send = signal.SIGKILL
        time.sleep(0.05)


@contextlib.contextmanager
def test_run(logs, prefix):
    """The frame of a window test: a temporary folder (removed at the end, after every process the
    test started has ended), the program's logs shown when the test fails, and an ExitStack for
    the processes it starts."""
    root = temp_home(prefix)
    try:
        with contextlib.ExitStack() as stack:
            try:
                yield root, stack
            except BaseException:
                dump_logs(logs)
                raise
    finally:
        remove_home(root)


def temp_home(prefix):
    """A temporary folder for the program's home; this process becomes the subreaper of what the
    test starts, so remove_home can see the processes that outlive their parents."""
    ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    return tempfile.mkdtemp(prefix=prefix)


def remove_home(root):
    """Removes a temp_home folder once every process the test started has ended."""
    _stop_leftovers()
    shutil.rmtree(root)


def display(stack, size="1600x1000"):
    """A virtual screen that lives as long as `stack`."""
    xvfb = Xvfb(size)
    stack.callback(xvfb.stop)
    return xvfb


def wait_until(cond, what, timeout=60):
    """Waits until `cond()` holds; `what` names it when it never does."""
    deadline = time.monotonic() + timeout
    while not cond():
        if time.monotonic() > deadline:
            raise AssertionError(what)
        time.sleep(0.1)


def readings_of(platform, udid):
    """The ReadPhone requests the platform double received for the phone `udid`."""
    return [r for r in platform.requests("ReadPhone") if r["form"].get("udid") == udid]


__all__ = ["Xvfb", "FakePlatform", "Phones", "Program", "program_env", "by_text", "by_placeholder", "wait_text", "toasts",
           "log_in", "fill_intake", "wait_toast", "screenshot", "check", "check_eq", "dump_logs", "test_run", "display",
           "page_errors", "temp_home", "remove_home", "wait_until", "readings_of"]
