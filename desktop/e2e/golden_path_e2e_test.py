#!/usr/bin/env python3
"""The whole road of a phone in the real window, without a click between plug-in and upload:
log in with an SMS code, plug a simulated phone in, the reading is uploaded (every field of the
ReadPhone form checked against the phone's fixture), the main page opens with the device-connected
dialog, the record is taken into stock, the phone is unplugged; then two phones plugged in at once
are each uploaded exactly once; the probe daemon is killed and a phone plugged in afterwards is still
uploaded; killed four times in a row, the page says once that phones cannot be watched and once
that watching is back, and a phone plugged in then is uploaded. Screenshots of each step land in the output folder.
Usage: golden_path_e2e_test.py <program> <fake-platform-server> <fake-tools-bin> <phone-templates> <output-folder>"""
import json
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Program, by_text, check, check_eq, fill_intake, log_in, phone_station,  # noqa: E402
                     record_toasts, screenshot, test_run, toasts_shown, wait_text, wait_toast, wait_until)

UDID = "00008030-001A2B3C4D5E6F01"
TWINS = ["00008030-00AA00000000BB01", "00008030-00AA00000000BB02"]
LATE = "00008030-00CC00000000DD01"
AFTER_KILLS = "00008030-00EE00000000FF01"
SKU = {"id": "1", "create_date": "2026-01-01 00:00:00", "update_date": "2026-01-01 00:00:00", "if_del": 0,
       "sku_id": "SKU-IP7-128", "sku_code": "MNH12", "color_en": "Black", "a_number": "A1660",
       "product_name": "iPhone 7", "color_cn": "黑色", "storage": "128GB"}

# What the page must send for the iphone7 template: its identity, the battery the probe reads from
# its GasGauge (1600 of 1751 mAh, 275 cycles) and the SKU id of its model number.
EXPECTED_READING = {
    "sku_id": "SKU-IP7-128", "serial_number": "F71ZQ2X4HG74", "imei1": "355341086420188",
    "model_type": "iPhone9,1", "system_version": "13.3.1", "battery_health": "91", "charge_count": "275",
    "sales_model": "MNH12", "ecid": "1483920573816204", "udid": UDID, "jailbreak_status": "false",
    "activation_status": "已激活", "id_lock_status": "有锁", "sales_region": "CH/A",
}


def check_reading(form, expected):
    for key, want in expected.items():
        check_eq(form.get(key), want, f"ReadPhone field {key}")
    check(re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", form.get("read_time", "")), f"read_time {form.get('read_time')!r}")
    check_eq(sorted(k for k in form if k != "token"), sorted(list(expected) + ["read_time"]), "ReadPhone fields")
    check(form.get("token"), "ReadPhone carries the token")


def road(s, platform, phones, out_dir, display):
    shot = lambda name: screenshot(display, os.path.join(out_dir, f"golden-{name}.png"), session=s)  # noqa: E731
    log_in(s)
    s.wait_for("return document.querySelector('.landing-page')", 30)
    shot("1-landing")

    # Plug in: read and uploaded without a click.
    phones.plug(UDID)
    readings = platform.wait_requests("ReadPhone", 1, timeout=60)
    check_eq(len(readings), 1, "one ReadPhone upload")
    check_reading(readings[0]["form"], EXPECTED_READING)
    wait_text(s, "设备已连接!")
    s.wait_for("return document.querySelector('.main-page')")
    check_eq(s.execute("return localStorage.getItem('app_current_page')"), "main", "stored page value")
    shot("2-device-connected")
    s.click(by_text(s, "我知道了", "button"))
    s.wait_for("return !document.body.innerText.includes('设备已连接!')")
    shot("3-main")

    # The clerk picks the new reading from the list and takes it into stock.
    s.click(by_text(s, SKU["product_name"]))
    wait_text(s, "一键入库")
    wait_text(s, EXPECTED_READING["serial_number"])
    shot("4-detail")
    fill_intake(s, "95新", ["1500", "1700", "1900"])
    s.click(by_text(s, "确认", "button"))
    wait_toast(s, "成功入库 1 台")
    inbound = platform.wait_requests("Inbound", 1)
    check_eq(len(inbound), 1, "one Inbound call")
    items = json.loads(inbound[0]["form"]["req_list"])
    check_eq(items, [{"id": items[0]["id"], "condition": 3, "purchase_cost": 1500, "market_price": 1700,
                      "sale_price": 1900}], "Inbound form")
    check(items[0]["id"], "the intake names the uploaded record")
    return readings[0]


def unplug_and_twins(s, platform, phones, out_dir, display):
    shot = lambda name: screenshot(display, os.path.join(out_dir, f"golden-{name}.png"), session=s)  # noqa: E731
    phones.unplug(UDID)
    wait_toast(s, "设备已断开: iPhone7_1331", timeout=30)
    shot("5-unplugged")

    before = len(platform.requests("ReadPhone"))
    phones.plug(TWINS[0], name="双机一号", serial="TWIN00000001")
    phones.plug(TWINS[1], name="双机二号", serial="TWIN00000002")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        got = {r["form"]["udid"] for r in platform.requests("ReadPhone")[before:]}
        if got >= set(TWINS):
            break
        time.sleep(0.2)
    # Give a second upload of either phone a fair chance to show up before counting.
    time.sleep(3)
    udids = sorted(r["form"]["udid"] for r in platform.requests("ReadPhone")[before:])
    check_eq(udids, sorted(TWINS), "each of two phones plugged in at once uploaded exactly once")
    # On the main page each new reading is listed and selected as its upload answers.
    s.wait_for(f"return {json.dumps(TWINS)}.some(u => document.body.innerText.includes(u))")
    s.wait_for("return document.body.innerText.includes('TWIN00000001') || document.body.innerText.includes('TWIN00000002')")
    shot("6-two-phones")


def probe_daemons(phones_dir):
    """Process ids of the probe daemons reading this run's phones."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if b"--daemon" in args and b"FAKE_IDEVICE_DIR=" + phones_dir.encode() in env:
            pids.append(int(entry))
    return pids


def plug_and_wait_upload(platform, phones, udid, **phone):
    """Plugs a phone in and waits (60 s at most) for its ReadPhone upload; returns its uploads."""
    before = len(platform.requests("ReadPhone"))
    phones.plug(udid, **phone)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if any(r["form"]["udid"] == udid for r in platform.requests("ReadPhone")[before:]):
            break
        time.sleep(0.2)
    return [r for r in platform.requests("ReadPhone")[before:] if r["form"]["udid"] == udid]


def daemon_killed(s, platform, phones, out_dir, display):
    """The probe daemon is killed outright: a new one takes its place, and a phone plugged in
    afterwards is read and uploaded as before."""
    killed = probe_daemons(phones.dir)
    check(killed, "a probe daemon runs")
    for pid in killed:
        os.kill(pid, signal.SIGKILL)
    late = plug_and_wait_upload(platform, phones, LATE, name="后插手机", serial="LATE00000001")
    check_eq(len(late), 1, "the phone plugged in after the daemon was killed is uploaded once")
    check(not set(probe_daemons(phones.dir)) & set(killed), "the killed daemon is not counted on")
    s.wait_for("return document.body.innerText.includes('LATE00000001')")
    screenshot(display, os.path.join(out_dir, "golden-7-after-daemon-killed.png"), session=s)


def daemon_killed_in_a_row(s, platform, phones, out_dir, display):
    """The probe daemon is killed as soon as it starts, again and again (four times at least):
    the page says once that phones cannot be watched, the program starts a daemon again after its
    pause and says once that watching is back, and a phone plugged in then is read and uploaded.
    The kills go on until the page says so: a daemon that a loaded machine let run its full pause
    before it was killed counts as a healthy one and starts the row anew."""
    lost, back = "设备监听已中断，正在自动恢复…", "设备监听已恢复"
    record_toasts(s)
    killed = set()
    deadline = time.monotonic() + 120
    while len(killed) < 4 or not toasts_shown(s, lost):
        check(time.monotonic() < deadline, f"the page says phones cannot be watched ({len(killed)} kills)")
        running = set(probe_daemons(phones.dir)) - killed
        for pid in running:
            os.kill(pid, signal.SIGKILL)
        killed |= running
        time.sleep(0.05)
    screenshot(display, os.path.join(out_dir, "golden-8-watch-lost.png"), session=s)
    wait_until(lambda: toasts_shown(s, back), "the page says watching is back", timeout=60)
    screenshot(display, os.path.join(out_dir, "golden-9-watch-back.png"), session=s)
    uploaded = plug_and_wait_upload(platform, phones, AFTER_KILLS, name="恢复后手机", serial="BACK00000001")
    check_eq(len(uploaded), 1, "the phone plugged in after the daemon came back is uploaded once")
    check_eq([toasts_shown(s, lost), toasts_shown(s, back)], [1, 1], "each notice shown once")


def main():
    program, fake_server, tools_bin, templates, out_dir = sys.argv[1:6]
    os.makedirs(out_dir, exist_ok=True)
    log_path = os.path.join(out_dir, "golden-program.log")
    with test_run([log_path], "korvane-golden-e2e-") as (root, stack):
        phones, platform, screen, env = phone_station(stack, root, fake_server, tools_bin, templates, {"skus": [SKU]})
        with Program(program, env, log_path) as app:
            road(app.session, platform, phones, out_dir, screen.display)
            unplug_and_twins(app.session, platform, phones, out_dir, screen.display)
            daemon_killed(app.session, platform, phones, out_dir, screen.display)
            daemon_killed_in_a_row(app.session, platform, phones, out_dir, screen.display)
    print("golden path end-to-end test passed")


if __name__ == "__main__":
    main()
