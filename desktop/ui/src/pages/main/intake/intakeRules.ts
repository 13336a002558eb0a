// Values of the intake form and the batch rows, their checks and the items sent to `inbound`.
import type { InboundItem, InboundRecord } from "../../../api/types";

export const DEFAULT_CONDITION = -4;

export interface IntakeForm {
  condition: number;
  purchaseCost: string;
  peerPrice: string;
  salePrice: string;
}

export const EMPTY_FORM: IntakeForm = { condition: DEFAULT_CONDITION, purchaseCost: "", peerPrice: "", salePrice: "" };

const priceText = (n: number) => (n === 0 ? "" : String(n));

export function formFromRecord(r: InboundRecord): IntakeForm {
  return {
    condition: r.condition === 0 ? DEFAULT_CONDITION : r.condition,
    purchaseCost: priceText(r.purchase_cost),
    peerPrice: priceText(r.market_price),
    salePrice: priceText(r.sale_price),
  };
}

/** Keys a price field refuses: the number field would take them as a fraction or an exponent. */
export const REFUSED_PRICE_KEYS = [".", "e", "E"];

export const digitsOnly = (text: string) => text.replace(/\D/g, "");

const price = (text: string) => (text === "" ? 0 : Math.round(Number(text)));

export function itemFromForm(id: string, form: IntakeForm): InboundItem {
  return {
    id,
    condition: form.condition,
    purchase_cost: price(form.purchaseCost),
    market_price: price(form.peerPrice),
    sale_price: price(form.salePrice),
  };
}

/** A batch price field's text as the row's value. */
export const batchPrice = (text: string) => {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? 0 : n;
};

export interface BatchRow {
  record: InboundRecord;
  ticked: boolean;
}

/** The first refusal among the ticked rows, or null when they may be sent. */
export function batchRefusal(rows: BatchRow[]): string | null {
  const ticked = rows.filter((r) => r.ticked);
  if (ticked.length === 0) return "请至少选择一台设备进行入库";
  for (const { record } of ticked) {
    const name = record.imei1 || record.serial_number;
    // A record's own negative price counts as none, as typing cannot give one.
    if (!(record.purchase_cost > 0)) return `设备 ${name} 的采购价不能为空`;
    if (record.condition === undefined || record.condition === null) return `设备 ${name} 的成色不能为空`;
  }
  return null;
}

export function batchItems(rows: BatchRow[]): InboundItem[] {
  return rows
    .filter((r) => r.ticked)
    .map(({ record: r }) => ({
      id: r.id,
      condition: r.condition,
      purchase_cost: r.purchase_cost,
      market_price: r.market_price ?? 0,
      sale_price: r.sale_price ?? 0,
    }));
}
