#!/usr/bin/env python3
"""Intake sends what the clerk sees, once, in the real window against the fake platform server
holding its answers: the batch dialog closed and reopened while its intake is held shows the intake
under way and sends nothing more; the detail pane shows its own intake under way; the confirmation
opened by Enter in a price field takes the keyboard (a digit typed then does not reach the field,
Escape gives the focus back) and sends what the form shows; with a long product name the form's
button stays on screen at 1400x900 and at 1366x768 without scrolling. Screenshots of each state.
Usage: intake_once_e2e_test.py <program> <fake-platform-server> <output-folder>"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import WebDriverError  # noqa: E402
from harness import wait_until, xpath_text  # noqa: E402
from harness import (FakePlatform, Program, by_placeholder, by_text, check, check_eq, display, log_in,  # noqa: E402
                     program_env, screenshot, test_run, toasts, wait_text, wait_toast)

ENTER, ESCAPE = "\ue007", "\ue00c"


def now_for_a_while():
    """The readings are listed under "今天": near midnight, wait for the new day before seeding them."""
    t = time.localtime()
    left = 86400 - (t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec)
    if left < 180:
        time.sleep(left + 1)
    return time.strftime("%Y-%m-%d %H:%M:%S")


NOW = now_for_a_while()
# Two lines at 1366x768, as a refurbished phone's full listing name comes.
LONG_NAME = "iPhone 15 Pro Max 官方认证翻新机 国行双卡双待 全网通5G 256GB 远峰蓝 原装屏幕 电池健康百分之九十以上"


def reading(rid, name, n):
    return {"id": rid, "product_name": name, "udid": f"00008110-00{n:02d}1C2E0A41801E", "state": 0,
            "serial_number": f"F2LXQ0{n:02d}KXF", "imei1": f"3569870912345{n:02d}", "read_time": NOW,
            "model_type": "iPhone14,2", "system_version": "17.4.1", "battery_health": "88",
            "charge_count": "412", "sales_model": "MLT83CH/A", "ecid": f"00113A2C1E{n:02d}",
            "jailbreak_status": "false", "activation_status": "Activated", "id_lock_status": "",
            "sales_region": "中国大陆", "color": "远峰蓝", "storage": "256GB", "sku_id": "SKU-13P-256"}


# One set of readings for each screen size: the batch intake, the detail pane's, the typed one.
SETS = {"1400x900": [reading("B1", "iPhone 12", 1), reading("S1", "iPhone 11", 2), reading("T1", "iPhone XS", 3)],
        "1366x768": [reading("B2", "iPhone 12 mini", 5), reading("S2", "iPhone 11 Pro", 6),
                     reading("T2", "iPhone XS Max", 7)]}
LONG = reading("L1", LONG_NAME, 4)
STATE = {"records": [LONG] + [r for size in reversed(SETS) for r in reversed(SETS[size])]}

AT = "const e = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;"
# Whether the element lies on screen as it stands (nothing scrolled to bring it there).
ON_SCREEN = AT + """
const r = e.getBoundingClientRect();
const header = document.querySelector('header').getBoundingClientRect();
return r.height > 0 && r.top >= header.bottom - 0.5 && r.bottom <= innerHeight + 0.5 && r.right <= innerWidth + 0.5;"""
# Whether no pane holding the element has been scrolled to show it.
UNSCROLLED = AT + """
for (let p = e.parentElement; p; p = p.parentElement) if (p.scrollTop !== 0) return false;
return true;"""
# Whether the focus is inside the open dialog named by arguments[0].
FOCUS_IN = "const d = document.querySelector(`[role=dialog][aria-label='${arguments[0]}']`);" \
           "return !!d && d.contains(document.activeElement);"
SENDING = AT + "return !!e && e.disabled && e.textContent === '入库中...'"
BATCH_CONFIRM = '//div[@role="dialog"][@aria-label="批量确认入库"]//div[contains(@class,"family-footer")]/button[2]'
INTAKE_OK = '//div[@role="dialog"][@aria-label="确认入库吗?"]//button[normalize-space(.)="确认"]'


def held(platform):
    return platform._call("GET", "/__fake/held")["held"]


def release(platform):
    platform._call("POST", "/__fake/release")



def keys(s, text):
    """Types `text` wherever the focus is, as a clerk's keyboard does."""
    strokes = [a for ch in text for a in ({"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch})]
    s._req("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": strokes}]})
    s._req("DELETE", "/actions")


def text_xpath(text):
    """The innermost element whose whole text is `text`, as the harness's by_text finds it."""
    return f'//*[normalize-space(.)={xpath_text(text)}][not(*[normalize-space(.)={xpath_text(text)}])]'


def click(s, xpath):
    """Clicks what `xpath` selects once it is there (a list may be fetching its rows again),
    finding it again if the page drew it anew in between."""
    s.wait_for(AT.replace("arguments[0]", json.dumps(xpath)) + "return e !== null", 30)
    for attempt in range(3):
        try:
            return s.click(s.find(xpath))
        except WebDriverError as e:
            if "stale element" not in str(e) or attempt == 2:
                raise


def tick_box(s, name):
    return s.find(f'//*[normalize-space(text())="{name}"]/ancestor::*[input[@type="checkbox"]][1]/input[@type="checkbox"]')


def inbound_items(platform):
    return [json.loads(r["form"]["req_list"]) for r in platform.requests("Inbound")]


def batch_closed_and_reopened(s, platform, shot, size, batch):
    """The held batch intake: closing and reopening the dialog cannot send it a second time."""
    before = len(inbound_items(platform))
    platform.fault("Inbound", hold=True, times=1)
    s.click(tick_box(s, batch["product_name"]))
    s.click(by_text(s, "入库", "button"))
    wait_text(s, "批量确认入库")
    click(s, '//div[@role="dialog"]//option[normalize-space(.)="95新"]')
    s.send_keys(s.find('//div[@role="dialog"]//tbody//input[@placeholder="¥0"]'), "1500")
    click(s, BATCH_CONFIRM)
    wait_text(s, "确认入库吗?")
    click(s, INTAKE_OK)
    wait_until(lambda: held(platform) == 1, "the intake reaches the server and is held")
    wait_until(lambda: s.execute(SENDING, BATCH_CONFIRM), "the dialog shows the intake under way")
    shot(f"batch-sending-{size}")
    click(s, '//div[@role="dialog"]//button[normalize-space(.)="关闭"]')
    s.click(by_text(s, "入库", "button"))
    wait_text(s, "批量确认入库")
    check(s.execute(SENDING, BATCH_CONFIRM), "the reopened dialog shows the intake under way")
    s.execute(AT + "e.click()", BATCH_CONFIRM)  # a press on the disabled button does nothing
    check(not s.execute("return document.body.innerText.includes('确认入库吗?')"), "no second confirmation")
    shot(f"batch-reopened-sending-{size}")
    release(platform)
    wait_toast(s, "批量入库完成，成功 1 台")
    s.wait_for("return !document.querySelector('[role=dialog]')")
    check_eq([t for t in toasts(s) if t.startswith("批量入库完成")], ["批量入库完成，成功 1 台"], "one intake reported")
    check_eq(inbound_items(platform)[before:], [[{"id": batch["id"], "condition": 3, "purchase_cost": 1500,
                                                 "market_price": 0, "sale_price": 0}]], "one Inbound request")


def detail_sending(s, platform, shot, size, single):
    """The detail pane shows its own intake under way until the held answer comes."""
    before = len(inbound_items(platform))
    platform.fault("Inbound", hold=True, times=1)
    click(s, text_xpath(single["product_name"]))
    wait_text(s, single["serial_number"])
    s.send_keys(s.find('(//input[@placeholder="¥0"])[1]'), "2000")
    s.click(by_text(s, "确认入库", "button"))
    click(s, INTAKE_OK)
    wait_until(lambda: held(platform) == 1, "the intake reaches the server and is held")
    s.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent === '入库中...' && b.disabled)")
    shot(f"detail-sending-{size}")
    release(platform)
    wait_toast(s, "成功入库 1 台")
    check_eq(len(inbound_items(platform)) - before, 1, "Inbound requests of the pane")


def confirmation_owns_keyboard(s, platform, shot, size, typed):
    """Enter in 采购成本 opens the confirmation with the focus in it: a digit typed then does not
    reach the field, Escape gives the focus back, and 确认 sends what the form shows."""
    click(s, text_xpath(typed["product_name"]))
    wait_text(s, typed["serial_number"])
    s.click(s.find('//option[normalize-space(.)="95新"]'))
    cost = by_placeholder(s, "¥0")
    s.send_keys(cost, "300")
    s.send_keys(s.find('(//input[@placeholder="¥0"])[3]'), "3600")
    s.send_keys(cost, ENTER)
    wait_text(s, "确认入库吗?")
    check(s.execute(FOCUS_IN, "确认入库吗?"), "the focus is in the confirmation")
    keys(s, "0")
    check_eq(s.execute("return document.querySelector('input[placeholder=\"¥0\"]').value"), "300",
             "a digit typed at the confirmation stays out of the field")
    shot(f"confirmation-focus-{size}")
    keys(s, ESCAPE)
    s.wait_for("return !document.body.innerText.includes('确认入库吗?')")
    check(s.execute("return document.activeElement === document.querySelector('input[placeholder=\"¥0\"]')"),
          "the focus is back in 采购成本")
    keys(s, ENTER)
    wait_text(s, "确认入库吗?")
    click(s, INTAKE_OK)
    wait_toast(s, "成功入库 1 台")
    check_eq(inbound_items(platform)[-1], [{"id": typed["id"], "condition": 3, "purchase_cost": 300, "market_price": 0,
                                            "sale_price": 3600}], "what was shown is sent")


def long_name_in_reach(s, shot, size):
    """With a long product name the form's button is on screen without scrolling, even at six lines."""
    click(s, text_xpath(LONG_NAME))
    wait_text(s, "一键入库")
    title = f'//h2[normalize-space(.)="{LONG_NAME}"]'
    check(s.execute(AT + "return e.getBoundingClientRect().height > 40", title), "the name takes two lines")
    submit = '//button[normalize-space(.)="确认入库"]'
    check(s.execute(ON_SCREEN, submit) and s.execute(UNSCROLLED, submit), "确认入库 on screen with nothing scrolled")
    shot(f"long-name-{size}")
    s.execute(AT + "e.textContent = e.textContent.repeat(3)", title)
    check(s.execute(ON_SCREEN, submit) and s.execute(UNSCROLLED, submit), "确认入库 on screen under a six-line name")
    shot(f"longer-name-{size}")


def main():
    program, fake_server, out_dir = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    log_path = os.path.join(out_dir, "intake-once-program.log")
    with test_run([log_path], "korvane-intake-once-e2e-") as (home, stack):
        platform = stack.enter_context(FakePlatform(fake_server, state=STATE, extra_args=["--expire-time", "86400"]))
        for size in ["1400x900", "1366x768"]:
            screen = display(stack, "1600x1000" if size == "1400x900" else size)
            shot = lambda name, d=screen.display: screenshot(d, os.path.join(out_dir, f"{name}.png"), session=s)  # noqa: E731
            with Program(program, program_env(home, screen.display, platform.base_url), log_path) as app:
                s = app.session
                if size == "1400x900":
                    log_in(s)  # the second start finds the login and the main page restored
                wait_text(s, LONG_NAME, timeout=30)
                batch, single, typed = SETS[size]
                batch_closed_and_reopened(s, platform, shot, size, batch)
                detail_sending(s, platform, shot, size, single)
                confirmation_owns_keyboard(s, platform, shot, size, typed)
                long_name_in_reach(s, shot, size)
    print("intake once end-to-end test passed")


if __name__ == "__main__":
    main()
