#!/usr/bin/env python3
"""The main page in the real window against the fake platform server: log in, the seeded readings
are listed, one is selected, shown in the detail pane and taken into stock with a grade and prices
(the Inbound form checked) and leaves the list; two ticked readings are deleted (the Remove form
checked); the batch intake dialog takes one more in; a list page with a null field shows its failure.
Screenshots of the main page and of each dialog at 1400x900, then the main page on a 1366x768 screen
with every part in reach; at both sizes the dialogs over scrolled panes, whose scroll bars stay under
them.
Usage: main_page_e2e_test.py <program> <fake-platform-server> <output-folder>"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (FakePlatform, Program, by_text, check, check_eq, display, fill_intake, log_in,  # noqa: E402
                     program_env, screenshot, test_run, wait_text, wait_toast)



def today_for_a_while():
    """The readings are listed under "今天": near midnight, wait for the new day before seeding them."""
    t = time.localtime()
    left = 86400 - (t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec)
    if left < 180:
        time.sleep(left + 1)
    return time.strftime("%Y-%m-%d %H:%M:%S")


NOW = today_for_a_while()


def reading(rid, name, n, **extra):
    return dict({"id": rid, "product_name": name, "udid": f"00008110-00{n:02d}1C2E0A41801E", "state": 0,
                 "serial_number": f"F2LXQ0{n:02d}KXF", "imei1": f"3569870912345{n:02d}", "read_time": NOW,
                 "model_type": "iPhone14,2", "system_version": "17.4.1", "battery_health": "88",
                 "charge_count": "412", "sales_model": "MLT83CH/A", "ecid": f"00113A2C1E{n:02d}",
                 "jailbreak_status": "false", "activation_status": "Activated", "id_lock_status": "",
                 "sales_region": "中国大陆", "color": "远峰蓝", "storage": "256GB", "sku_id": "SKU-13P-256"},
                **extra)


# The server lists the newest first: the fillers were read first and stand at the bottom.
FILLERS = [reading(f"F{n}", f"iPhone 8 备用机{n}", 20 + n) for n in range(1, 11)]
TAKEN, GONE_A, GONE_B, BATCH = (reading("M1", "iPhone 13 Pro", 1), reading("M2", "iPhone 12", 2),
                                reading("M3", "iPhone 11", 3), reading("M4", "iPhone XR", 4, color="", storage=""))
STATE = {"records": FILLERS + [BATCH, GONE_B, GONE_A, TAKEN]}

# The first element an XPath expression selects, in the page's own scripts.
AT = "const e = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;"

# Whether an element lies below the header and inside the window once scrolled into view.
REACHABLE = AT + """
e.scrollIntoView({block: 'nearest', inline: 'nearest'});
const r = e.getBoundingClientRect();
const header = document.querySelector('header').getBoundingClientRect();
return r.top >= header.bottom - 0.5 && r.left >= -0.5 && r.bottom <= innerHeight + 0.5 && r.right <= innerWidth + 0.5;
"""


# The detail heading with a product name of three lines: the green bar before the title stays
# beside its first line.
LONG_TITLE = AT + """
const name = e.textContent;
e.textContent = 'iPhone 15 Pro Max 官方认证翻新机 '.repeat(6);
const bar = e.previousElementSibling.getBoundingClientRect(), title = e.getBoundingClientRect();
e.textContent = name;
return title.height > 60 && bar.right <= title.left && bar.top >= title.top && bar.bottom <= title.top + 30;
"""


def text_xpath(text):
    """The innermost element whose whole text is `text`."""
    return f'//*[normalize-space(.)="{text}"][not(*[normalize-space(.)="{text}"])]'


def tick_box(s, name):
    """The checkbox of the record card that shows `name`."""
    return s.find(f'//*[normalize-space(text())="{name}"]/ancestor::*[input[@type="checkbox"]][1]/input[@type="checkbox"]')


def listed(s):
    """The product names in the record list, top to bottom."""
    return s.execute("""
        const box = [...document.querySelectorAll('input[type=checkbox]')].find(b => b.parentElement.innerText.trim() === '全选');
        if (!box) return [];
        const pane = box.closest('section');
        // The batch dialog is drawn inside the pane: its boxes are not cards.
        return [...pane.querySelectorAll('input[type=checkbox]')].filter(b => b !== box && !b.closest('[role=dialog]'))
          .map(b => b.nextElementSibling.firstElementChild.textContent);""")


def wait_listed(s, cond, what, timeout=20):
    deadline = time.monotonic() + timeout
    while True:
        names = listed(s)
        if cond(names):
            return names
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: list shows {names}")
        time.sleep(0.1)


def form_of(platform, endpoint, index=-1):
    form = platform.wait_requests(endpoint, 1)[index]["form"]
    check(form.pop("token", None), f"{endpoint} carries the token")
    return form


def intake_one(s, platform, shot):
    s.click(by_text(s, TAKEN["product_name"]))
    wait_text(s, "一键入库")
    for shown in [TAKEN["serial_number"], TAKEN["udid"], "已激活", "无锁", "88%", "412次", "信息无法获取", "远峰蓝"]:
        wait_text(s, shown)
    shot("main-page-detail")
    # The server's grade table: 1 全新 … 3 95新 … 5 8成新.
    fill_intake(s, "95新", ["3000", "3200", "3500"])
    shot("dialog-intake-confirm")
    s.click(by_text(s, "确认", "button"))
    wait_toast(s, "成功入库 1 台")
    check_eq(form_of(platform, "Inbound"), {"req_list": json.dumps(
        [{"id": "M1", "condition": 3, "purchase_cost": 3000, "market_price": 3200, "sale_price": 3500}],
        separators=(",", ":"))}, "Inbound form")
    wait_listed(s, lambda names: TAKEN["product_name"] not in names and names, "taken reading leaves the list")
    wait_text(s, "请选择或检测一个设备查看详情")


def delete_two(s, platform, shot):
    s.click(tick_box(s, GONE_B["product_name"]))
    s.click(tick_box(s, GONE_A["product_name"]))
    s.click(by_text(s, "删除", "button"))
    wait_text(s, "确认删除选中的 2 条设备？")
    shot("dialog-delete-confirm")
    s.click(by_text(s, "确认", "button"))
    wait_toast(s, "成功删除 2 条记录")
    # Row order: the list shows iPhone 12 above iPhone 11.
    check_eq(form_of(platform, "Remove"), {"ids": "M2,M3"}, "Remove form")
    names = wait_listed(s, lambda n: GONE_A["product_name"] not in n and GONE_B["product_name"] not in n and n,
                        "deleted readings leave the list")
    check_eq(names[0], BATCH["product_name"], "next reading on top")


def batch_one(s, platform, shot):
    s.click(tick_box(s, BATCH["product_name"]))
    s.click(by_text(s, "入库", "button"))
    wait_text(s, "批量确认入库")
    s.send_keys(s.find('//div[@role="dialog"]//tbody//input[@placeholder="¥0"]'), "1200")
    shot("dialog-batch-intake")
    s.click(s.find('//div[@role="dialog"]//button[normalize-space(.)="确认"]'))
    wait_text(s, "确认入库吗?")
    shot("dialog-batch-confirm")
    s.click(s.find('//div[@role="dialog"][.//*[normalize-space(.)="确认入库吗?"]]//button[normalize-space(.)="确认"]'))
    wait_toast(s, "批量入库完成，成功 1 台")
    check_eq(form_of(platform, "Inbound"), {"req_list": json.dumps(
        [{"id": "M4", "condition": 0, "purchase_cost": 1200, "market_price": 0, "sale_price": 0}],
        separators=(",", ":"))}, "batch Inbound form")
    names = wait_listed(s, lambda n: BATCH["product_name"] not in n and n, "batch reading leaves the list")
    check_eq(names, [f["product_name"] for f in reversed(FILLERS)], "the fillers stay listed")


# Every key of a listed reading; the server's page is refused whole for one null field.
ROW_KEYS = ["id", "create_date", "update_date", "qz_user_id", "sku_id", "serial_number", "imei1", "model_type",
            "system_version", "battery_health", "charge_count", "sales_model", "production_date", "ecid", "udid",
            "jailbreak_status", "activation_status", "id_lock_status", "icloud_status", "warranty_period",
            "sales_region", "cpu_info", "wifi_info", "read_time", "inbound_time", "product_name", "color", "storage",
            "condition_cn"]


def unreadable_page(s, platform):
    """A page with one null field: the clerk sees the failure, as for a failed fetch."""
    row = dict({k: "x" for k in ROW_KEYS}, condition=0, purchase_cost=0, market_price=0, sale_price=0, state=0,
               imei1=None)
    platform.fault("QueryInboundRecord", times=1, body=json.dumps({"code": 0, "data": {"list": [row], "total": 1},
                                                                    "msg": ""}, ensure_ascii=False))
    s.click(by_text(s, "昨天"))
    wait_toast(s, "JSON 解析错误: invalid type: null, expected a string")
    wait_text(s, "暂无记录数据")
    s.click(by_text(s, "今天"))
    wait_listed(s, lambda n: len(n) == 10, "the list back after the failure")


def scroll_panes(s):
    """Scrolls every pane that overflows halfway down: its scroll bar shows under the dialogs."""
    return s.execute("""
        const panes = [...document.querySelectorAll('*')].filter(e => {
          const o = getComputedStyle(e).overflowY;
          return (o === 'auto' || o === 'scroll') && e.scrollHeight > e.clientHeight + 1;
        });
        panes.forEach(e => { e.scrollTop = (e.scrollHeight - e.clientHeight) / 2; });
        return panes.length;""")


# The scroll bars of the panes: drawn in the page (the engine's overlay bars take no room and are
# painted over everything, dialogs included).
BARS_IN_PAGE = """
const panes = [...document.querySelectorAll('*')].filter(e => e.scrollHeight > e.clientHeight + 1
  && ['auto', 'scroll'].includes(getComputedStyle(e).overflowY));
return panes.length > 0 && panes.every(e => e.offsetWidth - e.clientWidth
  - parseFloat(getComputedStyle(e).borderLeftWidth) - parseFloat(getComputedStyle(e).borderRightWidth) > 0);"""


def dialogs_over_scrolled_list(s, shot, size):
    """The delete confirmation, the batch dialog and its intake confirmation over the scrolled panes."""
    s.click(tick_box(s, FILLERS[4]["product_name"]))
    s.click(by_text(s, "删除", "button"))
    wait_text(s, "确认删除选中的 1 条设备？")
    check(scroll_panes(s) >= 1, "the record list scrolls")
    check(s.execute(BARS_IN_PAGE), "scroll bars drawn in the page")
    shot(f"dialog-delete-confirm-scrolled-{size}")
    s.click(by_text(s, "取消", "button"))
    s.click(by_text(s, "入库", "button"))
    wait_text(s, "批量确认入库")
    s.send_keys(s.find('//div[@role="dialog"]//tbody//input[@placeholder="¥0"]'), "1200")
    scroll_panes(s)
    shot(f"dialog-batch-intake-scrolled-{size}")
    s.click(s.find('//div[@role="dialog"]//button[normalize-space(.)="确认"]'))
    wait_text(s, "确认入库吗?")
    scroll_panes(s)
    shot(f"dialog-batch-confirm-scrolled-{size}")
    s.click(s.find('//div[@role="dialog"][.//*[normalize-space(.)="确认入库吗?"]]//button[normalize-space(.)="取消"]'))
    s.click(s.find('//div[@role="dialog"]//button[normalize-space(.)="关闭"]'))
    s.click(tick_box(s, FILLERS[4]["product_name"]))


def first_run(s, platform, shot):
    log_in(s)
    names = wait_listed(s, lambda n: len(n) == 14, "seeded readings listed", timeout=30)
    check_eq(names[:4], ["iPhone 13 Pro", "iPhone 12", "iPhone 11", "iPhone XR"], "newest first")
    wait_text(s, NOW)
    shot("main-page-records")
    intake_one(s, platform, shot)
    delete_two(s, platform, shot)
    batch_one(s, platform, shot)
    unreadable_page(s, platform)
    dialogs_over_scrolled_list(s, shot, "1400x900")


def small_screen(s, shot):
    """The main page restored on a 1366x768 screen: the panes scroll, nothing is out of reach."""
    wait_listed(s, lambda n: len(n) == 10, "readings listed after the restart", timeout=30)
    size = s.execute("return [innerWidth, innerHeight]")
    check(size[0] <= 1366 and size[1] <= 768, f"window fits the screen: {size}")
    check(s.execute("const d = document.scrollingElement; return d.scrollWidth <= innerWidth && d.scrollHeight <= innerHeight"),
          "the page itself does not overflow the window")
    shot("main-page-1366x768")
    check(s.execute(AT + "const r = e.getBoundingClientRect(); return r.bottom <= innerHeight && r.top > 0",
                    '//select[option[normalize-space(.)="20条/页"]]'), "the pager stays in view at the bottom of the list")
    check(s.execute(AT + "return e.getBoundingClientRect().bottom > innerHeight", text_xpath(FILLERS[0]["product_name"])),
          "more readings than fit: the list scrolls")
    s.click(by_text(s, FILLERS[-1]["product_name"]))
    wait_text(s, "一键入库")
    for text in ["确认入库", "选择数据进行入库", FILLERS[0]["product_name"], "UDID"]:
        check(s.execute(REACHABLE, text_xpath(text)), f"{text!r} can be brought into view")
    check(s.execute("return document.scrollingElement.scrollTop === 0"), "only the panes scrolled")
    check(s.execute(LONG_TITLE, f'//h2[normalize-space(.)="{FILLERS[-1]["product_name"]}"]'),
          "the heading's bar stays on a long name's first line")
    s.click(tick_box(s, FILLERS[-1]["product_name"]))
    s.click(by_text(s, "入库", "button"))
    wait_text(s, "批量确认入库")
    check(s.execute(REACHABLE, '//div[@role="dialog"]//button[normalize-space(.)="确认"]'),
          "batch dialog's confirm button in view")
    shot("dialog-batch-intake-1366x768")
    s.click(s.find('//div[@role="dialog"]//button[normalize-space(.)="关闭"]'))
    s.click(tick_box(s, FILLERS[-1]["product_name"]))
    dialogs_over_scrolled_list(s, shot, "1366x768")


def main():
    program, fake_server, out_dir = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    log_path = os.path.join(out_dir, "main-page-program.log")
    with test_run([log_path], "korvane-main-e2e-") as (home, stack):
        platform = stack.enter_context(FakePlatform(fake_server, state=STATE, extra_args=["--expire-time", "86400"]))
        for size, run in [("1600x1000", first_run), ("1366x768", None)]:
            screen = display(stack, size)
            shot = lambda name, d=screen.display: screenshot(d, os.path.join(out_dir, f"{name}.png"), session=s)  # noqa: E731
            with Program(program, program_env(home, screen.display, platform.base_url), log_path) as app:
                s = app.session
                if run is first_run:
                    check_eq(s.execute("return [innerWidth, innerHeight]"), [1400, 900], "inner size")
                    first_run(s, platform, shot)
                else:
                    small_screen(s, shot)
    print("main page end-to-end test passed")


if __name__ == "__main__":
    main()
