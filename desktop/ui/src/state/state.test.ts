import { renderHook, act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useMainState } from "./mainState";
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
    localStorage.setItem("app_devices_state", '[{"udid":"x"}]');
    expect(initialDevices()).toEqual([{ udid: "x" }]);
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

describe("main state", () => {
  const device = { deviceInfo: { udid: "u1", deviceName: "A", productType: "iPhone14,5", modelName: "", serialNumber: "s", productVersion: "17" } };

  it("stores the device list while it has entries and removes the key when it empties", () => {
    const { result } = renderHook(() => useMainState());
    act(() => result.current.setDevices([device]));
    expect(JSON.parse(localStorage.getItem("app_devices_state")!)).toEqual([device]);
    expect(result.current.devicesRef.current).toEqual([device]);
    act(() => result.current.setDevices([]));
    expect(localStorage.getItem("app_devices_state")).toBeNull();
  });

  it("refresh without a record list warns and yields no rows; with one it remembers the rows", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { result } = renderHook(() => useMainState());
    await expect(result.current.refresh()).resolves.toEqual([]);
    expect(warn).toHaveBeenCalledWith("DeviceList ref 未初始化");
    const rows = [{ id: "r1" }] as never[];
    result.current.recordList.current = { refreshRecords: async () => rows };
    await expect(result.current.refresh()).resolves.toBe(rows);
    expect(result.current.lastRows.current).toBe(rows);
  });

  it("reset empties the device list, ticks, selection and processed set", () => {
    const { result } = renderHook(() => useMainState());
    act(() => {
      result.current.setDevices([device]);
      result.current.setSelectedDeviceIds(["u1"]);
      result.current.setSelectedRecord({ id: "r" } as never);
      result.current.processed.current.add("u1");
      result.current.setDeviceDialogOpen(true);
    });
    act(() => result.current.reset());
    expect(result.current.devicesRef.current).toEqual([]);
    expect(result.current.selectedDeviceIds).toEqual([]);
    expect(result.current.selectedRecord).toBeNull();
    expect(result.current.processed.current.size).toBe(0);
    expect(result.current.deviceDialogOpen).toBe(false);
    expect(localStorage.getItem("app_devices_state")).toBeNull();
  });
});
