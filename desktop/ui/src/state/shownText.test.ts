import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { clipShownText, SHOWN_TEXT_MAX } from "./shownText";
import { useToasts } from "./toasts";

afterEach(() => vi.restoreAllMocks());

describe("shown texts are clipped", () => {
  const long = "HTTP 请求错误: " + "<html>".repeat(50);
  it.each([
    ["", ""],
    ["请填写采购成本", "请填写采购成本"],
    ["x".repeat(SHOWN_TEXT_MAX), "x".repeat(SHOWN_TEXT_MAX)],
    ["x".repeat(SHOWN_TEXT_MAX + 1), "x".repeat(SHOWN_TEXT_MAX) + "…"],
    [long, long.slice(0, SHOWN_TEXT_MAX) + "…"],
    // A cut through a surrogate pair keeps the pair whole out.
    ["x".repeat(SHOWN_TEXT_MAX - 1) + "📱📱", "x".repeat(SHOWN_TEXT_MAX - 1) + "…"],
  ])("%#", (text, want) => {
    expect(clipShownText(text)).toBe(want);
  });

  it("a toast shows the head of a long failure text and the console keeps it whole", () => {
    const log = vi.spyOn(console, "warn").mockImplementation(() => {});
    const body = "HTTP 请求错误: " + "<p>not json</p>\n".repeat(400);
    const { result } = renderHook(() => useToasts());
    act(() => void result.current.error(body));
    act(() => void result.current.info("成功入库 1 台"));
    expect(result.current.toasts.map((t) => t.message)).toEqual([clipShownText(body), "成功入库 1 台"]);
    expect(result.current.toasts[0].message.length).toBe(SHOWN_TEXT_MAX + 1);
    expect(log).toHaveBeenCalledTimes(1);
    expect(log.mock.calls[0][1] === body).toBe(true);
  });
});
