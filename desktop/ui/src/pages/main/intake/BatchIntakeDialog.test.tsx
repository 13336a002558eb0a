import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InboundRecord } from "../../../api/types";
import { callsOf, deferred, fakeCommands, type Handler } from "../../../testing/fakeCommands";
import { ListHarness, resetSpies, root, spies } from "../record-list/ListHarness";
import { record } from "../testRecords";

vi.mock("../../../ipc", () => ({ invoke: vi.fn(), listen: vi.fn() }));

const { showInfo, showError, onProcessedUdidsRemove } = spies;
const Harness = ListHarness;

const rows = [
  record({ id: "a", udid: "A", imei1: "35001", product_name: "Alpha", condition: 3, purchase_cost: 2000, market_price: 2100 }),
  record({ id: "b", udid: "B", imei1: "", serial_number: "FXB", product_name: "", condition: 0, storage: "", read_time: "" }),
  record({ id: "c", udid: "C", imei1: "35003", product_name: "Gamma" }),
];

async function openBatch(more: Record<string, Handler> = {}, initialTicks = ["A", "B"]) {
  fakeCommands({
    query_inbound_record: () => ({ code: 0, data: { list: rows, total: 3 }, msg: "" }),
    query_condition: () => ({ code: 0, data: null, msg: "" }),
    ...more,
  });
  render(<Harness initialTicks={initialTicks} />);
  await act(async () => {});
  fireEvent.click(screen.getByText("入库"));
  return batchDialog()!;
}

// Plain selector queries: role queries work out the accessibility tree of the whole table each time,
// which under load took this file past the test time limit.
const dialogNamed = (name: string) => document.querySelector<HTMLElement>(`[role="dialog"][aria-label="${name}"]`);
const batchDialog = () => dialogNamed("批量确认入库");
const flush = () => act(async () => {});
const tableRows = (dialog: HTMLElement) => [...dialog.querySelectorAll<HTMLElement>("tbody tr")];
const price = (row: HTMLElement, label: string) => within(row).getByLabelText(label) as HTMLInputElement;
const confirmButton = (dialog: HTMLElement) => within(dialog).queryByText("确认") as HTMLButtonElement;
const confirmBatch = (dialog: HTMLElement) => fireEvent.click(confirmButton(dialog));
const confirmIntake = () => fireEvent.click(within(dialogNamed("确认入库吗?")!).getByText("确认"));

beforeEach(resetSpies);
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("batch intake", () => {
  it("opens with the ticked visible rows, all ticked, with their own values and stand-ins", async () => {
    const dialog = await openBatch();
    const [a, b] = tableRows(dialog);
    expect(tableRows(dialog)).toHaveLength(2);
    expect(within(dialog).getByText("2").className).toBe("batch-count");
    expect(within(a).getByText("35001")).toBeTruthy();
    expect([price(a, "采购价").value, price(a, "同行价").value, price(a, "售价").value]).toEqual(["2000", "2100", ""]);
    expect((within(a).getByLabelText("成色") as HTMLSelectElement).selectedOptions[0].textContent).toBe("轻微磨损");
    // Grade 0 is outside the table: nothing shown, and 0 is kept.
    expect((within(b).getByLabelText("成色") as HTMLSelectElement).value).toBe("");
    expect(within(b).getAllByText("-")).toHaveLength(3); // model, storage, read time
    expect(within(b).getByText("信息无法获取")).toBeTruthy();
    expect(within(dialog).getByText("成色 *").className).toContain("batch-required");
  });

  it.each<[string, (d: HTMLElement) => void, string]>([
    ["every row removed", (d) => tableRows(d).forEach((r) => fireEvent.click(within(r).getByText("删除"))), "请至少选择一台设备进行入库"],
    ["header box unticks all", (d) => fireEvent.click(within(d).getByLabelText("全部")), "请至少选择一台设备进行入库"],
    ["a purchase price of 0 (serial number for an empty IMEI)", () => {}, "设备 FXB 的采购价不能为空"],
    [
      "the first ticked row without a purchase price",
      (d) => fireEvent.change(price(tableRows(d)[0], "采购价"), { target: { value: "" } }),
      "设备 35001 的采购价不能为空",
    ],
  ])("refuses: %s", async (_, edit, toast) => {
    const dialog = await openBatch();
    edit(dialog);
    confirmBatch(dialog);
    expect(showError.mock.calls).toEqual([[toast]]);
    expect(screen.queryByText("确认入库吗?")).toBeNull();
    expect(callsOf("inbound")).toEqual([]);
  });

  it("sends the ticked rows as edited, then clears ticks and selection and refreshes", async () => {
    const dialog = await openBatch({ inbound: () => ({ code: 0, data: { suc_total: 2 }, msg: "" }) });
    const [a, b] = tableRows(dialog);
    fireEvent.change(price(b, "采购价"), { target: { value: "1800" } });
    expect(fireEvent.keyDown(price(b, "售价"), { key: "e" })).toBe(false);
    fireEvent.change(price(a, "售价"), { target: { value: "2600" } });
    fireEvent.change(within(a).getByLabelText("成色"), { target: { value: "-3" } });
    confirmBatch(dialog);
    confirmIntake();
    await flush();
    expect(callsOf("inbound")).toEqual([
      {
        reqList: [
          { id: "a", condition: -3, purchase_cost: 2000, market_price: 2100, sale_price: 2600 },
          { id: "b", condition: 0, purchase_cost: 1800, market_price: 0, sale_price: 0 },
        ],
      },
    ]);
    expect(showInfo).toHaveBeenCalledWith("批量入库完成，成功 2 台");
    expect(root.ticks).toEqual([]);
    expect(root.selected).toBeNull();
    expect(onProcessedUdidsRemove).toHaveBeenCalledWith(["A", "B"]);
    expect(callsOf("query_inbound_record")).toHaveLength(2);
    expect(screen.queryByText("批量确认入库")).toBeNull();
  });

  it("an unticked row is not sent; a rejection keeps the dialog and its rows", async () => {
    const dialog = await openBatch({ inbound: () => { throw "API 返回错误: 价格超出范围"; } }, ["A", "B", "C"]);
    const [, b, c] = tableRows(dialog);
    fireEvent.click(within(b).getByRole("checkbox"));
    fireEvent.change(price(c, "采购价"), { target: { value: "10" } });
    expect(within(dialog).getByText("2").className).toBe("batch-count");
    confirmBatch(dialog);
    confirmIntake();
    await flush();
    expect((callsOf("inbound")[0].reqList as { id: string }[]).map((i) => i.id)).toEqual(["a", "c"]);
    expect(showError).toHaveBeenCalledWith("批量入库失败: 价格超出范围");
    expect(tableRows(batchDialog()!)).toHaveLength(3);
    expect(root.ticks).toEqual(["A", "B", "C"]);
  });

  it("关闭, × and the overlay close without sending; reopening starts from the ticked records", async () => {
    const dialog = await openBatch();
    fireEvent.click(within(tableRows(dialog)[0]).getByText("删除"));
    fireEvent.click(within(dialog).getByText("关闭"));
    for (const close of [() => screen.getByLabelText("关闭"), () => screen.getByTestId("family-overlay")]) {
      fireEvent.click(screen.getByText("入库"));
      expect(tableRows(batchDialog()!)).toHaveLength(2);
      fireEvent.click(close());
      expect(screen.queryByText("批量确认入库")).toBeNull();
    }
    expect(callsOf("inbound")).toEqual([]);
  });

  it("a price field keeps digits only: a typed minus sign is not sent", async () => {
    const dialog = await openBatch({ inbound: () => ({ code: 0, data: { suc_total: 1 }, msg: "" }) }, ["A"]);
    const [a] = tableRows(dialog);
    fireEvent.change(price(a, "采购价"), { target: { value: "-5" } });
    fireEvent.change(price(a, "售价"), { target: { value: "-" } });
    expect([price(a, "采购价").value, price(a, "售价").value]).toEqual(["5", ""]);
    confirmBatch(dialog);
    confirmIntake();
    await flush();
    expect(callsOf("inbound")).toEqual([
      { reqList: [{ id: "a", condition: 3, purchase_cost: 5, market_price: 2100, sale_price: 0 }] },
    ]);
  });

  it("with a slow server a second press of 确认 sends nothing more; the footer says it is sending", async () => {
    const answer = deferred<unknown>();
    const dialog = await openBatch({ inbound: () => answer.promise }, ["A"]);
    confirmBatch(dialog);
    confirmIntake();
    await flush();
    expect(confirmButton(dialog)).toBeNull();
    const busy = within(dialog).getByText("入库中...", { selector: "button" }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    fireEvent.click(busy);
    expect(dialogNamed("确认入库吗?")).toBeNull();
    // The row keeps what was sent.
    expect(price(tableRows(dialog)[0], "采购价").disabled).toBe(true);
    await act(async () => answer.resolve({ code: 0, data: { suc_total: 1 }, msg: "" }));
    await flush();
    expect(callsOf("inbound")).toHaveLength(1);
    expect(batchDialog()).toBeNull();
  });

  it("closed and reopened while sending: the new opening shows the intake under way and cannot send it again", async () => {
    const answer = deferred<unknown>();
    const dialog = await openBatch({ inbound: () => answer.promise }, ["A"]);
    fireEvent.change(price(tableRows(dialog)[0], "采购价"), { target: { value: "1500" } });
    confirmBatch(dialog);
    confirmIntake();
    await flush();
    fireEvent.click(within(dialog).getByText("关闭"));
    expect(root.ticks).toEqual(["A"]); // the tick is still there
    fireEvent.click(screen.getByText("入库"));
    const again = batchDialog()!;
    const busy = within(again).getByText("入库中...", { selector: "button" }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    fireEvent.click(busy);
    expect(dialogNamed("确认入库吗?")).toBeNull();
    expect(within(tableRows(again)[0]).getByText("入库中...")).toBeTruthy();
    expect(price(tableRows(again)[0], "采购价").disabled).toBe(true);
    await act(async () => answer.resolve({ code: 0, data: { suc_total: 1 }, msg: "" }));
    await flush();
    expect(callsOf("inbound")).toHaveLength(1);
    expect(showInfo.mock.calls).toEqual([["批量入库完成，成功 1 台"]]);
    // Its only record is taken in: the reopened dialog goes too.
    expect(batchDialog()).toBeNull();
  });

  it("a late answer of a closed dialog leaves a dialog opened since for other records open", async () => {
    const answer = deferred<unknown>();
    const dialog = await openBatch({ inbound: () => answer.promise }, ["A"]);
    confirmBatch(dialog);
    confirmIntake();
    await flush();
    fireEvent.click(within(dialog).getByText("关闭"));
    fireEvent.click(screen.getByLabelText("勾选 Alpha"));
    fireEvent.click(screen.getByLabelText("勾选 Gamma"));
    fireEvent.click(screen.getByText("入库"));
    const again = batchDialog()!;
    expect(confirmButton(again).disabled).toBe(false);
    await act(async () => answer.resolve({ code: 0, data: { suc_total: 1 }, msg: "" }));
    await flush();
    expect(showInfo).toHaveBeenCalledWith("批量入库完成，成功 1 台");
    expect(batchDialog()).toBe(again);
  });

  // What the list shows of the sent rows after the failure: in stock, unchanged, or not asked.
  it.each<[string, string, InboundRecord["state"] | null, boolean]>([
    ["an unreadable answer, the server took them in", "HTTP 请求错误: <html>bad gateway</html>", 1, true],
    ["an answer too long to read", "HTTP 请求错误: 读取响应失败: response body exceeds 10485760 bytes", 1, true],
    ["a time-out, the server did nothing", "HTTP 请求错误: 请求失败: error sending request for url (http://x/Inbound): Operation timed out after 10000 milliseconds with 0 bytes received", 0, true],
    ["a refused connection: nothing was sent", "HTTP 请求错误: 请求失败: error sending request for url (http://x/Inbound): Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", null, false],
    ["the server's own refusal", "API 返回错误: 价格超出范围", null, false],
  ])("after a failure: %s", async (_, failure, stateAfter, asked) => {
    const fresh = [...rows];
    const dialog = await openBatch(
      {
        query_inbound_record: () => ({ code: 0, data: { list: fresh, total: 3 }, msg: "" }),
        inbound: () => {
          if (stateAfter !== null) fresh.splice(0, 2, { ...rows[0], state: stateAfter }, { ...rows[1], state: stateAfter });
          throw failure;
        },
      },
      ["A", "B"],
    );
    fireEvent.change(price(tableRows(dialog)[1], "采购价"), { target: { value: "1800" } });
    confirmBatch(dialog);
    confirmIntake();
    await flush();
    expect(showError.mock.calls).toEqual([[`批量入库失败: ${failure.startsWith("API") ? "价格超出范围" : failure}`]]);
    expect(callsOf("query_inbound_record")).toHaveLength(asked ? 2 : 1);
    if (stateAfter === 1) {
      // Done after all: the rows leave the dialog and the ticks, and the phones are read again.
      expect(batchDialog()).toBeNull();
      expect(root.ticks).toEqual([]);
      expect(onProcessedUdidsRemove).toHaveBeenCalledWith(["A", "B"]);
    } else {
      expect(tableRows(batchDialog()!)).toHaveLength(2);
      expect(root.ticks).toEqual(["A", "B"]);
      expect(confirmButton(dialog).disabled).toBe(false);
    }
    expect(callsOf("inbound")).toHaveLength(1);
  });

  it("after an unsure failure the rows stay busy until the list has answered", async () => {
    const page = deferred<unknown>();
    let fetches = 0;
    const dialog = await openBatch(
      {
        query_inbound_record: () => (++fetches === 1 ? { code: 0, data: { list: rows, total: 3 }, msg: "" } : page.promise),
        inbound: () => { throw "HTTP 请求错误: 请求失败: http://x/Inbound: status code 502"; },
      },
      ["A"],
    );
    confirmBatch(dialog);
    confirmIntake();
    await flush();
    expect(showError).toHaveBeenCalledTimes(1);
    expect(confirmButton(dialog)).toBeNull();
    fireEvent.click(within(dialog).getByText("入库中...", { selector: "button" }));
    expect(dialogNamed("确认入库吗?")).toBeNull();
    await act(async () => page.resolve({ code: 0, data: { list: rows, total: 3 }, msg: "" }));
    await flush();
    expect(confirmButton(dialog).disabled).toBe(false);
    expect(callsOf("inbound")).toHaveLength(1);
  });
});
