import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callsOf, fakeCommands, type Handler } from "../../../testing/fakeCommands";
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
  return screen.getByRole("dialog", { name: "批量确认入库" });
}

const flush = () => act(async () => {});
const tableRows = (dialog: HTMLElement) => within(dialog).getAllByRole("row").slice(1);
const price = (row: HTMLElement, label: string) => within(row).getByLabelText(label) as HTMLInputElement;
const confirmBatch = (dialog: HTMLElement) => fireEvent.click(within(dialog).getByText("确认"));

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
    fireEvent.click(within(screen.getByRole("dialog", { name: "确认入库吗?" })).getByText("确认"));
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
    fireEvent.click(within(screen.getByRole("dialog", { name: "确认入库吗?" })).getByText("确认"));
    await flush();
    expect((callsOf("inbound")[0].reqList as { id: string }[]).map((i) => i.id)).toEqual(["a", "c"]);
    expect(showError).toHaveBeenCalledWith("批量入库失败: 价格超出范围");
    expect(tableRows(screen.getByRole("dialog", { name: "批量确认入库" }))).toHaveLength(3);
    expect(root.ticks).toEqual(["A", "B", "C"]);
  });

  it("关闭, × and the overlay close without sending; reopening starts from the ticked records", async () => {
    const dialog = await openBatch();
    fireEvent.click(within(tableRows(dialog)[0]).getByText("删除"));
    fireEvent.click(within(dialog).getByText("关闭"));
    for (const close of [() => screen.getByLabelText("关闭"), () => screen.getByTestId("family-overlay")]) {
      fireEvent.click(screen.getByText("入库"));
      expect(tableRows(screen.getByRole("dialog", { name: "批量确认入库" }))).toHaveLength(2);
      fireEvent.click(close());
      expect(screen.queryByText("批量确认入库")).toBeNull();
    }
    expect(callsOf("inbound")).toEqual([]);
  });
});
