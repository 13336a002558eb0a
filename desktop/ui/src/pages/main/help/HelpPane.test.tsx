import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { HelpPane } from "./HelpPane";

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("help pane", () => {
  it("shows the shop's name and QR code from the login record, whatever its expiry", () => {
    localStorage.setItem(
      "auth_data",
      JSON.stringify({ nick_name: "n", expire_time: 1, login_time: 0, shop_qr: "https://img/qr.png", shop_name: "一号店" }),
    );
    render(<HelpPane />);
    expect(screen.getByText("一号店")).toBeTruthy();
    expect(screen.getByAltText("店铺二维码").getAttribute("src")).toBe("https://img/qr.png");
    expect(screen.queryByText("二维码")).toBeNull();
    expect(screen.getByText("扫码查看入库列表")).toBeTruthy();
    expect(screen.getByText("Korvane入库助手").className).toBe("help-app-name");
  });

  it.each([
    ["no record", null],
    ["empty values", JSON.stringify({ shop_qr: "", shop_name: "" })],
    ["no shop fields", JSON.stringify({ nick_name: "n" })],
  ])("%s: placeholder name and dashed QR box", (_, stored) => {
    if (stored !== null) localStorage.setItem("auth_data", stored);
    render(<HelpPane />);
    expect(screen.getByText("店铺名称")).toBeTruthy();
    expect(screen.getByText("二维码")).toBeTruthy();
  });

  it("an unreadable record is logged and shows the placeholders", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.setItem("auth_data", "{not json");
    render(<HelpPane />);
    expect(log.mock.calls[0][0]).toBe("加载店铺信息失败:");
    expect(screen.getByText("店铺名称")).toBeTruthy();
    expect(screen.getByText("二维码")).toBeTruthy();
  });
});
