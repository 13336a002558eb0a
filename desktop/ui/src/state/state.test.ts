import type { Life } from "../device/lifecycle";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSession, savedLoginFailure } from "./session";
import { isValid, loadAuth, nowSeconds, saveAuth } from "./authStore";
import { initialDevices, initialPage, shownFailureText } from "./pageState";
import { threeDayWindow } from "../pages/threeDayWindow";

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("login record", () => {
  it.each([
    [1000, 100, 1099, true],
    [1000, 100, 1100, false],
    [1000, 0, 1000, false],
    [1000, 100, 999, true],
  ])("login_time %d, expire_time %d, now %d: valid %s", (login_time, expire_time, now, want) => {
    expect(isValid({ nick_name: "a", login_time, expire_time }, now)).toBe(want);
  });

  it("load drops an expired record from storage and keeps a valid one", () => {
    saveAuth({ nick_name: "张三", expire_time: 10, login_time: nowSeconds() - 10 });
    expect(loadAuth()).toBeNull();
    expect(localStorage.getItem("auth_data")).toBeNull();

    const valid = { nick_name: "张三", expire_time: 3600, login_time: nowSeconds(), shop_name: "店" };
    saveAuth(valid);
    expect(loadAuth()).toEqual(valid);
    expect(JSON.parse(localStorage.getItem("auth_data")!)).not.toHaveProperty("token");
  });

  it("unreadable content is logged and reads as none", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.setItem("auth_data", "{not json");
    expect(loadAuth()).toBeNull();
    expect(log).toHaveBeenCalledWith("从缓存读取 token 失败:", expect.anything());
  });
});

describe("restore rule", () => {
  const valid = () => saveAuth({ nick_name: "n", expire_time: 3600, login_time: nowSeconds() });
  it.each([
    ["main", true, "main"],
    ["landing", true, "landing"],
    ["main", false, "login"],
    ["landing", "expired", "login"],
    ["login", true, "login"],
    [null, true, "login"],
    ["foo", true, "login"],
    ["Main", true, "login"],
    ["", true, "login"],
  ])("stored %j, login %s: %s", (stored, login, want) => {
    if (stored !== null) localStorage.setItem("app_current_page", stored);
    if (login === true) valid();
    if (login === "expired") saveAuth({ nick_name: "n", expire_time: 10, login_time: nowSeconds() - 10 });
    expect(initialPage()).toBe(want);
  });

  it("device list: missing or not JSON gives empty, an array is kept", () => {
    expect(initialDevices()).toEqual([]);
    localStorage.setItem("app_devices_state", "not json[");
    expect(initialDevices()).toEqual([]);
    // Entries that are not device records are dropped: later handling reads their UDID.
    const kept = { deviceInfo: { udid: "u" } };
    localStorage.setItem("app_devices_state", JSON.stringify([{}, { udid: "x" }, null, 3, { deviceInfo: {} }, kept]));
    expect(initialDevices()).toEqual([kept]);
  });
});

describe("shown failure text", () => {
  it.each([
    ["请求失败: API 返回错误: 验证码错误", "验证码错误"],
    ["API 返回错误: 首行\n第二行", "首行"],
    ["API 返回错误: ", "API 返回错误: "],
    ["请求失败: timeout", "请求失败: timeout"],
  ])("%j shows %j", (text, want) => {
    expect(shownFailureText(text)).toBe(want);
  });

  it("a failure the page raises reads Error: and its message", () => {
    expect(shownFailureText(new Error("登录数据格式错误"))).toBe("Error: 登录数据格式错误");
  });
});

describe("three-day window", () => {
  it("runs from the day before yesterday to the end of today, zero-padded", () => {
    expect(threeDayWindow(new Date(2026, 2, 1, 9, 5, 7))).toEqual({
      bt: "2026-02-27 00:00:00",
      et: "2026-03-01 23:59:59",
    });
  });
});

vi.mock("../ipc", () => ({ invoke: vi.fn(async () => null), listen: vi.fn() }));

describe("session", () => {
  const device = { deviceInfo: { udid: "u1", deviceName: "A", productType: "iPhone14,5", modelName: "", serialNumber: "s", productVersion: "17" } };

  it("stores the device list while it has entries and removes the key when it empties", () => {
    const { scope, store } = createSession();
    scope().setDevices([device]);
    expect(JSON.parse(localStorage.getItem("app_devices_state")!)).toEqual([device]);
    expect(store.get().devices).toEqual([device]);
    scope().setDevices([]);
    expect(localStorage.getItem("app_devices_state")).toBeNull();
  });

  it("refresh without a record list warns and yields no rows; with one it yields the list's rows", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const session = createSession();
    await expect(session.refresh()).resolves.toEqual([]);
    expect(warn).toHaveBeenCalledWith("DeviceList ref 未初始化");
    const rows = [{ id: "r1" }] as never[];
    const stop = session.provideRecords(async () => rows);
    await expect(session.refresh()).resolves.toBe(rows);
    stop();
    await expect(session.refresh()).resolves.toEqual([]);
  });

  it("logout empties the shared state; work started before it changes nothing and says nothing", () => {
    const session = createSession();
    const toasts: string[] = [];
    session.showToastsWith((m) => toasts.push(m));
    const before = session.scope();
    before.setDevices([device]);
    const read: Life = { phones: new Map([["u1", { phase: "uploaded", device, op: 1, attempt: 0, sent: [0] }]]), nextOp: 2 };
    before.update({ selectedDeviceIds: ["u1"], selectedRecord: { id: "r" } as never, life: read, deviceDialogOpen: true });
    session.logout();
    const emptied = { page: "login", devices: [], selectedDeviceIds: [], selectedRecord: null, deviceDialogOpen: false };
    expect(session.store.get()).toMatchObject(emptied);
    expect(session.store.get().life.phones.size).toBe(0);
    expect(localStorage.getItem("app_devices_state")).toBeNull();

    before.update({ life: read, selectedRecord: { id: "late" } as never });
    before.setDevices([device]);
    before.info("检测设备甲已入库");
    expect(session.store.get()).toMatchObject(emptied);
    expect(session.store.get().life.phones.size).toBe(0);
    expect(toasts).toEqual(["已退出登录"]);
    expect(before.alive()).toBe(false);
    expect(session.scope().alive()).toBe(true);
  });

  it.each([
    ["配置错误: 未找到登录信息", "yes"],
    ["配置错误: 登录已过期，请重新登录", "yes"],
    ["JSON 解析错误: EOF while parsing a value at line 1 column 0", "maybe"],
    ["API 返回错误: 未找到登录信息", "no"],
    ["HTTP 请求错误: 请求失败: timeout", "no"],
    ["配置错误: 手机号格式不正确", "no"],
  ])("%j is a failure of the saved login: %s", (text, want) => {
    expect(savedLoginFailure(text)).toBe(want);
  });
});
