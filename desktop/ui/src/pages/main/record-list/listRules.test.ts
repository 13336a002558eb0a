import { describe, expect, it } from "vitest";
import type { InboundRecord } from "../../../api/types";
import { record } from "../testRecords";
import {
  buildRecordRequest,
  isRecordVisible,
  pageCount,
  pageFromField,
  recordPage,
  steppedPage,
  toggleAll,
  type DateFilter,
} from "./listRules";

describe("reply", () => {
  const rows = (n: number) => Array.from({ length: n }, (_, i) => record({ id: `r${i + 1}` }));
  const ids = (n: number) => rows(n).map((r) => r.id);
  it.each<[string, unknown, number, string[], number]>([
    ["a page within its size", { code: 0, data: { list: rows(3), total: 45 }, msg: "" }, 20, ids(3), 45],
    ["total 0 counts the rows received", { code: 0, data: { list: rows(3), total: 0 }, msg: "" }, 20, ids(3), 3],
    ["more rows than asked for: the page's first", { code: 0, data: { list: rows(30), total: 30 }, msg: "" }, 20, ids(20), 30],
    ["without a list", { code: 0, data: { total: 0 }, msg: "" }, 20, [], 0],
    ["code other than 0", { code: 1, data: { list: rows(3), total: 3 }, msg: "x" }, 20, [], 0],
    ["without data", { code: 0, data: null, msg: "" }, 20, [], 0],
    ["no reply", null, 20, [], 0],
  ])("%s", (_, reply, pageSize, want, total) => {
    const got = recordPage(reply as Parameters<typeof recordPage>[0], pageSize);
    expect(got.records.map((r) => r.id)).toEqual(want);
    expect(got.total).toBe(total);
  });
});

describe("request", () => {
  it.each<[string, DateFilter, Date, string]>([
    ["today", "today", new Date(2025, 5, 15, 12, 0, 0), "2025-06-15"],
    ["just after midnight, yesterday", "yesterday", new Date(2025, 5, 16, 0, 0, 1), "2025-06-15"],
    ["yesterday across a month end", "yesterday", new Date(2025, 4, 1, 9), "2025-04-30"],
    ["yesterday across a year end", "yesterday", new Date(2025, 0, 1, 9), "2024-12-31"],
    ["day before yesterday across a year end", "dayBeforeYesterday", new Date(2025, 0, 1, 23, 59, 59), "2024-12-30"],
    ["day before yesterday on 1 March", "dayBeforeYesterday", new Date(2025, 2, 1, 8), "2025-02-27"],
    ["day before yesterday on 1 March of a leap year", "dayBeforeYesterday", new Date(2024, 2, 1, 8), "2024-02-28"],
    ["yesterday on 1 March of a leap year", "yesterday", new Date(2024, 2, 1, 8), "2024-02-29"],
  ])("%s asks for %s's local day", (_, filter, now, day) => {
    expect(buildRecordRequest("", filter, 2, 50, now)).toEqual({
      keyword: "",
      bt: `${day} 00:00:00`,
      et: `${day} 23:59:59`,
      page: 2,
      page_size: 50,
    });
  });

  it("a keyword is sent trimmed without days; blanks alone send the day", () => {
    const now = new Date(2025, 0, 9);
    expect(buildRecordRequest("  iPhone 15 ", "yesterday", 1, 20, now)).toEqual({
      keyword: "iPhone 15",
      bt: "",
      et: "",
      page: 1,
      page_size: 20,
    });
    expect(buildRecordRequest(" \t ", "today", 1, 20, now)).toMatchObject({ keyword: "", bt: "2025-01-09 00:00:00" });
  });
});

describe("visibility", () => {
  const phone = record({ udid: "U1", state: 0, product_name: "iPhone 15 Pro", imei1: "35AB", serial_number: "FXQ9" });
  it.each<[string, Partial<InboundRecord>, string[], string, boolean]>([
    ["not in stock, no keyword", {}, [], "", true],
    ["in stock", { state: 1 }, [], "", false],
    ["in stock (2)", { state: 2 }, [], "", false],
    ["in stock but ticked", { state: 2 }, ["U1"], "", true],
    ["ticked, keyword matches nothing", {}, ["U1"], "zzz", true],
    ["product name ignores case", {}, [], "iphone", true],
    ["serial number counts case", {}, [], "fxq", false],
    ["serial number exact", {}, [], "XQ9", true],
    ["IMEI counts case", {}, [], "35ab", false],
    ["IMEI exact", {}, [], "5A", true],
    ["keyword not trimmed", {}, [], " 15", true],
    ["blanks only match blanks", { product_name: "iPhone15" }, [], " ", false],
    ["other device ticked", { state: 1 }, ["U2"], "", false],
  ])("%s", (_, change, ticked, keyword, shown) => {
    expect(isRecordVisible({ ...phone, ...change }, ticked, keyword)).toBe(shown);
  });
});

describe("全选", () => {
  const a = record({ id: "1", udid: "A" });
  const a2 = record({ id: "2", udid: "A" });
  const b = record({ id: "3", udid: "B" });
  it.each<[string, InboundRecord[], string[], string[]]>([
    ["ticks the visible devices in row order, once each", [b, a, a2], [], ["B", "A"]],
    ["drops ticks without a visible row", [a, b], ["Z", "A"], ["A", "B"]],
    ["unticks everything when all visible rows are ticked", [a, b], ["B", "A", "Z"], []],
  ])("%s", (_, visible, ticked, after) => {
    expect(toggleAll(visible, ticked)).toEqual(after);
  });
});

describe("pager", () => {
  it.each([
    [45, 20, 3],
    [40, 20, 2],
    [0, 20, 0],
    [1, 100, 1],
  ])("total %i at %i a page gives %i pages", (total, size, pages) => {
    expect(pageCount(total, size)).toBe(pages);
  });

  it.each<[string, number, number | null]>([
    ["2", 3, 2],
    ["3abc", 3, 3],
    ["03", 3, 3],
    ["4", 3, null],
    ["0", 3, null],
    ["", 3, null],
    ["-1", 3, null],
    ["x2", 3, null],
    ["1", 0, null],
  ])("page field %j with %i pages gives %s", (text, count, page) => {
    expect(pageFromField(text, count)).toBe(page);
  });

  it.each<[number, -1 | 1, number, number | null]>([
    [1, -1, 3, null],
    [2, -1, 3, 1],
    [3, 1, 3, null],
    [2, 1, 3, 3],
    [1, 1, 0, null],
  ])("from page %i a step of %i with %i pages goes to %s", (current, by, count, target) => {
    expect(steppedPage(current, by, count)).toBe(target);
  });
});
