import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { invoke } from "../ipc";
import { fakeCommands, type Handler } from "../testing/fakeCommands";

vi.mock("../ipc", () => ({ invoke: vi.fn(), listen: vi.fn(async () => async () => {}) }));
const invokeMock = vi.mocked(invoke);
// The main page's panes load their grades and first page (20 a page) once drawn; these tests look past them.
const loginCalls = () =>
  invokeMock.mock.calls
    .filter(([cmd, args]) => {
      const paneList = cmd === "query_inbound_record" && (args as { request: { page_size: number } }).request.page_size === 20;
      return cmd !== "query_condition" && !paneList;
    })
    .map((c) => c[0]);

const phoneInput = () => screen.getByPlaceholderText("请输入11位手机号") as HTMLInputElement;
const codeInput = () => screen.getByPlaceholderText("请输入短信验证码") as HTMLInputElement;
const loginButton = () => screen.getByText("登陆", { selector: "button" });
const toastTexts = (container: HTMLElement, kind: string) =>
  [...container.querySelectorAll(`.toast-${kind} .toast-message`)].map((t) => t.textContent);

const goodData = { token: "tok-1", nick_name: "王五", expire_time: 86400, shop_qr: "https://q", shop_name: "一号店" };
// The commands of one successful login; the new page value then starts the device watch.
const ONE_LOGIN = ["verify_login", "set_probex_token", "reset_daemon_client", "query_inbound_record", "start_daemon_watch"];
const flush = () => act(async () => {});

beforeEach(() => {
  localStorage.clear();
  invokeMock.mockReset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("form", () => {
  it("keeps only digits, at most 11 for the phone and 4 for the code", () => {
    render(<App />);
    fireEvent.change(phoneInput(), { target: { value: "138-00a 13 8000 9" } });
    expect(phoneInput().value).toBe("13800138000");
    fireEvent.change(phoneInput(), { target: { value: "138 0013 8000" } });
    expect(phoneInput().value).toBe("13800138000");
    expect(phoneInput().maxLength).toBe(-1); // a cut before the filter would lose pasted digits
    fireEvent.change(codeInput(), { target: { value: "1x2-3 45" } });
    expect(codeInput().value).toBe("1234");
  });

  it.each([
    ["", "1234", "请输入手机号"],
    ["12800138000", "1234", "请输入正确的11位手机号"],
    ["1380013800", "1234", "请输入正确的11位手机号"],
    ["13800138000", "123", "请输入4位验证码"],
  ])("phone %j code %j is refused with %s before any command", (phone, code, message) => {
    const { container } = render(<App />);
    fireEvent.change(phoneInput(), { target: { value: phone } });
    fireEvent.change(codeInput(), { target: { value: code } });
    fireEvent.click(loginButton());
    if (code.length === 4) fireEvent.click(screen.getByText("获取验证码"));
    expect(invokeMock).not.toHaveBeenCalled();
    expect(toastTexts(container, "error")[0]).toBe(message);
  });
});

describe("get code", () => {
  it("counts down from 60 once a second and is enabled again 60 s after the reply", async () => {
    vi.useFakeTimers();
    let answer!: (v: unknown) => void;
    invokeMock.mockImplementation(() => new Promise((ok) => (answer = ok)));
    render(<App />);
    fireEvent.change(phoneInput(), { target: { value: "13800138000" } });
    fireEvent.click(screen.getByText("获取验证码"));
    expect(invokeMock).toHaveBeenCalledWith("send_sms_code", { mobile: "13800138000" });
    const button = screen.getByText("发送中...") as HTMLButtonElement;
    expect(button.disabled).toBe(true);

    await act(async () => answer({ code: 0, data: null, msg: "ok" }));
    expect(button.textContent).toBe("60s");
    expect(button.disabled).toBe(true);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(button.textContent).toBe("59s");
    await act(async () => vi.advanceTimersByTimeAsync(58000));
    expect(button.textContent).toBe("1s");
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(button.textContent).toBe("获取验证码");
    expect(button.disabled).toBe(false);
  });

  it.each([
    [{ code: 7, data: null, msg: "发送太频繁" }, "发送太频繁"],
    [{ reject: "接口错误: API 返回错误: 手机号未注册" }, "手机号未注册"],
  ])("a refusal shows its text and starts no countdown", async (reply, message) => {
    fakeCommands({ send_sms_code: () => reply });
    const { container } = render(<App />);
    fireEvent.change(phoneInput(), { target: { value: "13800138000" } });
    fireEvent.click(screen.getByText("获取验证码"));
    await flush();
    expect(toastTexts(container, "error")).toEqual([message]);
    expect((screen.getByText("获取验证码") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("log in", () => {
  async function logIn(table: Record<string, Handler>) {
    fakeCommands(table);
    const view = render(<App />);
    fireEvent.change(phoneInput(), { target: { value: "13800138000" } });
    fireEvent.change(codeInput(), { target: { value: "1234" } });
    fireEvent.click(loginButton());
    await flush();
    return view;
  }

  const okTable = (records: unknown): Record<string, Handler> => ({
    verify_login: () => ({ code: 0, data: goodData, msg: "ok" }),
    set_probex_token: () => null,
    reset_daemon_client: () => null,
    query_inbound_record: () => records,
  });

  it("saves the record without the token, hands the token over, resets the daemon, then goes to main", async () => {
    const { container } = await logIn(okTable({ code: 0, data: { list: [{ id: "1" }], total: 1 }, msg: "" }));
    expect(loginCalls()).toEqual(ONE_LOGIN);
    expect(invokeMock).toHaveBeenCalledWith("verify_login", { mobile: "13800138000", code: "1234" });
    expect(invokeMock).toHaveBeenCalledWith("set_probex_token", { token: "tok-1" });
    const request = (invokeMock.mock.calls[3][1] as { request: Record<string, unknown> }).request;
    expect(request).toMatchObject({ keyword: "", page: 1, page_size: 100 });
    expect(request.bt).toMatch(/^\d{4}-\d\d-\d\d 00:00:00$/);
    expect(request.et).toMatch(/^\d{4}-\d\d-\d\d 23:59:59$/);

    const saved = JSON.parse(localStorage.getItem("auth_data")!);
    expect(saved).toMatchObject({ nick_name: "王五", expire_time: 86400, shop_qr: "https://q", shop_name: "一号店" });
    expect(saved).not.toHaveProperty("token");
    expect(Math.abs(saved.login_time - Date.now() / 1000)).toBeLessThan(5);
    expect(localStorage.getItem("app_current_page")).toBe("main");
    expect(container.querySelector(".main-page")).not.toBeNull();
    expect(screen.getByText("王五")).toBeTruthy();
    expect(toastTexts(container, "info")).toEqual(["登录成功"]);
  });

  it.each([
    ["no records", { code: 0, data: { list: [], total: 0 }, msg: "" }],
    ["a refused query", { code: 1, data: null, msg: "x" }],
  ])("with %s it goes to the landing page", async (_, records) => {
    const { container } = await logIn(okTable(records));
    expect(localStorage.getItem("app_current_page")).toBe("landing");
    expect(container.querySelector(".landing-page")).not.toBeNull();
  });

  it("failing token hand-over, daemon reset and query still complete the login", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const fail = () => Promise.reject("命令执行失败: x");
    const { container } = await logIn({ ...okTable(null), set_probex_token: fail, reset_daemon_client: fail, query_inbound_record: fail });
    expect(warn).toHaveBeenCalledWith("⚠️ 更新 probex token 失败:", "命令执行失败: x");
    expect(warn).toHaveBeenCalledWith("⚠️ 重置守护进程客户端失败:", "命令执行失败: x");
    expect(error).toHaveBeenCalledWith("查询入库记录失败:", "命令执行失败: x");
    expect(toastTexts(container, "info")).toEqual(["登录成功"]);
    expect(container.querySelector(".landing-page")).not.toBeNull();
  });

  it("a second press while an attempt runs is ignored", async () => {
    let answer: (v: unknown) => void = () => {};
    fakeCommands({ ...okTable({ code: 0, data: { list: [], total: 0 }, msg: "" }), verify_login: () => new Promise((r) => (answer = r)) });
    const { container } = render(<App />);
    fireEvent.change(phoneInput(), { target: { value: "13800138000" } });
    fireEvent.change(codeInput(), { target: { value: "1234" } });
    fireEvent.click(loginButton());
    fireEvent.click(loginButton());
    await act(async () => answer({ code: 0, data: goodData, msg: "" }));
    await flush();
    expect(loginCalls()).toEqual(ONE_LOGIN);
    expect(toastTexts(container, "info")).toEqual(["登录成功"]);
  });

  it.each([
    [{ code: 0, data: { ...goodData, token: "" }, msg: "" }, "Error: 登录数据格式错误"],
    [{ code: 0, data: { ...goodData, expire_time: 0 }, msg: "" }, "Error: 登录数据格式错误"],
    [{ code: 0, msg: "" }, "Error: 登录数据格式错误"],
    [{ code: 3, data: null, msg: "验证码错误" }, "Error: 验证码错误"],
    [{ reject: "请求失败: API 返回错误: 验证码已过期" }, "验证码已过期"],
    [{ reject: "请求失败: timeout" }, "请求失败: timeout"],
  ])("a failed login (%j) shows %s and stores nothing", async (reply, message) => {
    const { container } = await logIn({ verify_login: () => reply });
    expect(toastTexts(container, "error")).toEqual([message]);
    expect(localStorage.getItem("auth_data")).toBeNull();
    expect(invokeMock).toHaveBeenCalledTimes(1);
    expect(screen.getByText("欢迎使用Korvane入库助手")).toBeTruthy();
  });
});
