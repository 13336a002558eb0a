#!/usr/bin/env python3
"""The main page under a clerk's hands, in the real window with simulated phones: a phone plugged in
while the intake confirmation is open selects its own record and closes the confirmation, and
nothing is taken into stock; with a slow server, two presses of the batch dialog's 确认 send one
intake; a logout while a reading runs leaves nothing behind, and after the next login the phone is
read again when plugged in.
Usage: clerk_hands_e2e_test.py <program> <fake-platform-server> <fake-tools-bin> <phone-templates> <output-folder>"""
import contextlib
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Program, by_text, check, check_eq, fill_intake, log_in, phone_station, screenshot,  # noqa: E402
                     readings_of, test_run, wait_text, wait_toast, wait_until)

FIRST, SECOND = "00008030-00CC00000000DD01", "00008030-00CC00000000DD02"
SKU = {"id": "1", "create_date": "2026-01-01 00:00:00", "update_date": "2026-01-01 00:00:00", "if_del": 0,
       "sku_id": "SKU-IP7-128", "sku_code": "MNH12", "color_en": "Black", "a_number": "A1660",
       "product_name": "iPhone 7", "color_cn": "黑色", "storage": "128GB"}
NICK = "店员8000"  # the fake server names the clerk after the number's last digits
READING_DELAY_S = 12  # within the program's time limit for a server call, set to 60 s below


def seeded():
    t = time.localtime()
    if 86400 - (t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec) < 180:
        time.sleep(200)  # near midnight the seeded reading would leave "今天" during the test
    now = time.strftime("%Y-%m-%d %H:%M:%S")
    return {"id": "S1", "product_name": "iPhone 13 Pro", "udid": "00008110-0011C2E0A41801E", "state": 0,
            "serial_number": "F2LXQ011KXF", "imei1": "356987091234511", "read_time": now,
            "model_type": "iPhone14,2", "system_version": "17.4.1", "battery_health": "88", "charge_count": "412",
            "sales_model": "MLT83CH/A", "ecid": "00113A2C1E11", "jailbreak_status": "false",
            "activation_status": "Activated", "id_lock_status": "", "sales_region": "中国大陆",
            "color": "远峰蓝", "storage": "256GB", "sku_id": "SKU-13P-256"}




def confirmation_open(s):
    return s.execute("return document.body.innerText.includes('确认入库吗?')")


def plug_during_confirmation(s, platform, phones, shot):
    """The confirmation acts only on the record it was opened for."""
    s.click(by_text(s, "iPhone 13 Pro"))
    wait_text(s, "F2LXQ011KXF")
    fill_intake(s, "95新", ["3000", "3200", "3600"])
    phones.plug(FIRST, name="插入的手机", serial="PLUGGED00001")
    wait_until(lambda: readings_of(platform, FIRST), "the plugged phone is uploaded")
    # Its reading selects its record: the confirmation opened for the other one closes.
    s.wait_for("return document.body.innerText.includes('PLUGGED00001')", 30)
    s.wait_for("return !document.body.innerText.includes('确认入库吗?')", 10)
    shot("clerk-1-plugged-while-confirming")
    time.sleep(1)
    check_eq(platform.requests("Inbound"), [], "nothing taken into stock")


def batch_with_slow_server(s, platform, shot):
    """Two presses of the batch dialog's 确认 while the server is slow send one intake."""
    box = s.find('//*[normalize-space(text())="iPhone 13 Pro"]/ancestor::*[input[@type="checkbox"]][1]/input[@type="checkbox"]')
    s.click(box)
    s.click(by_text(s, "入库", "button"))
    wait_text(s, "批量确认入库")
    s.send_keys(s.find('//div[@role="dialog"]//tbody//input[@placeholder="¥0"]'), "1200")
    platform.fault("Inbound", delayMs=4000, times=1)
    batch_confirm = '//div[@role="dialog"][.//*[normalize-space(.)="批量确认入库"]]//button[normalize-space(.)="确认"]'
    intake_confirm = '//div[@role="dialog"][.//*[normalize-space(.)="确认入库吗?"]]//button[normalize-space(.)="确认"]'
    s.click(s.find(batch_confirm))
    s.click(s.find(intake_confirm))
    wait_until(lambda: platform.requests("Inbound"), "the intake is sent", timeout=20)
    shot("clerk-2-batch-sending")
    # The second press: a confirmation, if one opens again, is confirmed too.
    with contextlib.suppress(Exception):
        s.click(s.find(batch_confirm))
    if confirmation_open(s):
        s.click(s.find(intake_confirm))
    wait_toast(s, "批量入库完成，成功 1 台", timeout=30)
    time.sleep(1)
    check_eq(len(platform.requests("Inbound")), 1, "one Inbound call for one confirmation")


def logout_during_reading(s, platform, phones, shot):
    """A reading that answers after logout leaves nothing behind: after the next login the phone is read."""
    platform.fault("ReadPhone", delayMs=READING_DELAY_S * 1000, times=1)
    phones.plug(SECOND, name="慢读手机", serial="SLOWREAD0001")
    wait_until(lambda: readings_of(platform, SECOND), "the reading is sent")
    answered_at = readings_of(platform, SECOND)[0]["at_ms"] / 1000 + READING_DELAY_S
    # The toast of the plugged phone lies over the user menu until it closes.
    s.wait_for("return !document.querySelector('[role=status]')", 10)
    s.click(by_text(s, NICK))
    s.click(by_text(s, "🚪退出登录"))
    s.click(by_text(s, "确定", "button"))
    wait_text(s, "欢迎使用Korvane入库助手")
    check(time.time() < answered_at - 1, "logged out while the reading runs")
    # The slow reading answers while the login page is shown: no toast of it there.
    time.sleep(answered_at + 2 - time.time())
    texts = s.execute("return [...document.querySelectorAll('[role=status]')].map(t => t.innerText)")
    check(not any("检测设备" in t for t in texts), f"no reading toast on the login page: {texts}")
    shot("clerk-3-logged-out")
    # Unplugged while nobody is logged in, then plugged again under the next login (another clerk).
    phones.unplug(SECOND)
    log_in(s, mobile="13900139000")
    s.wait_for("return document.querySelector('.main-page')", 30)
    time.sleep(3)
    phones.plug(SECOND, name="慢读手机", serial="SLOWREAD0001")
    wait_until(lambda: len(readings_of(platform, SECOND)) >= 2, "the phone is read again after the next login")
    s.wait_for("return document.body.innerText.includes('SLOWREAD0001')", 30)
    shot("clerk-4-read-again")


def main():
    program, fake_server, tools_bin, templates, out_dir = sys.argv[1:6]
    os.makedirs(out_dir, exist_ok=True)
    log_path = os.path.join(out_dir, "clerk-program.log")
    with test_run([log_path], "korvane-clerk-e2e-") as (root, stack):
        phones, platform, screen, env = phone_station(stack, root, fake_server, tools_bin, templates,
                                                      {"skus": [SKU], "records": [seeded()]})
        env["API_TIMEOUT"] = "60"  # the slow server's 12 s stay within a server call's limit
        with Program(program, env, log_path) as app:
            s = app.session
            shot = lambda name: screenshot(screen.display, os.path.join(out_dir, f"{name}.png"), session=s)  # noqa: E731
            log_in(s)
            s.wait_for("return document.querySelector('.main-page')", 30)
            wait_text(s, "iPhone 13 Pro")
            plug_during_confirmation(s, platform, phones, shot)
            batch_with_slow_server(s, platform, shot)
            logout_during_reading(s, platform, phones, shot)
    print("clerk's hands end-to-end test passed")


if __name__ == "__main__":
    main()
