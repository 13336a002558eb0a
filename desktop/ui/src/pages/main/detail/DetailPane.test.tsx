import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InboundRecord } from "../../../api/types";
import { callsOf, deferred, fakeCommands, type Handler } from "../../../testing/fakeCommands";
import { testSession } from "../../../testing/sessionHarness";
import { useGradeTable } from "../intake/useGradeTable";
import { record } from "../testRecords";
import { DetailPane } from "./DetailPane";

vi.mock("../../../ipc", () => ({ invoke: vi.fn(), listen: vi.fn() }));

const showInfo = vi.fn();
const showError = vi.fn();
const onProcessedUdidsRemove = vi.fn();
const events: string[] = [];
let harness = testSession();
const select = (r: InboundRecord | null) => harness.session.store.set({ selectedRecord: r });

function Pane() {
  const { grades, loading } = useGradeTable();
  return <DetailPane grades={grades} gradesLoading={loading} />;
}

function Harness({ initial }: { initial: InboundRecord | null }) {
  if (harness.session.store.get().selectedRecord === null && initial) select(initial);
  return harness.wrap(<Pane />);
}

const flush = () => act(async () => {});
const grade = () => screen.getByLabelText("成色") as HTMLSelectElement;
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const gradeLabels = () => [...grade().options].filter((o) => !o.hidden).map((o) => o.textContent);
const shownGrade = () => grade().selectedOptions[0]?.textContent;

function serve(more: Record<string, Handler> = {}) {
  return fakeCommands({ query_condition: () => ({ code: 0, data: null, msg: "" }), ...more });
}

beforeEach(() => {
  [showInfo, showError, onProcessedUdidsRemove].forEach((f) => f.mockReset());
  events.length = 0;
  harness = testSession({ info: showInfo, error: showError, removed: onProcessedUdidsRemove });
  harness.session.provideRecords(async () => {
    events.push("refresh");
    return [];
  });
  const { store } = harness.session;
  store.subscribe(() => {
    if (store.get().selectedRecord === null) events.push("clear");
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("showing a record", () => {
  it("shows the empty line with no record, and the record's heading, table and form", async () => {
    serve();
    render(<Harness initial={null} />);
    expect(screen.getByText("请选择或检测一个设备查看详情")).toBeTruthy();
    act(() => select(record({ condition: 0, purchase_cost: 0, market_price: 2100, color: "", storage: "128GB" })));
    await flush();
    expect(screen.getByText("iPhone 14 Pro")).toBeTruthy();
    expect(screen.getByText("128GB")).toBeTruthy();
    expect(document.querySelectorAll(".detail-badge")).toHaveLength(1);
    expect(screen.getByText("UDID-1").className).toBe("detail-udid");
    expect(shownGrade()).toBe("9成新");
    expect([field("采购成本").value, field("同行价").value, field("售价").value]).toEqual(["", "2100", ""]);
    expect(field("采购成本").placeholder).toBe("¥0");
  });

  it("another record refills the form and drops what was typed", async () => {
    serve();
    render(<Harness initial={record({ id: "a" })} />);
    await flush();
    fireEvent.change(field("采购成本"), { target: { value: "999" } });
    act(() => select(record({ id: "b", condition: -2, purchase_cost: 3100 })));
    expect(field("采购成本").value).toBe("3100");
    expect(shownGrade()).toBe("98新");
  });
});

describe("grade table", () => {
  it("is disabled with a hint while it loads, then lists the server's grades in order", async () => {
    const reply = deferred<unknown>();
    serve({ query_condition: () => reply.promise });
    render(<Harness initial={record({ condition: 3 })} />);
    await flush();
    expect(grade().disabled).toBe(true);
    expect(screen.getByText("加载成色列表中...")).toBeTruthy();
    await act(async () => reply.resolve({ code: 0, data: { condition: JSON.parse('{"1":"全新","-5":"差","x":"?","3":"好"}') }, msg: "" }));
    expect(grade().disabled).toBe(false);
    expect(screen.queryByText("加载成色列表中...")).toBeNull();
    expect(gradeLabels()).toEqual(["全新", "好", "差"]);
    expect(shownGrade()).toBe("好");
  });

  it("keeps the default table when the call fails, and logs why", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    serve({ query_condition: () => { throw "HTTP 请求错误: 超时"; } });
    render(<Harness initial={record()} />);
    await flush();
    expect(log).toHaveBeenCalledWith("获取成色列表失败:", "HTTP 请求错误: 超时");
    expect(gradeLabels()).toHaveLength(15);
    expect(gradeLabels().slice(10)).toEqual(["96新", "99新", "98新", "95新", "9成新"]);
  });
});

describe("intake", () => {
  it("refuses an empty purchase cost; the price fields keep digits only and refuse . e E", async () => {
    serve();
    render(<Harness initial={record()} />);
    await flush();
    fireEvent.click(screen.getByText("确认入库"));
    expect(showError).toHaveBeenCalledWith("请填写采购成本");
    expect(screen.queryByText("确认入库吗?")).toBeNull();
    fireEvent.change(field("同行价"), { target: { value: "1a2-3" } });
    expect(field("同行价").value).toBe("123");
    for (const key of [".", "e", "E"]) expect(fireEvent.keyDown(field("售价"), { key })).toBe(false);
    expect(fireEvent.keyDown(field("售价"), { key: "5" })).toBe(true);
  });

  it("sends one item after confirmation, then refreshes before clearing the selection", async () => {
    const reply = deferred<unknown>();
    serve({ inbound: () => reply.promise });
    render(<Harness initial={record({ id: "r7", udid: "U7", condition: 0 })} />);
    await flush();
    fireEvent.change(grade(), { target: { value: "6" } });
    fireEvent.change(field("采购成本"), { target: { value: "0" } }); // 0 is a cost too
    fireEvent.change(field("售价"), { target: { value: "3999" } });
    fireEvent.submit(field("售价")); // Enter in a field
    expect(screen.getByText("确认入库吗?")).toBeTruthy();
    expect(
      screen.getByText("点击确认后，数据将会显示在'Korvane二手数码'小程序--Korvane入库助手列表中，可前往入库/上架至店铺"),
    ).toBeTruthy();
    fireEvent.click(screen.getByText("确认"));
    await flush();
    expect(callsOf("inbound")).toEqual([
      { reqList: [{ id: "r7", condition: 6, purchase_cost: 0, market_price: 0, sale_price: 3999 }] },
    ]);
    const busy = screen.getByText("入库中...") as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    await act(async () => reply.resolve({ code: 0, data: { suc_total: 1 }, msg: "" }));
    expect(showInfo).toHaveBeenCalledWith("成功入库 1 台");
    expect(onProcessedUdidsRemove).toHaveBeenCalledWith(["U7"]);
    expect(events).toEqual(["refresh", "clear"]);
    expect(screen.getByText("请选择或检测一个设备查看详情")).toBeTruthy();
  });

  it.each<[string, Handler, string, boolean]>([
    ["a reply without data counts 0", () => ({ code: 0, data: null, msg: "" }), "成功入库 0 台", true],
    ["a rejection keeps form and record", () => { throw "API 返回错误: 记录已入库"; }, "入库失败: 记录已入库", false],
  ])("%s", async (_, handler, toast, succeeded) => {
    serve({ inbound: handler });
    render(<Harness initial={record({ udid: "" })} />);
    await flush();
    fireEvent.change(field("采购成本"), { target: { value: "1500" } });
    fireEvent.click(screen.getByText("确认入库"));
    fireEvent.click(screen.getByText("确认"));
    await flush();
    expect((succeeded ? showInfo : showError).mock.calls).toEqual([[toast]]);
    expect(onProcessedUdidsRemove).not.toHaveBeenCalled(); // no UDID to hand over
    if (!succeeded) {
      expect(field("采购成本").value).toBe("1500");
      expect((screen.getByText("确认入库") as HTMLButtonElement).disabled).toBe(false);
    }
  });

  it("a record selected while the confirmation is open closes it, and nothing is sent", async () => {
    serve({ inbound: () => ({ code: 0, data: { suc_total: 1 }, msg: "" }) });
    render(<Harness initial={record({ id: "a", udid: "UA" })} />);
    await flush();
    fireEvent.change(field("采购成本"), { target: { value: "3000" } });
    fireEvent.change(field("售价"), { target: { value: "3600" } });
    fireEvent.click(screen.getByText("确认入库"));
    expect(screen.getByText("确认入库吗?")).toBeTruthy();
    // A phone plugged in meanwhile: the reading flow selects its record.
    act(() => select(record({ id: "new", udid: "UN", purchase_cost: 0 })));
    expect(screen.queryByText("确认入库吗?")).toBeNull();
    expect(callsOf("inbound")).toEqual([]);
    expect(showInfo).not.toHaveBeenCalled();
    expect(field("采购成本").value).toBe("");
  });

  it("sends the values the confirmation was opened for, and one intake per confirmation", async () => {
    const reply = deferred<unknown>();
    serve({ inbound: () => reply.promise });
    render(<Harness initial={record({ id: "a", udid: "UA", condition: 3 })} />);
    await flush();
    fireEvent.change(field("采购成本"), { target: { value: "3000" } });
    fireEvent.click(screen.getByText("确认入库"));
    fireEvent.change(field("采购成本"), { target: { value: "1" } }); // typed behind the confirmation
    const confirm = screen.getByText("确认");
    fireEvent.click(confirm);
    fireEvent.click(confirm);
    fireEvent.submit(field("售价"));
    await flush();
    expect(screen.queryByText("确认入库吗?")).toBeNull();
    await act(async () => reply.resolve({ code: 0, data: { suc_total: 1 }, msg: "" }));
    expect(callsOf("inbound")).toEqual([
      { reqList: [{ id: "a", condition: 3, purchase_cost: 3000, market_price: 0, sale_price: 0 }] },
    ]);
  });

  it("取消 and the overlay close the confirmation without sending", async () => {
    serve();
    render(<Harness initial={record({ purchase_cost: 10 })} />);
    await flush();
    fireEvent.click(screen.getByText("确认入库"));
    fireEvent.click(screen.getByText("取消"));
    fireEvent.click(screen.getByText("确认入库"));
    fireEvent.click(screen.getByTestId("family-overlay"));
    expect(screen.queryByText("确认入库吗?")).toBeNull();
    expect(callsOf("inbound")).toEqual([]);
  });
});

describe("sending once", () => {
  it("the confirmation opened by Enter takes the keyboard and gives it back; it sends what was shown", async () => {
    serve({ inbound: () => ({ code: 0, data: { suc_total: 1 }, msg: "" }) });
    render(<Harness initial={record({ id: "a", udid: "UA", condition: -1 })} />);
    await flush();
    fireEvent.change(field("采购成本"), { target: { value: "300" } });
    fireEvent.change(field("售价"), { target: { value: "3600" } });
    field("采购成本").focus();
    fireEvent.submit(field("采购成本")); // Enter in the field
    const box = screen.getByRole("dialog", { name: "确认入库吗?" });
    expect(document.activeElement).toBe(box);
    // Focus sent behind the box comes back into it; Tab and Shift+Tab cycle through its buttons.
    field("采购成本").focus();
    expect(document.activeElement).toBe(box);
    const order: (string | null)[] = [];
    for (const shiftKey of [false, false, false, true]) {
      fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey });
      order.push(document.activeElement!.textContent);
    }
    expect(order).toEqual(["取消", "确认", "取消", "确认"]);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByText("确认入库吗?")).toBeNull();
    expect(document.activeElement).toBe(field("采购成本"));
    expect(callsOf("inbound")).toEqual([]);
    fireEvent.submit(field("采购成本"));
    fireEvent.click(screen.getByText("确认"));
    await flush();
    expect(callsOf("inbound")).toEqual([
      { reqList: [{ id: "a", condition: -1, purchase_cost: 300, market_price: 0, sale_price: 3600 }] },
    ]);
  });

  it.each([
    ["intake", "入库中..."],
    ["delete", "删除中..."],
  ] as const)("a %s under way for the record elsewhere keeps the form from sending and says so", async (work, text) => {
    serve({ inbound: () => ({ code: 0, data: { suc_total: 1 }, msg: "" }) });
    render(<Harness initial={record({ id: "a", purchase_cost: 2000 })} />);
    await flush();
    let release: (() => void) | null = null;
    act(() => {
      release = harness.session.inFlight.claim(["a"], work);
    });
    const busy = screen.getByText(text) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    fireEvent.submit(field("采购成本"));
    expect(screen.queryByText("确认入库吗?")).toBeNull();
    act(() => release!());
    expect((screen.getByText("确认入库") as HTMLButtonElement).disabled).toBe(false);
    expect(callsOf("inbound")).toEqual([]);
  });

  // The list's page after the failure: the record in stock, unchanged, or not asked for.
  it.each<[string, string, number | null]>([
    ["a late answer cut off, taken in after all", "HTTP 请求错误: 请求失败: error sending request for url (http://x/Inbound): Operation timed out after 10000 milliseconds with 0 bytes received", 1],
    ["an unreadable answer, nothing done", "HTTP 请求错误: not json", 0],
    ["nothing sent: no usable login", "配置错误: 登录已过期", null],
  ])("after a failure: %s", async (_, failure, stateAfter) => {
    const page = deferred<InboundRecord[]>();
    harness.session.provideRecords(() => {
      events.push("refresh");
      return page.promise;
    });
    serve({ inbound: () => { throw failure; } });
    const shown = record({ id: "a", udid: "UA" });
    render(<Harness initial={shown} />);
    await flush();
    fireEvent.change(field("采购成本"), { target: { value: "1500" } });
    fireEvent.click(screen.getByText("确认入库"));
    fireEvent.click(screen.getByText("确认"));
    await flush();
    expect(showError.mock.calls).toEqual([[`入库失败: ${failure}`]]);
    if (stateAfter === null) {
      expect(events).toEqual([]);
      expect((screen.getByText("确认入库") as HTMLButtonElement).disabled).toBe(false);
      return;
    }
    // The record is looked at again before the clerk can send it again.
    expect(events).toEqual(["refresh"]);
    expect((screen.getByText("入库中...") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => page.resolve([record({ id: "other" }), { ...shown, state: stateAfter }]));
    if (stateAfter === 1) {
      expect(screen.getByText("请选择或检测一个设备查看详情")).toBeTruthy();
      expect(onProcessedUdidsRemove).toHaveBeenCalledWith(["UA"]);
    } else {
      expect(field("采购成本").value).toBe("1500");
      expect((screen.getByText("确认入库") as HTMLButtonElement).disabled).toBe(false);
    }
    expect(callsOf("inbound")).toHaveLength(1);
  });
});
