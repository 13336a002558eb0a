import { describe, expect, it } from "vitest";
import { record } from "../testRecords";
import { DEFAULT_GRADES, gradesFromServer, orderGrades } from "./grades";
import { batchItems, batchRefusal, digitsOnly, formFromRecord, itemFromForm, type BatchRow } from "./intakeRules";

describe("grade order", () => {
  it("default: codes 0 and up ascending, then the negative codes as added", () => {
    expect(orderGrades(DEFAULT_GRADES).map((g) => g.code)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -3, -2, -1, -4]);
    expect(orderGrades(DEFAULT_GRADES).slice(-1)[0]).toEqual({ code: -4, label: "9成新" });
  });

  it("server map with keys 1, -5, x, 3 lists 1, 3, -5; an empty map gives an empty table", () => {
    const condition = JSON.parse('{"1":"全新","-5":"差","x":"坏","3":"好"}');
    expect(orderGrades(gradesFromServer(condition))).toEqual([
      { code: 1, label: "全新" },
      { code: 3, label: "好" },
      { code: -5, label: "差" },
    ]);
    expect(gradesFromServer({})).toEqual([]);
  });

  it("negative codes keep the order they came in", () => {
    expect(orderGrades(gradesFromServer(JSON.parse('{"-1":"a","-7":"b","0":"c","-2":"d"}'))).map((g) => g.code)).toEqual([
      0, -1, -7, -2,
    ]);
  });
});

describe("intake form", () => {
  it("takes the record's values; grade 0 becomes 9成新 and zero prices stay empty", () => {
    expect(formFromRecord(record({ condition: 0, purchase_cost: 0, market_price: 1200, sale_price: 0 }))).toEqual({
      condition: -4,
      purchaseCost: "",
      peerPrice: "1200",
      salePrice: "",
    });
    expect(formFromRecord(record({ condition: -2, purchase_cost: 3000 })).condition).toBe(-2);
  });

  it("keeps digits only, and sends empty prices as 0", () => {
    expect(digitsOnly("1a2.3e-4 ")).toBe("1234");
    expect(itemFromForm("r9", { condition: 6, purchaseCost: "0", peerPrice: "", salePrice: "0042" })).toEqual({
      id: "r9",
      condition: 6,
      purchase_cost: 0,
      market_price: 0,
      sale_price: 42,
    });
  });
});

describe("batch", () => {
  const row = (change: Parameters<typeof record>[0], ticked = true): BatchRow => ({ record: record(change), ticked });

  it.each<[string, BatchRow[], string | null]>([
    ["no rows", [], "请至少选择一台设备进行入库"],
    ["no ticked row", [row({ purchase_cost: 100 }, false)], "请至少选择一台设备进行入库"],
    ["purchase price 0", [row({ imei1: "35111", purchase_cost: 0 })], "设备 35111 的采购价不能为空"],
    ["serial number stands in for an empty IMEI", [row({ imei1: "", serial_number: "FX1", purchase_cost: 0 })], "设备 FX1 的采购价不能为空"],
    [
      "grade absent",
      [row({ imei1: "35222", purchase_cost: 5, condition: undefined as unknown as number })],
      "设备 35222 的成色不能为空",
    ],
    [
      "first failing ticked row in table order",
      [row({ imei1: "A", purchase_cost: 0 }, false), row({ imei1: "B", purchase_cost: 9 }), row({ imei1: "C", purchase_cost: 0 })],
      "设备 C 的采购价不能为空",
    ],
    ["grade 0 outside the table passes", [row({ purchase_cost: 9, condition: 0 })], null],
  ])("%s", (_, rows, refusal) => {
    expect(batchRefusal(rows)).toBe(refusal);
  });

  it("sends the ticked rows in table order", () => {
    const rows = [
      row({ id: "a", condition: 3, purchase_cost: 100, market_price: 120, sale_price: 150 }),
      row({ id: "b", purchase_cost: 1 }, false),
      row({ id: "c", condition: 0, purchase_cost: 7 }),
    ];
    expect(batchItems(rows)).toEqual([
      { id: "a", condition: 3, purchase_cost: 100, market_price: 120, sale_price: 150 },
      { id: "c", condition: 0, purchase_cost: 7, market_price: 0, sale_price: 0 },
    ]);
  });
});
