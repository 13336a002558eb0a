"""A small client of the W3C WebDriver protocol, plus the Xvfb and WebKitWebDriver processes
that the window tests run under."""
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Xvfb:
    """A virtual display; its number is chosen by Xvfb itself."""

    def __init__(self, size="1600x1000"):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
                                     pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.display = ":" + f.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Driver:
    """WebKitWebDriver on a free local port."""

    def __init__(self, env, log=None):
        self.port = free_port()
        # The program started by the driver writes to the driver's output: keep it in `log`.
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                     stdout=log or subprocess.DEVNULL, stderr=log or subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.monotonic() + 10
        while True:
            try:
                self.request("GET", "/status")
                return
            except (urllib.error.URLError, ConnectionError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as resp:
                return json.loads(resp.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace")) from None

    def session(self, binary, args):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        value = self.request("POST", "/session", caps)
        return Session(self, value["sessionId"], value.get("capabilities", {}))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Session:
    def __init__(self, driver, sid, capabilities):
        self.driver = driver
        self.sid = sid
        # What the program told the session about itself (browserName, browserVersion) and more.
        self.capabilities = capabilities

    def _req(self, method, path, body=None):
        return self.driver.request(method, f"/session/{self.sid}{path}", body)

    def execute(self, script, *args):
        return self._req("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self._req("POST", "/execute/async", {"script": script, "args": list(args)})

    def url(self):
        return self._req("GET", "/url")

    def title(self):
        return self._req("GET", "/title")

    def window_rect(self):
        return self._req("GET", "/window/rect")

    def screenshot_png(self):
        import base64
        return base64.b64decode(self._req("GET", "/screenshot"))

    def wait_for(self, script, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute(script)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for: {script}")
            time.sleep(0.05)

    def find(self, xpath):
        """The first element the XPath expression selects (an error when there is none)."""
        found = self._req("POST", "/element", {"using": "xpath", "value": xpath})
        return next(iter(found.values()))

    def click(self, element):
        self._req("POST", f"/element/{element}/click", {})

    def send_keys(self, element, text):
        self._req("POST", f"/element/{element}/value", {"text": text})

    def close(self):
        self.driver.request("DELETE", f"/session/{self.sid}")
