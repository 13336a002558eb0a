// The record list's rules: the request it sends, which rows it shows, and its pager.
import type { InboundRecord, QueryInboundRecordData, QueryInboundRecordRequest, Reply } from "../../../api/types";
import { formatDate } from "../../../state/dateTime";

export type DateFilter = "today" | "yesterday" | "dayBeforeYesterday";

export const DATE_CHOICES: [DateFilter, string][] = [
  ["today", "今天"],
  ["yesterday", "昨天"],
  ["dayBeforeYesterday", "前天"],
];

export const PAGE_SIZES = [10, 20, 50, 100];

const DAYS_BACK: Record<DateFilter, number> = { today: 0, yesterday: 1, dayBeforeYesterday: 2 };

/** A keyword wins over the day; otherwise the local calendar day, counted across month and year ends. */
export function buildRecordRequest(
  keyword: string,
  dateFilter: DateFilter,
  page: number,
  pageSize: number,
  now: Date = new Date(),
): QueryInboundRecordRequest {
  const trimmed = keyword.trim();
  if (trimmed.length > 0) return { keyword: trimmed, bt: "", et: "", page, page_size: pageSize };
  const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - DAYS_BACK[dateFilter]);
  const date = formatDate(day);
  return { keyword: "", bt: `${date} 00:00:00`, et: `${date} 23:59:59`, page, page_size: pageSize };
}

export interface RecordPage {
  records: InboundRecord[];
  total: number;
}

/**
 * What a resolved reply leaves in the list: the rows of a good reply, at most the page asked for
 * (a server that sends thousands would freeze the window drawing them), and its total or, when
 * that is 0, the count received; any other reply an empty list.
 */
export function recordPage(reply: Reply<QueryInboundRecordData> | null | undefined, pageSize: number): RecordPage {
  if (reply?.code !== 0 || !reply.data) return { records: [], total: 0 };
  const received = reply.data.list ?? [];
  return { records: received.slice(0, pageSize), total: reply.data.total || received.length };
}

/** Ticked devices always show; readings in stock never otherwise; the keyword is matched as typed. */
export function isRecordVisible(record: InboundRecord, ticked: readonly string[], keyword: string): boolean {
  if (ticked.includes(record.udid)) return true;
  if (record.state !== 0) return false;
  if (keyword === "") return true;
  return (
    record.product_name.toLowerCase().includes(keyword.toLowerCase()) ||
    record.imei1.includes(keyword) ||
    record.serial_number.includes(keyword)
  );
}

export function visibleRecords(records: InboundRecord[], ticked: readonly string[], keyword: string): InboundRecord[] {
  return records.filter((r) => isRecordVisible(r, ticked, keyword));
}

/** "全选": untick all when every visible row is ticked, else tick exactly the visible devices. */
export function toggleAll(visible: InboundRecord[], ticked: readonly string[]): string[] {
  if (visible.length > 0 && visible.every((r) => ticked.includes(r.udid))) return [];
  return [...new Set(visible.map((r) => r.udid))];
}

export function toggleDevice(ticked: readonly string[], udid: string): string[] {
  return ticked.includes(udid) ? ticked.filter((u) => u !== udid) : [...ticked, udid];
}

export function tickedRows(visible: InboundRecord[], ticked: readonly string[]): InboundRecord[] {
  return visible.filter((r) => ticked.includes(r.udid));
}

export function pageCount(total: number, pageSize: number): number {
  return total > 0 ? Math.ceil(total / pageSize) : 0;
}

/** The page an edit of the page field asks for, or null when the edit is refused. */
export function pageFromField(text: string, count: number): number | null {
  const lead = /^\d+/.exec(text);
  if (!lead) return null;
  const page = Number(lead[0]);
  return page >= 1 && page <= count ? page : null;
}

/** The previous or next page, or null when it lies outside 1 … page count. */
export function steppedPage(current: number, step: -1 | 1, count: number): number | null {
  const target = current + step;
  return target >= 1 && target <= count ? target : null;
}
