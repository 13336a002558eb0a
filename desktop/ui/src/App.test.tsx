import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { invoke } from "./ipc";
import { nowSeconds } from "./state/authStore";

vi.mock("./ipc", () => ({ invoke: vi.fn(), listen: vi.fn(async () => async () => {}) }));
const invokeMock = vi.mocked(invoke);
// What the main page's panes and the device watch call when drawn; the tests of logout look past them.
const PAGE_LOADS = ["query_inbound_record", "query_condition", "start_daemon_watch", "detect_devices"];
const commandCalls = () => invokeMock.mock.calls.filter((c) => !PAGE_LOADS.includes(c[0]));

function storeLogin(expireIn: number, nick = "李四") {
  localStorage.setItem("auth_data", JSON.stringify({ nick_name: nick, expire_time: 3600, login_time: nowSeconds() - 3600 + expireIn }));
}

beforeEach(() => {
  localStorage.clear();
  invokeMock.mockReset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("start", () => {
  it("main page with an expired login record shows the login page and drops the record", () => {
    localStorage.setItem("app_current_page", "main");
    storeLogin(0);
    localStorage.setItem("app_devices_state", "[]");
    render(<App />);
    expect(screen.getByText("欢迎使用Korvane入库助手")).toBeTruthy();
    expect(localStorage.getItem("auth_data")).toBeNull();
    expect(localStorage.getItem("app_devices_state")).toBeNull();
  });

  it("main page with a valid login record shows the main page with the stored name; one grade table for its panes", async () => {
    invokeMock.mockResolvedValue(null);
    localStorage.setItem("app_current_page", "main");
    storeLogin(100);
    const { container } = render(<App />);
    expect(container.querySelector(".main-page")).not.toBeNull();
    expect(screen.getByText("李四")).toBeTruthy();
    await act(async () => {});
    expect(invokeMock.mock.calls.filter((c) => c[0] === "query_condition")).toHaveLength(1);
  });

  it("a valid login record without a stored page shows the login page and keeps the record", () => {
    storeLogin(100);
    render(<App />);
    expect(screen.getByText("欢迎使用Korvane入库助手")).toBeTruthy();
    expect(localStorage.getItem("auth_data")).not.toBeNull();
  });
});

describe("toasts", () => {
  it("stack in arrival order and each closes 3000 ms after it was shown", async () => {
    vi.useFakeTimers();
    const { container } = render(<App />);
    const getCode = screen.getByText("获取验证码");
    fireEvent.click(getCode); // 请输入手机号 at 0 ms
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    fireEvent.click(screen.getByText("登陆", { selector: "button" })); // again at 1000 ms
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    fireEvent.click(getCode); // at 2000 ms
    const toasts = () => [...container.querySelectorAll(".toast")].map((t) => t.getAttribute("data-toast-id"));
    const ids = toasts();
    expect(ids).toHaveLength(3);
    expect(container.querySelector(".toast-error .toast-message")!.textContent).toBe("请输入手机号");

    await act(async () => vi.advanceTimersByTimeAsync(999));
    expect(toasts()).toEqual(ids);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(toasts()).toEqual(ids.slice(1));
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(toasts()).toEqual(ids.slice(2));
    fireEvent.click(screen.getByText("×"));
    expect(toasts()).toEqual([]);
  });
});

describe("header and dialogs", () => {
  it("logout confirmation clears every key and returns to the login page", () => {
    localStorage.setItem("app_current_page", "landing");
    localStorage.setItem("dontShowDeviceModal", "true");
    localStorage.setItem("app_devices_state", '[{"udid":"u"}]');
    storeLogin(100);
    const { container } = render(<App />);
    fireEvent.click(screen.getByText("李四"));
    fireEvent.click(screen.getByText("🚪退出登录"));
    fireEvent.click(screen.getByTestId("confirm-overlay")); // the overlay does nothing
    expect(screen.getByText("确定要退出登录吗？")).toBeTruthy();
    fireEvent.click(screen.getByText("确定"));
    for (const key of ["auth_data", "app_current_page", "app_devices_state", "dontShowDeviceModal"]) {
      expect(localStorage.getItem(key)).toBeNull();
    }
    expect(screen.getByText("欢迎使用Korvane入库助手")).toBeTruthy();
    expect(container.querySelector(".toast-info")!.textContent).toContain("已退出登录");
  });

  it("logout leaves no working secret: saved login deleted, probe token emptied, daemon dropped; failures only logged", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    invokeMock.mockImplementation(async (cmd: string) => {
      if (cmd === "logout") throw "IO 错误: Permission denied";
      return null;
    });
    localStorage.setItem("app_current_page", "main");
    storeLogin(100);
    const { container } = render(<App />);
    fireEvent.click(screen.getByText("李四"));
    fireEvent.click(screen.getByText("🚪退出登录"));
    fireEvent.click(screen.getByText("确定"));
    await act(async () => {});
    expect(commandCalls()).toEqual([["logout"], ["set_probex_token", { token: "" }], ["reset_daemon_client"]]);
    expect(warn).toHaveBeenCalledWith("删除登录信息失败:", "IO 错误: Permission denied");
    expect(screen.getByText("欢迎使用Korvane入库助手")).toBeTruthy();
    expect([...container.querySelectorAll(".toast-message")].map((t) => t.textContent)).toEqual(["已退出登录"]);
  });

  it("a login that lapses while the main page is drawn leads back to the login page as a logout does", async () => {
    vi.useFakeTimers();
    invokeMock.mockResolvedValue(null);
    localStorage.setItem("app_current_page", "main");
    localStorage.setItem("app_devices_state", '[{"deviceInfo":{"udid":"u"}}]');
    storeLogin(2);
    const { container } = render(<App />);
    expect(container.querySelector(".main-page")).not.toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(2100));
    expect(screen.getByText("欢迎使用Korvane入库助手")).toBeTruthy();
    for (const key of ["auth_data", "app_current_page", "app_devices_state"]) expect(localStorage.getItem(key)).toBeNull();
    expect(commandCalls().map((c) => c[0])).toEqual(["logout", "set_probex_token", "reset_daemon_client"]);
  });

  it("cancel keeps the login; pressing outside the open user menu closes it", () => {
    localStorage.setItem("app_current_page", "main");
    storeLogin(100);
    render(<App />);
    fireEvent.click(screen.getByText("李四"));
    fireEvent.mouseDown(screen.getByRole("menuitem")); // inside: stays open
    expect(screen.queryByRole("menu")).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(screen.getByText("李四"));
    fireEvent.click(screen.getByText("🚪退出登录"));
    fireEvent.click(screen.getByText("取消"));
    expect(screen.queryByText("确定要退出登录吗？")).toBeNull();
    expect(localStorage.getItem("auth_data")).not.toBeNull();
  });

  it("customer-service dialog opens from the header icon and the card link; its overlay closes it", () => {
    render(<App />);
    for (const opener of [() => screen.getByAltText("客服"), () => screen.getByText("联系客服", { selector: "a" })]) {
      fireEvent.click(opener());
      expect(screen.getByText("扫码添加客服微信")).toBeTruthy();
      fireEvent.click(screen.getByText("如有问题，欢迎随时联系我们")); // inside: stays
      expect(screen.queryByTestId("service-overlay")).not.toBeNull();
      fireEvent.click(screen.getByTestId("service-overlay"));
      expect(screen.queryByTestId("service-overlay")).toBeNull();
    }
  });

  it("images of the static-content server are hidden when they cannot load", () => {
    render(<App />);
    const logo = screen.getByAltText("Logo");
    expect(logo.style.visibility).toBe("");
    fireEvent.error(logo);
    expect(logo.style.visibility).toBe("hidden");
  });
});

describe("unreachable illustration", () => {
  it("gives up its room so the steps card stays in view", () => {
    render(<App />);
    const picture = screen.getByAltText("设备连接示意图");
    fireEvent.error(picture);
    expect(picture.style.display).toBe("none");
  });
});
