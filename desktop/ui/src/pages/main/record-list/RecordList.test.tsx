import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InboundRecord, QueryInboundRecordRequest } from "../../../api/types";
import { callsOf, deferred, fakeCommands, type Handler } from "../../../testing/fakeCommands";
import { record } from "../testRecords";

import { ListHarness, resetSpies, root, spies } from "./ListHarness";

vi.mock("../../../ipc", () => ({ invoke: vi.fn(), listen: vi.fn() }));

const { showInfo, showError, onProcessedUdidsRemove } = spies;
const Harness = ListHarness;

/** A server holding `rows`, answering pages of them. */
function server(rows: InboundRecord[], more: Record<string, Handler> = {}) {
  return fakeCommands({
    query_inbound_record: (args) => {
      const { page, page_size } = args!.request as QueryInboundRecordRequest;
      return { code: 0, data: { list: rows.slice((page - 1) * page_size, page * page_size), total: rows.length }, msg: "" };
    },
    query_condition: () => ({ code: 0, data: null, msg: "" }),
    ...more,
  });
}

const requests = () => callsOf("query_inbound_record").map((a) => a.request as QueryInboundRecordRequest);
const wait = (ms = 0) => act(async () => vi.advanceTimersByTimeAsync(ms));
const search = () => screen.getByPlaceholderText("输入产品名称/IMEI码进行搜索");
const pageField = () => screen.getByLabelText("当前页") as HTMLInputElement;
const button = (label: string) => screen.getByLabelText(label) as HTMLButtonElement;
const names = () => [...document.querySelectorAll(".record-name")].map((n) => n.textContent);
const tickBox = (name: string) => screen.getByLabelText(`勾选 ${name}`) as HTMLInputElement;
const allBox = () => screen.getByLabelText("全选") as HTMLInputElement;

const many = (n: number) =>
  Array.from({ length: n }, (_, i) => record({ id: `r${i + 1}`, udid: `U${i + 1}`, product_name: `Phone ${i + 1}` }));

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2025, 2, 1, 0, 0, 5));
  resetSpies();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("fetching", () => {
  it("fetches page 1 of today when shown; three quick keystrokes send one request with the last text", async () => {
    server([]);
    render(<Harness />);
    await wait();
    expect(requests()).toEqual([
      { keyword: "", bt: "2025-03-01 00:00:00", et: "2025-03-01 23:59:59", page: 1, page_size: 20 },
    ]);
    for (const text of ["i", "iP", "iPh"]) {
      fireEvent.change(search(), { target: { value: text } });
      await wait(299);
    }
    expect(requests()).toHaveLength(1);
    await wait(1);
    expect(requests().slice(1)).toEqual([{ keyword: "iPh", bt: "", et: "", page: 1, page_size: 20 }]);
  });

  it("a day change goes back to page 1 and keeps the keyword request; 前天 on 1 March asks for 27 February", async () => {
    server(many(45));
    render(<Harness />);
    await wait();
    fireEvent.click(button("下一页"));
    await wait(300);
    expect(pageField().value).toBe("2");
    fireEvent.click(screen.getByLabelText("前天"));
    await wait(300);
    expect(requests().slice(-1)[0]).toEqual({ keyword: "", bt: "2025-02-27 00:00:00", et: "2025-02-27 23:59:59", page: 1, page_size: 20 });
    expect(pageField().value).toBe("1");
    fireEvent.change(search(), { target: { value: " 15 " } });
    fireEvent.click(screen.getByLabelText("昨天"));
    await wait(300);
    expect(requests().slice(3)).toEqual([{ keyword: "15", bt: "", et: "", page: 1, page_size: 20 }]);
  });

  it.each<[string, Handler, string | null]>([
    ["a rejection shows its failure text", () => { throw "API 返回错误: 服务繁忙"; }, "服务繁忙"],
    ["a code other than 0 shows nothing", () => ({ code: 500, data: { list: [record()], total: 1 }, msg: "x" }), null],
    ["a reply without data shows nothing", () => ({ code: 0, data: null, msg: "" }), null],
    // The program refuses a page it cannot read (a row with a null field).
    ["an unreadable page shows its failure text", () => { throw "JSON 解析错误: invalid type: null, expected a string"; },
      "JSON 解析错误: invalid type: null, expected a string"],
  ])("%s and leaves the list empty", async (_, handler, toast) => {
    fakeCommands({ query_inbound_record: handler, query_condition: () => null });
    render(<Harness />);
    await wait();
    expect(screen.getByText("暂无记录数据")).toBeTruthy();
    expect(showError.mock.calls).toEqual(toast ? [[toast]] : []);
    let rows: InboundRecord[] | undefined;
    await act(async () => {
      rows = await root.session.refresh();
    });
    expect(rows).toEqual([]);
  });

  it("shows 正在加载... while a fetch runs", async () => {
    const reply = deferred<unknown>();
    fakeCommands({ query_inbound_record: () => reply.promise, query_condition: () => null });
    render(<Harness />);
    await wait();
    expect(screen.getByText("正在加载...")).toBeTruthy();
    await act(async () => reply.resolve({ code: 0, data: { list: [record()], total: 1 }, msg: "" }));
    expect(screen.queryByText("正在加载...")).toBeNull();
    expect(names()).toEqual(["iPhone 14 Pro"]);
  });
});

describe("latest request while a fetch runs", () => {
  it("a refresh asked for during a fetch runs after it and yields the rows of that later fetch", async () => {
    const replies: ReturnType<typeof deferred<unknown>>[] = [];
    fakeCommands({
      query_inbound_record: () => {
        replies.push(deferred());
        return replies.slice(-1)[0]!.promise;
      },
      query_condition: () => null,
    });
    render(<Harness />);
    await wait();
    let yielded: InboundRecord[] | undefined;
    void root.session.refresh().then((rows) => (yielded = rows));
    await wait();
    expect(replies).toHaveLength(1); // nothing sent while one runs
    const fresh = record({ id: "new", product_name: "新读取" });
    await act(async () => replies[0].resolve({ code: 0, data: { list: [record()], total: 1 }, msg: "" }));
    expect(replies).toHaveLength(2);
    await act(async () => replies[1].resolve({ code: 0, data: { list: [fresh], total: 1 }, msg: "" }));
    expect(yielded).toEqual([fresh]);
    expect(names()).toEqual(["新读取"]);
  });

  it("a keyword typed during a fetch is fetched when that fetch ends", async () => {
    const first = deferred<unknown>();
    let calls = 0;
    fakeCommands({
      query_inbound_record: () => (++calls === 1 ? first.promise : { code: 0, data: { list: [], total: 0 }, msg: "" }),
      query_condition: () => null,
    });
    render(<Harness />);
    await wait();
    fireEvent.change(search(), { target: { value: "A1" } });
    await wait(300);
    expect(requests()).toHaveLength(1);
    await act(async () => first.resolve({ code: 0, data: { list: [record()], total: 1 }, msg: "" }));
    await wait();
    expect(requests().map((r) => r.keyword)).toEqual(["", "A1"]);
  });
});

describe("ticking and selecting", () => {
  it("ticks by device, selects by row, and 全选 ticks exactly the visible devices", async () => {
    const rows = [
      record({ id: "a1", udid: "A", product_name: "Alpha" }),
      record({ id: "b1", udid: "B", product_name: "Beta" }),
      record({ id: "a2", udid: "A", product_name: "Alpha again" }),
      record({ id: "c1", udid: "C", product_name: "Stocked", state: 1 }),
    ];
    server(rows);
    render(<Harness initialTicks={["GONE"]} />);
    await wait();
    expect(names()).toEqual(["Alpha", "Beta", "Alpha again"]);

    fireEvent.click(tickBox("Alpha"));
    expect(root.ticks).toEqual(["GONE", "A"]);
    expect(tickBox("Alpha again").checked).toBe(true);
    expect(root.selected).toBeNull(); // ticking does not select

    fireEvent.click(screen.getByText("Beta"));
    expect(root.selected?.id).toBe("b1");
    expect(screen.getByText("Beta").closest(".record-card")!.className).toContain("selected");

    expect(allBox().checked).toBe(false);
    fireEvent.click(allBox());
    expect(root.ticks).toEqual(["A", "B"]); // the tick without a visible row is dropped
    expect(allBox().checked).toBe(true);
    fireEvent.click(allBox());
    expect(root.ticks).toEqual([]);

    fireEvent.change(search(), { target: { value: "zzz" } });
    expect(allBox().disabled).toBe(true);
  });
});

describe("delete", () => {
  const rows = [
    record({ id: "a1", udid: "A", product_name: "Alpha" }),
    record({ id: "b1", udid: "B", product_name: "Beta" }),
    record({ id: "a2", udid: "A", product_name: "Alpha again" }),
  ];

  it("asks first, then removes every ticked row of the device and refreshes", async () => {
    server(rows, { remove: () => ({ code: 0, data: null, msg: "" }) });
    render(<Harness />);
    await wait();
    fireEvent.click(screen.getByText("Beta"));
    fireEvent.click(tickBox("Alpha again"));
    fireEvent.click(screen.getByText("删除"));
    expect(screen.getByText("删除确认")).toBeTruthy();
    expect(screen.getByText("确认删除选中的 2 条设备？")).toBeTruthy();
    fireEvent.click(screen.getByTestId("confirm-overlay")); // does nothing
    fireEvent.click(screen.getByText("确认"));
    await wait();
    expect(callsOf("remove")).toEqual([{ ids: "a1,a2" }]);
    expect(showInfo).toHaveBeenCalledWith("成功删除 2 条记录");
    expect(root.ticks).toEqual([]);
    expect(root.selected).toBeNull();
    expect(onProcessedUdidsRemove).toHaveBeenCalledWith(["A"]);
    expect(requests()).toHaveLength(2);
    expect(screen.queryByText("删除确认")).toBeNull();
  });

  it("取消 sends nothing; a rejected remove keeps ticks and selection", async () => {
    server(rows, { remove: () => { throw "API 返回错误: 记录不存在"; } });
    render(<Harness />);
    await wait();
    fireEvent.click(screen.getByText("Beta"));
    fireEvent.click(tickBox("Beta"));
    fireEvent.click(screen.getByText("删除"));
    fireEvent.click(screen.getByText("取消"));
    expect(callsOf("remove")).toEqual([]);
    fireEvent.click(screen.getByText("删除"));
    fireEvent.click(screen.getByText("确认"));
    await wait();
    expect(showError).toHaveBeenCalledWith("删除失败: 记录不存在");
    expect(root.ticks).toEqual(["B"]);
    expect(root.selected?.id).toBe("b1");
    expect(requests()).toHaveLength(1);
  });

  it("a second 删除 → 确认 while remove runs sends nothing: the button waits for the answer", async () => {
    const answer = deferred<unknown>();
    server(rows, { remove: () => answer.promise });
    render(<Harness />);
    await wait();
    fireEvent.click(tickBox("Beta"));
    fireEvent.click(screen.getByText("删除"));
    fireEvent.click(screen.getByText("确认"));
    await wait();
    fireEvent.click(screen.getByText("删除中..."));
    expect(screen.queryByText("删除确认")).toBeNull();
    expect((screen.getByText("删除中...") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer.resolve({ code: 0, data: null, msg: "" }));
    await wait();
    expect(callsOf("remove")).toEqual([{ ids: "b1" }]);
    expect((screen.getByText("删除") as HTMLButtonElement).disabled).toBe(false);
  });

  it("Escape cancels the confirmation, which held the focus, and gives the focus back", async () => {
    server(rows);
    render(<Harness />);
    await wait();
    fireEvent.click(tickBox("Beta"));
    screen.getByText("删除").focus();
    fireEvent.click(screen.getByText("删除"));
    const box = screen.getByRole("dialog", { name: "删除确认" });
    expect(document.activeElement).toBe(box);
    fireEvent.keyDown(box, { key: "Escape" });
    expect(screen.queryByText("删除确认")).toBeNull();
    expect(document.activeElement).toBe(screen.getByText("删除"));
    expect(callsOf("remove")).toEqual([]);
  });

  it("after a remove that may have been done, the list looks again: gone rows leave ticks and selection", async () => {
    let list = rows;
    server(rows, {
      query_inbound_record: () => ({ code: 0, data: { list, total: list.length }, msg: "" }),
      remove: () => {
        list = rows.filter((r) => r.id !== "b1");
        throw "HTTP 请求错误: 读取响应失败: error decoding response body: Failure when receiving data from the peer";
      },
    });
    render(<Harness />);
    await wait();
    fireEvent.click(screen.getByText("Beta"));
    fireEvent.click(tickBox("Beta"));
    fireEvent.click(tickBox("Alpha again"));
    fireEvent.click(screen.getByText("删除"));
    fireEvent.click(screen.getByText("确认"));
    await wait();
    expect(showError).toHaveBeenCalledTimes(1);
    expect(requests()).toHaveLength(2);
    expect(names()).not.toContain("Beta");
    // Alpha's rows are still there: their device stays ticked.
    expect(root.ticks).toEqual(["A"]);
    expect(root.selected).toBeNull();
    expect(onProcessedUdidsRemove).toHaveBeenCalledWith(["B"]);
  });

  it("with nothing ticked, 删除 and 入库 refuse", async () => {
    server(rows);
    render(<Harness initialTicks={["HIDDEN"]} />);
    await wait();
    fireEvent.click(screen.getByText("删除"));
    fireEvent.click(screen.getByText("入库"));
    expect(showError.mock.calls).toEqual([["请选择要删除的机型"], ["请先选择要入库的设备"]]);
    expect(screen.queryByText("删除确认")).toBeNull();
    expect(screen.queryByText("批量确认入库")).toBeNull();
  });
});

describe("pager", () => {
  it("45 records at 20 a page: three pages, next disabled on the last, the page field refuses 4", async () => {
    server(many(45));
    render(<Harness />);
    await wait();
    expect(button("上一页").disabled).toBe(true);
    fireEvent.change(pageField(), { target: { value: "3" } });
    await wait(300);
    expect(requests().slice(-1)[0]).toMatchObject({ page: 3, page_size: 20 });
    expect(names()).toEqual(["Phone 41", "Phone 42", "Phone 43", "Phone 44", "Phone 45"]);
    expect(button("下一页").disabled).toBe(true);
    for (const refused of ["4", "0", "", "x"]) {
      fireEvent.change(pageField(), { target: { value: refused } });
      expect(pageField().value).toBe("3");
    }
    fireEvent.click(button("上一页"));
    await wait(300);
    expect(requests().slice(-1)[0]).toMatchObject({ page: 2 });
    expect(requests()).toHaveLength(3);
  });

  it("a page size goes back to page 1 after the pause", async () => {
    server(many(45));
    render(<Harness />);
    await wait();
    fireEvent.click(button("下一页"));
    await wait(100);
    fireEvent.change(screen.getByLabelText("每页条数"), { target: { value: "50" } });
    await wait(300);
    expect(requests().slice(1)).toEqual([expect.objectContaining({ page: 1, page_size: 50 })]);
    expect(button("下一页").disabled).toBe(true);
  });

  it("an empty list: previous disabled, next does nothing", async () => {
    server([]);
    render(<Harness />);
    await wait();
    expect(screen.getByText("暂无记录数据")).toBeTruthy();
    expect(button("上一页").disabled).toBe(true);
    fireEvent.click(button("下一页"));
    await wait(300);
    expect(requests()).toHaveLength(1);
    expect(pageField().value).toBe("1");
  });

  it("draws at most the page it asked for, whatever the server sends", async () => {
    fakeCommands({
      query_inbound_record: () => ({ code: 0, data: { list: many(45), total: 45 }, msg: "" }),
      query_condition: () => null,
    });
    render(<Harness />);
    await wait();
    expect(names()).toEqual(many(20).map((r) => r.product_name));
    let rows: InboundRecord[] | undefined;
    await act(async () => {
      rows = await root.session.refresh();
    });
    expect(rows).toHaveLength(20);
    expect(button("下一页").disabled).toBe(false);
  });

  it("a total of 0 with three records counts one page", async () => {
    fakeCommands({
      query_inbound_record: () => ({ code: 0, data: { list: many(3), total: 0 }, msg: "" }),
      query_condition: () => null,
    });
    render(<Harness />);
    await wait();
    expect(names()).toHaveLength(3);
    expect(button("下一页").disabled).toBe(true);
  });
});
