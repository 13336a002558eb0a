// How a reading's time shows in the list.
import { formatDateTime as local } from "../../../state/dateTime";

// ISO 8601 only: engines differ on other texts, and the list must read the same in every engine.
const ISO = /^\d{4}(-\d{2}(-\d{2}(T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:\d{2})?)?)?)?$/;
const DASHED = /^\d{4}-\d{2}-\d{2}\s+\d{2}:\d{2}:\d{2}$/;
const SLASHED = /^(\d{4})\/(\d{2})\/(\d{2})\s+(\d{2}:\d{2}:\d{2})$/;

export function formatReadTime(text: string): string {
  if (text === "") return "未知时间";
  if (ISO.test(text)) {
    const ms = Date.parse(text);
    if (!Number.isNaN(ms)) return local(new Date(ms));
  }
  if (DASHED.test(text)) return text;
  const slashed = SLASHED.exec(text);
  if (slashed) return `${slashed[1]}-${slashed[2]}-${slashed[3]} ${slashed[4]}`;
  if (/^\d{10}$/.test(text)) return local(new Date(Number(text) * 1000));
  if (/^\d{13}$/.test(text)) return local(new Date(Number(text)));
  return text;
}
