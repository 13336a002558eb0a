#!/usr/bin/env python3
"""A detach is not lost while another phone's battery query hangs, in the real window with
simulated phones: A and B plugged on the landing page, B's battery query never answers, A is
uploaded (the page moves to the main page), then B is unplugged: "设备已断开" shows for B and B is
never uploaded, not even once its hung battery query has given up.
Usage: two_phones_detach_e2e_test.py <program> <fake-platform-server> <fake-tools-bin> <phone-templates> <output-folder>"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Program, check_eq, log_in, phone_station, readings_of, screenshot, test_run,  # noqa: E402
                     wait_toast, wait_until)

A = ("00008030-00EE00000000BB01", "甲手机")
B = ("00008030-00EE00000000BB02", "乙手机")
C = ("00008030-00EE00000000BB03", "丙手机")
BATTERY_QUERY = "-q com.apple.mobile.battery"



def tool_runs(tool_log, *parts):
    with open(tool_log, encoding="utf-8") as f:
        return sum(1 for line in f if all(p in line for p in parts))



def main():
    program, fake_server, tools_bin, templates, out_dir = sys.argv[1:6]
    os.makedirs(out_dir, exist_ok=True)
    log_path = os.path.join(out_dir, "two-phones-detach-program.log")
    with test_run([log_path], "korvane-two-phones-e2e-") as (root, stack):
        phones, platform, screen, env = phone_station(stack, root, fake_server, tools_bin, templates, {})
        tool_log = os.path.join(root, "tools.log")
        open(tool_log, "w").close()
        env["FAKE_IDEVICE_LOG"] = tool_log
        with Program(program, env, log_path) as app:
            s = app.session
            log_in(s)
            s.wait_for("return document.querySelector('.landing-page')", 30)
            phones.plug(A[0], name=A[1], extra={"ideviceinfo-q-com.apple.mobile.battery.delay_ms": "1500"})
            phones.plug(B[0], name=B[1], extra={"ideviceinfo-q-com.apple.mobile.battery.hang": ""})
            platform.wait_requests("ReadPhone", 1, timeout=60)
            check_eq([r["form"].get("udid") for r in platform.requests("ReadPhone")], [A[0]], "A is uploaded first")
            s.wait_for("return document.querySelector('.main-page')", 30)
            wait_until(lambda: tool_runs(tool_log, B[0], BATTERY_QUERY) > 0, "B's battery query runs")
            phones.unplug(B[0])
            wait_toast(s, "设备已断开: " + B[1], timeout=30)
            screenshot(screen.display, os.path.join(out_dir, "two-phones-detach.png"), session=s)
            # The hung query ends only at the program's limit: once every battery query of B has
            # ended (its tool killed or failed), B's lifecycle has had its chance to upload.
            wait_until(lambda: "获取电池信息失败" in open(log_path, encoding="utf-8", errors="replace").read(),
                       "B's battery query gives up", timeout=120)
            # A phone plugged afterwards is read and uploaded: an upload of B would have come first.
            phones.plug(C[0], name=C[1])
            wait_until(lambda: readings_of(platform, C[0]), "C is uploaded")
            check_eq(readings_of(platform, B[0]), [], "nothing uploaded for the phone that left")
    print("two phones detach end-to-end test passed")


if __name__ == "__main__":
    main()
