#!/usr/bin/env python3
"""The clerk's session in the real window: log in from the login page to the landing page, a
restart restores that page, logout returns to the login page and leaves no working secret on the
machine; what the engine stores is readable by the user only; the login and landing pages whole
on a 1366x768 screen.
Usage: session_e2e_test.py <program> <fake-platform-server> <output-folder>"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (FakePlatform, Program, by_text, check, check_eq, display, log_in, page_errors,  # noqa: E402
                     program_env, screenshot, test_run, wait_text, wait_toast)

NICK = "店员8000"  # the fake server names the clerk after the number's last digits

# Every element of the page's content lies below the header and can be brought into view whole.
REACHABLE = """
const header = document.querySelector('header').getBoundingClientRect();
return [...document.querySelectorAll(arguments[0])].map(e => {
  e.scrollIntoView({block: 'nearest', inline: 'nearest'});
  const r = e.getBoundingClientRect();
  return r.top >= header.bottom - 0.5 && r.left >= -0.5 && r.bottom <= innerHeight + 0.5 && r.right <= innerWidth + 0.5;
}).every(Boolean);
"""


def probex_token(home):
    with open(os.path.join(home, ".probex", "probex.json")) as f:
        return json.load(f).get("default_token")


def saved_login(home):
    return os.path.join(home, ".veltrane", "auth_token.json")


def first_login(s, platform, home, out_dir, display):
    # Pasting a number with spaces keeps all eleven digits.
    s.wait_for("return document.body.innerText.includes('欢迎使用Korvane入库助手')")
    log_in(s, mobile="138 0013 8000")
    check_eq(s.execute("return document.querySelector('input[type=tel]').value"), "13800138000", "pasted number")
    wait_text(s, "操作步骤:")
    s.wait_for(f"return document.body.innerText.includes({json.dumps(NICK)})")
    check(s.execute("return !document.body.innerText.includes('欢迎使用Korvane入库助手')"), "login page left")
    check_eq(s.execute("return localStorage.getItem('app_current_page')"), "landing", "stored page value")
    wait_toast(s, "登录成功")
    check_eq([r["form"]["mobile"] for r in platform.requests("Verify")], ["13800138000"], "one Verify call")
    check(os.path.exists(saved_login(home)), "the program saved the login")
    check(probex_token(home), "the probe tool holds the token")
    screenshot(display, os.path.join(out_dir, "landing-1400x900.png"), session=s)


def restart_and_logout(s, home):
    wait_text(s, "操作步骤:")
    s.wait_for(f"return document.body.innerText.includes({json.dumps(NICK)})")
    check(s.execute("return !document.body.innerText.includes('欢迎使用Korvane入库助手')"), "landing restored")
    # The boot script showed the pre-rendered landing screen with the stored name, React took it over.
    check_eq(s.execute("return document.getElementById('root').dataset.screen"), "landing", "pre-rendered landing")
    s.click(by_text(s, NICK))
    s.click(by_text(s, "🚪退出登录"))
    wait_text(s, "确定要退出登录吗？")
    s.click(by_text(s, "确定", "button"))
    wait_text(s, "欢迎使用Korvane入库助手")
    wait_toast(s, "已退出登录")
    check_eq(s.execute("return localStorage.length"), 0, "local storage emptied")
    # The program's own steps run after the page's: wait for their effects.
    end = time.monotonic() + 20
    while (os.path.exists(saved_login(home)) or probex_token(home)) and time.monotonic() < end:
        time.sleep(0.1)
    check(not os.path.exists(saved_login(home)), "saved login file deleted by logout")
    check_eq(probex_token(home), "", "probe tool's token emptied by logout")


IDENTIFIER = "com.korvane.stock-assistant"


def engine_folders(home):
    return [os.path.join(home, base, IDENTIFIER) for base in ("data", "cache")]


def left_open(home):
    """The engine's storage folders that others than the user may read or enter. The program
    leaves the umask as it came, so what the engine writes inside is guarded by these folders."""
    found = []
    for top in engine_folders(home):
        check(os.path.isdir(top), f"{top} exists")
        mode = os.lstat(top).st_mode & 0o777
        if mode & 0o077:
            found.append(f"{oct(mode)} {os.path.relpath(top, home)}")
    return found


def small_screen(s, out_dir, display):
    s.wait_for("return document.body.innerText.includes('欢迎使用Korvane入库助手')")
    w, h = s.execute("return [innerWidth, innerHeight]")
    check(w <= 1366 and h <= 768, f"window fits the 1366x768 screen: {w}x{h}")
    rect = s.window_rect()
    check(rect["x"] >= 0 and rect["y"] >= 0, f"window on screen: {rect}")
    check(s.execute(REACHABLE, ".steps-card, .login-card, .login-button"), "login page whole at 1366x768")
    check_eq(s.execute("const b = [...document.querySelectorAll('button')].find(b => b.innerText.trim() === '获取验证码');"
                       "return Math.round(b.getBoundingClientRect().width) >= 112"), True, "code button width")
    s.execute("document.querySelector('.login-main').scrollTo(0, 0)")
    screenshot(display, os.path.join(out_dir, "login-1366x768.png"), session=s)
    log_in(s)
    s.wait_for("return document.querySelector('.landing-page')")
    check(s.execute(REACHABLE, ".steps-card"), "landing page whole at 1366x768")
    s.execute("document.querySelector('.landing-main').scrollTo(0, 0)")
    screenshot(display, os.path.join(out_dir, "landing-1366x768.png"), session=s)


def main():
    program, fake_server, out_dir = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    log_path = os.path.join(out_dir, "session-program.log")
    with test_run([log_path], "korvane-session-e2e-") as (home, stack):
        platform = stack.enter_context(FakePlatform(fake_server, extra_args=["--expire-time", "86400"]))
        big = display(stack)
        env = program_env(home, big.display, platform.base_url)
        check_eq(platform.requests(), [], "fresh server")
        open(log_path, "w").close()
        # As an older run left it: the storage folder open to everyone.
        old_data = engine_folders(home)[0]
        os.makedirs(old_data, mode=0o755)
        os.chmod(old_data, 0o755)
        for step in [lambda s: first_login(s, platform, home, out_dir, big.display),
                     lambda s: restart_and_logout(s, home)]:
            with Program(program, env, log_path) as app:
                step(app.session)
            # The page's storage holds the login and the devices' serials: the user's alone.
            check_eq(left_open(home), [], "engine storage readable by others")
        small = display(stack, "1366x768")
        with Program(program, program_env(home, small.display, platform.base_url), log_path) as app:
            small_screen(app.session, out_dir, small.display)
        check_eq(page_errors(log_path), [], "page errors")
    print("session end-to-end test passed")


if __name__ == "__main__":
    main()
