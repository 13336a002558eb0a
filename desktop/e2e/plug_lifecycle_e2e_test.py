#!/usr/bin/env python3
"""Each plug-in gives exactly one record, in the real window with simulated phones, against a
platform double that stores each reading before its answer is withheld past the program's limit,
made unreadable or of the wrong shape: the page finds the stored reading and sends it once. A phone
unplugged while its battery is read is not uploaded; one unplugged while its upload runs and
plugged back is read again once that upload has ended.
A withheld answer ends the program's call at its limit (10 s), long after the phone came back.
Usage: plug_lifecycle_e2e_test.py <program> <fake-platform-server> <fake-tools-bin> <phone-templates> <output-folder>"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Program, check_eq, log_in, phone_station, readings_of, screenshot, test_run,  # noqa: E402
                     wait_toast, wait_until)

# Stored, then: the answer held past the program's limit, an unreadable body, a code of the wrong type.
STORED_BUT_LOST = [
    ("00008030-00EE00000000AA01", "LOSTANSWER01", {"hold": True}),
    ("00008030-00EE00000000AA02", "UNREADABLE02", {"body": '{"code":0,"data":{"id":'}),
    ("00008030-00EE00000000AA03", "WRONGSHAPE03", {"wrongType": True}),
]
REPLUGGED = ("00008030-00EE00000000AA04", "REPLUGGED004")
UNPLUGGED = ("00008030-00EE00000000AA05", "UNPLUGGED005")
BATTERY_QUERY = "-q com.apple.mobile.battery"
API_TIMEOUT_S = 10  # the default limit: a withheld answer ends the call after it


def seeded():
    """A reading of today, so the clerk lands on the main page, where each found reading is selected."""
    return {"id": "S1", "product_name": "iPhone 13 Pro", "udid": "00008110-0011C2E0A41801E", "state": 0,
            "serial_number": "F2LXQ011KXF", "read_time": time.strftime("%Y-%m-%d %H:%M:%S")}



def lookups_of(platform, serial):
    return [r for r in platform.requests("QueryInboundRecord") if r["form"].get("keyword") == serial]



def unplugged_during_battery(s, phones, tool_log):
    """Unplugged while its battery is read: the tools fail as the phone goes, and nothing is
    uploaded for it (counted at the end, after the other phones' readings)."""
    udid, serial = UNPLUGGED
    # The battery query takes a while, so the phone can leave while it runs. The delay is there from
    # the start: written after the plug, a loaded machine let the query run before it and succeed.
    phones.plug(udid, name="拔出手机", serial=serial, extra={"ideviceinfo-q-com.apple.mobile.battery.delay_ms": "3000"})

    def battery_query_started():
        with open(tool_log, encoding="utf-8") as f:
            return any(udid in line and BATTERY_QUERY in line for line in f)
    wait_until(battery_query_started, "the battery query runs")
    phones.unplug(udid)
    wait_toast(s, "设备已断开: 拔出手机", timeout=30)


def stored_but_lost(s, platform, phones, shot):
    """The reading is on the platform though its answer was lost: looked up, not sent again."""
    for n, (udid, serial, fault) in enumerate(STORED_BUT_LOST, start=1):
        platform.fault("ReadPhone", times=1, **fault)
        phones.plug(udid, name=f"丢失应答{n}", serial=serial)
        wait_until(lambda: readings_of(platform, udid), f"{serial}: the reading is sent")
        if fault.get("hold"):
            wait_until(lambda: platform._call("GET", "/__fake/held")["held"] == 1, "the answer is held")
        wait_until(lambda: lookups_of(platform, serial), f"{serial}: the page asks the platform for the reading")
        if fault.get("hold"):
            platform._call("POST", "/__fake/release")
        # Selected once found: the detail pane shows the phone's serial number.
        s.wait_for(f"return document.body.innerText.includes('{serial}')", 30)
        shot(f"lifecycle-{n}-found")


def replugged_during_upload(s, platform, phones, shot):
    """Unplugged while its upload runs (stored, the answer held until the program's limit ends the
    call) and plugged back meanwhile: read again once that upload has ended."""
    udid, serial = REPLUGGED
    platform.fault("ReadPhone", times=1, hold=True)
    phones.plug(udid, name="重插手机", serial=serial)
    wait_until(lambda: platform._call("GET", "/__fake/held")["held"] == 1, "the first upload is under way")
    phones.unplug(udid)
    wait_toast(s, "设备已断开: 重插手机", timeout=30)
    phones.plug(udid, name="重插手机", serial=serial)
    wait_until(lambda: len(readings_of(platform, udid)) >= 2, "the phone plugged back is read once the upload ends",
               timeout=90)
    platform._call("POST", "/__fake/release")
    shot("lifecycle-4-replugged")


def main():
    program, fake_server, tools_bin, templates, out_dir = sys.argv[1:6]
    os.makedirs(out_dir, exist_ok=True)
    log_path = os.path.join(out_dir, "lifecycle-program.log")
    with test_run([log_path], "korvane-lifecycle-e2e-") as (root, stack):
        phones, platform, screen, env = phone_station(stack, root, fake_server, tools_bin, templates,
                                                      {"records": [seeded()]})
        env["API_TIMEOUT"] = str(API_TIMEOUT_S)
        tool_log = os.path.join(root, "tools.log")
        open(tool_log, "w").close()
        env["FAKE_IDEVICE_LOG"] = tool_log
        with Program(program, env, log_path) as app:
            s = app.session
            shot = lambda name: screenshot(screen.display, os.path.join(out_dir, f"{name}.png"), session=s)  # noqa: E731
            log_in(s)
            s.wait_for("return document.querySelector('.main-page')", 30)
            unplugged_during_battery(s, phones, tool_log)
            stored_but_lost(s, platform, phones, shot)
            replugged_during_upload(s, platform, phones, shot)
            for udid, serial, _ in STORED_BUT_LOST:
                check_eq(len(readings_of(platform, udid)), 1, f"{serial}: one upload for one plug-in")
            check_eq(len(readings_of(platform, REPLUGGED[0])), 2, "two plug-ins, two uploads")
            check_eq(readings_of(platform, UNPLUGGED[0]), [], "nothing uploaded for the phone that left")
    print("plug lifecycle end-to-end test passed")


if __name__ == "__main__":
    main()
