import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { invoke, listen } from "../ipc";
import { nowSeconds } from "../state/authStore";
import type { Device, DeviceEvent } from "../api/types";
import { deferred, fakeCommands, type Handler } from "../testing/fakeCommands";
import { record } from "../pages/main/testRecords";
import { retryPause } from "./lifecycle";
import { sharedNext } from "./sharedNext";

vi.mock("../ipc", () => ({ invoke: vi.fn(), listen: vi.fn() }));
const invokeMock = vi.mocked(invoke);
const listenMock = vi.mocked(listen);


const phone = (udid: string, name: string, health = 0): Device => ({
  deviceInfo: { udid, deviceName: name, productType: "iPhone14,5", modelName: "iPhone 13", serialNumber: "SN" + udid,
    productVersion: "17.5", skuid: "sku-" + udid, activationState: "Activated" },
  batteryInfo: { healthPercentage: health, cycleCount: health ? 100 : 0 },
});
const A = phone("udid-a", "甲");
const B = phone("udid-b", "乙", 91);

let attached: Device[];
let emit: (payload: DeviceEvent) => void;
let unlisten: ReturnType<typeof vi.fn<() => Promise<void>>>;
function fake(extra: Record<string, Handler> = {}) {
  fakeCommands({
    start_daemon_watch: () => null,
    detect_devices: () => ({ devices: attached }),
    detect_devices_with_refresh: () => ({ devices: attached }),
    get_device_battery: (a) => ({ ...attached.find((d) => d.deviceInfo.udid === a!.udid)!, batteryInfo: { healthPercentage: 88, cycleCount: 200 } }),
    read_phone: (a) => ({ code: 0, msg: "", data: { id: "rec-" + (a!.request as { udid: string }).udid, state: 0 } }),
    query_inbound_record: () => ({ code: 0, msg: "", data: { list: [], total: 0 } }),
    logout: () => null,
    set_probex_token: () => null,
    reset_daemon_client: () => null,
    ...extra,
  });
}

const calls = (cmd: string) => invokeMock.mock.calls.filter((c) => c[0] === cmd);
const toastTexts = (kind: string) =>
  [...document.querySelectorAll(`.toast-${kind} .toast-message`)].map((t) => t.textContent);
const flush = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});
const attach = (d: Device) =>
  act(async () => emit({ eventType: "device_attached", timestamp: "t", data: { udid: d.deviceInfo.udid, deviceName: d.deviceInfo.deviceName } }));

/** The one phone attached: its event, and what the page does about it. */
async function plugIn(d: Device) {
  attached = [d];
  await attach(d);
  await flush();
}

function start(page: "landing" | "main", devices: Device[] = []) {
  localStorage.setItem("app_current_page", page);
  localStorage.setItem("auth_data", JSON.stringify({ nick_name: "店员", expire_time: 3600, login_time: nowSeconds() }));
  if (devices.length) localStorage.setItem("app_devices_state", JSON.stringify(devices));
  return render(<App />);
}

beforeEach(() => {
  localStorage.clear();
  invokeMock.mockReset();
  listenMock.mockReset();
  attached = [];
  unlisten = vi.fn<() => Promise<void>>(async () => {});
  listenMock.mockImplementation(async (_event, handler) => {
    emit = (payload) => handler({ event: "device-event", id: 1, payload } as never);
    return unlisten;
  });
  fake();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("readings", () => {
  it("the first reading on the landing page uploads, moves to main with the dialog, and the re-announced phone is not read again", async () => {
    start("landing");
    await flush();
    expect(calls("start_daemon_watch")).toHaveLength(1);
    await plugIn(A);
    expect(toastTexts("info")).toContain("检测到设备: 甲");
    expect(calls("get_device_battery")).toEqual([["get_device_battery", { udid: "udid-a" }]]);
    const request = calls("read_phone")[0][1]!.request as Record<string, string>;
    expect(request).toMatchObject({ udid: "udid-a", battery_health: "88", charge_count: "200", activation_status: "已激活" });
    expect(localStorage.getItem("app_current_page")).toBe("main");
    expect(document.querySelector(".main-page")).not.toBeNull();
    expect(screen.getByText("设备已连接!")).toBeTruthy();
    // Landing and main both watch: the move keeps the watch (and the daemon serving the readings).
    expect(unlisten).not.toHaveBeenCalled();
    expect(calls("start_daemon_watch")).toHaveLength(1);
    await attach(A);
    await flush();
    expect(calls("read_phone")).toHaveLength(1);
  });

  it("a ticked 不再提示 keeps the dialog closed, and the box writes its value at once", async () => {
    start("landing");
    await flush();
    localStorage.setItem("dontShowDeviceModal", "true");
    await plugIn(B);
    expect(document.querySelector(".main-page")).not.toBeNull();
    expect(screen.queryByText("设备已连接!")).toBeNull();
    expect(calls("get_device_battery")).toHaveLength(0); // health listed: no fetch
  });

  it("a phone already in stock warns, stays on the page and is not read again", async () => {
    fake({ read_phone: () => ({ code: 0, msg: "", data: { id: "r1", state: 1 } }) });
    start("landing");
    await flush();
    await plugIn(B);
    expect(toastTexts("warning")).toEqual(["检测设备乙已入库"]);
    expect(document.querySelector(".landing-page")).not.toBeNull();
    await attach(B);
    await flush();
    expect(calls("read_phone")).toHaveLength(1);
  });

  it("readings started close together upload each phone once", async () => {
    let answer: () => void = () => {};
    const gate = new Promise<void>((r) => (answer = r));
    fake({ read_phone: async () => (await gate, { code: 0, msg: "", data: { id: "r", state: 1 } }) });
    start("main");
    await flush();
    attached = [A, B];
    await attach(A);
    await attach(B);
    await flush();
    await act(async () => answer());
    await flush();
    expect(calls("read_phone").map((c) => (c[1]!.request as { udid: string }).udid).sort()).toEqual(["udid-a", "udid-b"]);
  });

  it.each([
    [{ reject: "API 返回错误: 设备已存在" }, "API 返回错误: 设备已存在"],
    [{ code: 5, msg: "额度不足", data: null }, "Error: 额度不足"],
    [{ code: 0, msg: "", data: null }, "Error: 无法读取请联系管理员"],
  ])("a failed upload (%j) shows %s; the platform is asked, and the phone is read again only after its pause", async (reply, text) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    fake({ read_phone: () => reply });
    start("main");
    await flush();
    await plugIn(B);
    expect(toastTexts("error")).toEqual([text]);
    expect(calls("query_inbound_record").some((c) => (c[1]!.request as { keyword: string }).keyword === "SNudid-b")).toBe(true);
    await attach(B);
    await flush();
    expect(calls("read_phone")).toHaveLength(1);
    await act(async () => vi.advanceTimersByTimeAsync(retryPause(1)));
    await flush();
    expect(calls("read_phone")).toHaveLength(2);
  });

  it("a failed battery fetch of a phone still listed uploads, with empty battery fields", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake({ get_device_battery: () => ({ reject: "命令执行失败: x" }) });
    start("main");
    await flush();
    await plugIn(A);
    expect(console.error).toHaveBeenCalledWith("[read_phone] 获取电池信息失败，确认设备仍在后使用列出的值:", "命令执行失败: x");
    expect(calls("read_phone")[0][1]!.request).toMatchObject({ battery_health: "", charge_count: "" });
  });
});

const detach = (d: Device, named = true) =>
  act(async () =>
    emit({ eventType: "device_detached", timestamp: "t", data: { udid: d.deviceInfo.udid, ...(named && { deviceName: d.deviceInfo.deviceName }) } }),
  );
/** A detach event without names, and the wait before the page confirms it by a detection. */
async function detachConfirmed(udid: string) {
  await act(async () => emit({ eventType: "device_detached", timestamp: "t", data: { udid } }));
  await act(async () => vi.advanceTimersByTimeAsync(1000));
}
const udidsRead = () => calls("read_phone").map((c) => (c[1]!.request as { udid: string }).udid);

function logOut() {
  fireEvent.click(screen.getByText("店员"));
  fireEvent.click(screen.getByText("🚪退出登录"));
  fireEvent.click(screen.getByText("确定"));
}

async function logIn() {
  fireEvent.change(screen.getByPlaceholderText("请输入11位手机号"), { target: { value: "13800138000" } });
  fireEvent.change(screen.getByPlaceholderText("请输入短信验证码"), { target: { value: "1234" } });
  fireEvent.click(screen.getByText("登陆", { selector: "button" }));
  await flush();
}

describe("one session's work stays in it", () => {
  it("a reading that answers after logout adds nothing and says nothing; after a new login the phone is read again", async () => {
    const answer = deferred<unknown>();
    fake({
      read_phone: () => answer.promise,
      verify_login: () => ({ code: 0, msg: "", data: { token: "t2", nick_name: "店员", expire_time: 3600 } }),
    });
    start("main");
    await flush();
    await plugIn(B);
    logOut();
    await flush();
    expect(screen.getByText("欢迎使用Korvane入库助手")).toBeTruthy();
    await act(async () => answer.resolve({ code: 0, msg: "", data: { id: "r1", state: 1 } }));
    await flush();
    expect(toastTexts("warning")).toEqual([]);

    fake({
      verify_login: () => ({ code: 0, msg: "", data: { token: "t2", nick_name: "店员", expire_time: 3600 } }),
      read_phone: () => ({ code: 0, msg: "", data: { id: "r2", state: 0 } }),
    });
    await logIn();
    expect(document.querySelector(".landing-page")).not.toBeNull();
    await attach(B);
    await flush();
    expect(udidsRead()).toEqual(["udid-b"]);
  });

  it("a command failing for the saved login's own reasons leads back to the login page", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fake({ read_phone: () => ({ reject: "配置错误: 未找到登录信息" }) });
    start("main");
    await flush();
    await plugIn(B);
    expect(screen.getByText("欢迎使用Korvane入库助手")).toBeTruthy();
    expect(localStorage.getItem("auth_data")).toBeNull();
    expect(toastTexts("error")).toEqual([]);
    expect(calls("logout")).toHaveLength(1);
  });

  it.each([
    ["the saved login cannot be read back", null, true],
    ["only the server's reply was unreadable", { token: "t", nick_name: "店员", expire_time: 3600 }, false],
  ])("a JSON failure of a reading when %s: back to the login page %s", async (_, saved, back) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake({
      read_phone: () => ({ reject: "JSON 解析错误: EOF while parsing a value at line 1 column 0" }),
      get_auth_status: () => saved,
    });
    start("main");
    await flush();
    await plugIn(B);
    expect(screen.queryByText("欢迎使用Korvane入库助手") !== null).toBe(back);
    expect(calls("logout")).toHaveLength(back ? 1 : 0);
  });
});

describe("a phone that goes while it is read", () => {
  it("is not marked as read: nothing is uploaded for it, and plugged back it is read", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const battery = deferred<unknown>();
    fake({ get_device_battery: () => battery.promise });
    start("main");
    await flush();
    await plugIn(A);
    attached = [];
    await detach(A);
    await flush();
    await act(async () => battery.reject("命令执行失败: 设备已断开"));
    await flush();
    expect(calls("read_phone")).toHaveLength(0);

    fake();
    await plugIn(A);
    expect(udidsRead()).toEqual(["udid-a"]);
    expect(calls("read_phone")[0][1]!.request).toMatchObject({ battery_health: "88" });
  });

  it("unplugged during its upload, it is read again when plugged back", async () => {
    const answer = deferred<unknown>();
    fake({ read_phone: () => answer.promise });
    start("main");
    await flush();
    await plugIn(B);
    attached = [];
    await detach(B);
    await act(async () => answer.resolve({ code: 0, msg: "", data: { id: "r1", state: 0 } }));
    await flush();
    fake();
    await plugIn(B);
    expect(udidsRead()).toEqual(["udid-b"]);
  });
});

describe("a failed reading", () => {
  it("is tried again while its phone stays, after a growing pause, until it uploads", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    let failures = 2;
    fake({ read_phone: () => (failures-- > 0 ? { reject: "HTTP 请求错误: 请求失败: timeout" } : { code: 0, msg: "", data: { id: "r", state: 0 } }) });
    start("main");
    await flush();
    await plugIn(B);
    expect(calls("read_phone")).toHaveLength(1);
    await act(async () => vi.advanceTimersByTimeAsync(retryPause(1) - 1));
    expect(calls("read_phone")).toHaveLength(1);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    await flush();
    expect(calls("read_phone")).toHaveLength(2);
    await act(async () => vi.advanceTimersByTimeAsync(retryPause(1)));
    expect(calls("read_phone")).toHaveLength(2); // the second pause is longer
    await act(async () => vi.advanceTimersByTimeAsync(retryPause(2) - retryPause(1)));
    await flush();
    expect(calls("read_phone")).toHaveLength(3);
    await act(async () => vi.advanceTimersByTimeAsync(retryPause(10) * 2));
    expect(calls("read_phone")).toHaveLength(3); // uploaded: no more tries
  });

  it("is not tried again once its phone has gone; the pause stays bounded", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    fake({ read_phone: () => ({ reject: "HTTP 请求错误: 请求失败: timeout" }) });
    start("main");
    await flush();
    await plugIn(B);
    attached = [];
    await detach(B);
    await flush();
    await act(async () => vi.advanceTimersByTimeAsync(retryPause(10) * 2));
    expect(calls("read_phone")).toHaveLength(1);
    expect([1, 2, 3, 10, 50].map(retryPause)).toEqual([3000, 6000, 12000, 60000, 60000]);
  });

  it("at start-up does not refresh the list or select its first row", async () => {
    fake({
      read_phone: () => ({ reject: "API 返回错误: 额度不足" }),
      query_inbound_record: () => ({ code: 0, msg: "", data: { list: [record({ id: "other", product_name: "无关机器" })], total: 1 } }),
    });
    attached = [B];
    start("main");
    await flush();
    expect(calls("read_phone")).toHaveLength(1);
    expect(toastTexts("error")).toEqual(["API 返回错误: 额度不足"]);
    expect(screen.getByText("请选择或检测一个设备查看详情")).toBeTruthy();
  });
});

describe("damaged stored device list", () => {
  it("entries that are not device records are dropped: a detach is handled, not thrown", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    fake({ detect_devices: () => new Promise(() => {}) }); // the start-up detection has not answered yet
    localStorage.setItem("app_devices_state", "[{}]");
    start("main");
    await flush();
    await detachConfirmed("udid-z");
    expect(toastTexts("info")).toContain("设备已断开: udid-z");
  });
});

describe("detach", () => {
  it("with devices listed it waits 1000 ms and lists again: a phone still there gives no toast", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    start("main", [A, B]);
    attached = [A, B];
    await flush();
    const before = calls("detect_devices_with_refresh").length;
    await act(async () => emit({ eventType: "device_detached", timestamp: "t", data: { udid: "udid-a" } }));
    expect(calls("detect_devices_with_refresh")).toHaveLength(before);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(calls("detect_devices_with_refresh")).toHaveLength(before + 1);
    expect(toastTexts("info").filter((t) => t!.startsWith("设备已断开"))).toEqual([]);

    attached = [B];
    await detachConfirmed("udid-a");
    expect(toastTexts("info")).toContain("设备已断开: 甲");
    expect(JSON.parse(localStorage.getItem("app_devices_state")!)).toEqual([B]);
  });

  it("with an empty device list the toast comes at once and names the udid; other events change nothing", async () => {
    start("main");
    await flush();
    await act(async () => emit({ eventType: "device_paired", timestamp: "t", data: { udid: "x" } }));
    await act(async () => emit({ eventType: "device_detached", timestamp: "t", data: { udid: "udid-z" } }));
    expect(toastTexts("info")).toEqual(["设备已断开: udid-z"]);
  });
});

describe("start-up detection", () => {
  it("reports a changed count, reads the unread phones and selects after each reading", async () => {
    attached = [A, B];
    start("main", [A, B, phone("udid-c", "丙")]);
    await flush();
    expect(toastTexts("info")).toContain("设备发生变化，共检测到 2 台设备");
    expect(calls("read_phone")).toHaveLength(2);
    expect(JSON.parse(localStorage.getItem("app_devices_state")!)).toHaveLength(2);
  });

  it.each([
    [[A], true],
    [[], false],
  ])("a detection failing at end of input with %j stored: all gone %s", async (stored, gone) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake({ detect_devices: () => ({ reject: "JSON 解析错误: EOF while parsing a value at line 1 column 0" }) });
    start("main", stored);
    await flush();
    expect(toastTexts("info").includes("检测到所有设备已断开连接")).toBe(gone);
    expect(localStorage.getItem("app_devices_state")).toBeNull();
  });

  it("does nothing on the login page; no Windows command without a Windows user-agent", async () => {
    localStorage.setItem("auth_data", JSON.stringify({ nick_name: "店员", expire_time: 3600, login_time: nowSeconds() }));
    render(<App />);
    await flush();
    expect(invokeMock).not.toHaveBeenCalled();
  });
});

describe("watch", () => {
  it("a stop asked while the start is under way stops listening as soon as the start completes", async () => {
    let started: () => void = () => {};
    fake({ start_daemon_watch: () => new Promise((r) => (started = () => r(null))) });
    start("landing");
    await flush();
    fireEvent.click(screen.getByText("店员"));
    fireEvent.click(screen.getByText("🚪退出登录"));
    fireEvent.click(screen.getByText("确定"));
    await act(async () => started());
    await flush();
    expect(listenMock.mock.calls.filter(([event]) => event === "device-event")).toHaveLength(1);
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it("a failed start is logged and the page does not listen", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake({ start_daemon_watch: () => ({ reject: "命令执行失败: 无法启动" }) });
    start("main");
    await flush();
    expect(console.error).toHaveBeenCalledWith("[设备监听] 启动失败:", "命令执行失败: 无法启动");
    expect(listenMock.mock.calls.filter(([event]) => event === "device-event")).toHaveLength(0);
  });
});

describe("AMS dialog on a Windows host", () => {
  beforeEach(() => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
  });

  const support = (installed: boolean, service_running: boolean) => ({ installed, service_running });

  it.each([
    [support(false, false), "x64", "需要安装 Apple Mobile Device Support", "AppleMobileDeviceSupport64.msi", "下载并安装"],
    [support(false, false), "x86", "需要安装 Apple Mobile Device Support", "AppleMobileDeviceSupport.msi", "下载并安装"],
    [support(true, false), "x64", "Apple Mobile Device Support 未启动", "启动服务步骤：", "启动服务"],
  ])("%j on %s shows %s", async (status, arch, title, detail, button) => {
    fake({ get_system_architecture: () => arch, check_apple_mobile_device_support: () => status });
    start("main");
    await flush();
    expect(screen.getByText(title)).toBeTruthy();
    expect(document.body.textContent).toContain(detail);
    expect(screen.getByText(button, { selector: "button" })).toBeTruthy();
    expect(calls("detect_devices")).toHaveLength(1); // the start-up goes on without waiting for the dialog
  });

  it("installed and running shows nothing; a rejected check ends the start-up step", async () => {
    fake({ get_system_architecture: () => "x64", check_apple_mobile_device_support: () => support(true, true) });
    start("main");
    await flush();
    expect(screen.queryByText(/Apple Mobile Device Support/)).toBeNull();
    cleanup();
    invokeMock.mockClear();
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake({ get_system_architecture: () => ({ reject: "x" }) });
    start("main");
    await flush();
    expect(console.error).toHaveBeenCalledWith("初始化失败:", "x");
    expect(calls("detect_devices")).toHaveLength(0);
  });

  it("install, start and re-check act and report as a clerk expects", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    let status = support(false, false);
    let finishInstall: (v: string) => void = () => {};
    fake({
      get_system_architecture: () => "x64",
      check_apple_mobile_device_support: () => status,
      download_and_install_ams: () => new Promise((r) => (finishInstall = r)),
      start_apple_mobile_device_service: () => {
        status = support(true, true);
        return "服务启动中";
      },
    });
    start("main");
    await flush();
    fireEvent.click(screen.getByText("下载并安装"));
    expect((screen.getByText("正在下载...") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finishInstall("安装程序已启动"));
    expect(toastTexts("info")).toContain("安装程序已启动");

    status = support(true, false);
    fireEvent.click(screen.getByText("重新检测"));
    await flush();
    expect(toastTexts("warning")).toContain("AMS已安装但服务未启动，请启动服务");
    expect(screen.getByText("Apple Mobile Device Support 未启动")).toBeTruthy();

    fireEvent.click(screen.getByText("启动服务"));
    await flush();
    expect(toastTexts("info")).toContain("服务启动中");
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(toastTexts("success")).toContain("AMS服务启动成功！");

    fireEvent.click(screen.getByText("重新检测"));
    await flush();
    expect(toastTexts("success")).toContain("AMS已安装并运行正常！");
    expect(screen.queryByText(/Apple Mobile Device Support 已安装/)).toBeNull();
  });

  it("启动服务 sends one start per press until it has answered; closed meanwhile, it reports nothing", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    const started = deferred<string>();
    fake({
      get_system_architecture: () => "x64",
      check_apple_mobile_device_support: () => support(true, false),
      start_apple_mobile_device_service: () => started.promise,
    });
    start("main");
    await flush();
    fake({
      check_apple_mobile_device_support: () => support(true, true),
      start_apple_mobile_device_service: () => started.promise,
    });
    const button = screen.getByText("启动服务") as HTMLButtonElement;
    fireEvent.click(button);
    fireEvent.click(button);
    expect(button.disabled).toBe(true);
    await act(async () => started.resolve("服务启动中"));
    expect(calls("start_apple_mobile_device_service")).toHaveLength(1);
    fireEvent.click(screen.getByText("关闭"));
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(toastTexts("success")).toEqual([]);
  });
});

describe("shared detections", () => {
  it("callers during a run share the next run; each gets an answer begun after its call", async () => {
    const runs: ((v: number) => void)[] = [];
    const shared = sharedNext(() => new Promise<number>((r) => runs.push(r)));
    const first = shared();
    const second = shared();
    const third = shared();
    expect(runs).toHaveLength(1);
    runs[0](1);
    await expect(first).resolves.toBe(1);
    expect(runs).toHaveLength(2);
    runs[1](2);
    await expect(second).resolves.toBe(2);
    await expect(third).resolves.toBe(2);
    const fourth = shared(); // nothing running: starts at once
    expect(runs).toHaveLength(3);
    runs[2](3);
    await expect(fourth).resolves.toBe(3);
  });

  it("a failed run fails its callers and the next run still starts", async () => {
    let calls = 0;
    const shared = sharedNext(async () => {
      calls++;
      if (calls === 1) throw "失败";
      return calls;
    });
    const a = shared();
    const b = shared();
    await expect(a).rejects.toBe("失败");
    await expect(b).resolves.toBe(2);
  });

  it("eight phones announced together are listed by two refresh detections and read once each", async () => {
    const eight = Array.from({ length: 8 }, (_, i) => phone(`udid-${i}`, `机${i}`, 90));
    start("main");
    await flush();
    attached = eight;
    await act(async () => {
      for (const d of eight) emit({ eventType: "device_attached", timestamp: "t", data: { udid: d.deviceInfo.udid, deviceName: d.deviceInfo.deviceName } });
    });
    await flush();
    expect(calls("detect_devices_with_refresh")).toHaveLength(2);
    expect(calls("read_phone")).toHaveLength(8);
  });
});

describe("one record per plug-in", () => {
  const TIMED_OUT = "HTTP 请求错误: 请求失败: http://h/x: Operation timed out after 10000 milliseconds with 0 bytes received";
  const REFUSED = "HTTP 请求错误: 请求失败: http://h/x: Failed to connect to h port 80 after 0 ms: Couldn't connect to server";
  const MINUTES = 10 * 60 * 1000;

  it.each([
    ["timed out after sending", TIMED_OUT],
    ["an unreadable answer", "HTTP 请求错误: {\"code\":0,"],
    ["an unexpected answer", { code: 0, msg: "", data: null }],
  ])("a reading stored but %s is found on the platform: no second upload", async (_, failure) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const stored: ReturnType<typeof record>[] = [];
    fake({
      read_phone: (a) => {
        const r = a!.request as { udid: string; read_time: string };
        stored.push(record({ id: "rec-" + stored.length, udid: r.udid, read_time: r.read_time, serial_number: "SN" + r.udid }));
        return typeof failure === "string" ? { reject: failure } : failure;
      },
      query_inbound_record: () => ({ code: 0, msg: "", data: { list: stored, total: stored.length } }),
    });
    start("main");
    await flush();
    await plugIn(B);
    await act(async () => vi.advanceTimersByTimeAsync(MINUTES));
    await attach(B);
    await flush();
    expect(calls("read_phone")).toHaveLength(1);
    expect(stored).toHaveLength(1);
  });

  it("a reading never sent is sent again after its pause, without asking the platform", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    let failures = 1;
    fake({ read_phone: () => (failures-- > 0 ? { reject: REFUSED } : { code: 0, msg: "", data: { id: "r", state: 0 } }) });
    start("main");
    await flush();
    const queries = calls("query_inbound_record").length;
    await plugIn(B);
    await act(async () => vi.advanceTimersByTimeAsync(retryPause(1)));
    await flush();
    expect(calls("read_phone")).toHaveLength(2);
    // Only the record list's own refreshes query: no lookup of the failed reading.
    expect(calls("query_inbound_record").every((c) => (c[1]!.request as { keyword: string }).keyword === "")).toBe(true);
    expect(calls("query_inbound_record").length).toBeGreaterThan(queries);
  });

  it("attach events of other phones do not cut a failing phone's pause short", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    fake({ read_phone: (a) => ((a!.request as { udid: string }).udid === "udid-b" ? { reject: REFUSED } : { code: 0, msg: "", data: { id: "r", state: 0 } }) });
    start("main");
    await flush();
    await plugIn(B);
    const others = Array.from({ length: 9 }, (_, i) => phone("udid-" + i, "机" + i, 90));
    for (const d of others) {
      attached = [B, ...others.slice(0, others.indexOf(d) + 1)];
      await attach(d);
    }
    await flush();
    expect(udidsRead().filter((u) => u === "udid-b")).toHaveLength(1);
    expect(udidsRead()).toHaveLength(10);
  });

  it("plugged back while its upload runs, it is read once that upload ends", async () => {
    const answer = deferred<unknown>();
    fake({ read_phone: () => answer.promise });
    start("main");
    await flush();
    await plugIn(B);
    attached = [];
    await detach(B);
    await plugIn(B);
    expect(udidsRead()).toEqual(["udid-b"]);
    fake();
    await act(async () => answer.resolve({ code: 0, msg: "", data: { id: "r1", state: 0 } }));
    await flush();
    expect(udidsRead()).toEqual(["udid-b"]);
    expect(calls("read_phone")).toHaveLength(1);
  });

  it("unplugged during its battery read (the tool fails at once), it is not uploaded and the page stays", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const battery = deferred<unknown>();
    fake({ get_device_battery: () => battery.promise });
    start("landing");
    await flush();
    await plugIn(A);
    attached = []; // gone before its detach event arrives
    await act(async () => battery.reject("命令执行失败: 设备已断开"));
    await flush();
    expect(calls("read_phone")).toHaveLength(0);
    expect(document.querySelector(".landing-page")).not.toBeNull();
    expect(screen.queryByText("设备已连接!")).toBeNull();
  });

  it("with two phones, the one whose battery hangs is detached, named, and never uploaded", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const battery = deferred<unknown>();
    // Each start replaces the daemon: what the replaced one reports never reaches the page, and
    // the new one, started after the phone left, never knew it.
    let daemon = 0;
    fake({ start_daemon_watch: () => (daemon++, null), get_device_battery: () => battery.promise });
    start("landing");
    await flush();
    const sawA = daemon;
    attached = [B, A];
    await attach(B);
    await flush();
    expect(document.querySelector(".main-page")).not.toBeNull();
    attached = [B];
    if (daemon === sawA) await detachConfirmed("udid-a");
    expect(toastTexts("info")).toContain("设备已断开: 甲");
    await act(async () => battery.reject("命令执行失败: 超时"));
    await flush();
    expect(udidsRead()).toEqual(["udid-b"]);
  });

  it("a phone that left before its reading ended is named in the detach toast, though no longer listed", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval"] });
    fake({ get_device_battery: () => new Promise(() => {}) });
    start("main");
    await flush();
    await plugIn(A);
    attached = [B];
    await attach(B); // the list no longer has 甲
    await flush();
    await detachConfirmed("udid-a");
    expect(toastTexts("info")).toContain("设备已断开: 甲");
  });
});

describe("login and logout reach the program in order", () => {
  it("a login right after a logout hands over its token only after the logout's steps", async () => {
    const loggedOut = deferred<unknown>();
    fake({
      logout: () => loggedOut.promise,
      verify_login: () => ({ code: 0, msg: "", data: { token: "t2", nick_name: "店员", expire_time: 3600 } }),
    });
    start("main");
    await flush();
    logOut();
    await flush();
    await logIn();
    expect(calls("set_probex_token")).toEqual([]);
    await act(async () => loggedOut.resolve(null));
    await flush();
    const order = invokeMock.mock.calls
      .filter((c) => c[0] === "set_probex_token" || c[0] === "reset_daemon_client")
      .map((c) => (c[0] === "set_probex_token" ? "token:" + String(c[1]!.token) : "reset"));
    expect(order).toEqual(["token:", "reset", "token:t2", "reset"]);
    expect(document.querySelector(".landing-page")).not.toBeNull();
  });
});
