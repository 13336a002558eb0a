import { formatDateTime } from "../state/dateTime";

/** From the day before yesterday 00:00:00 to today 23:59:59, local time. */
export function threeDayWindow(now: Date = new Date()): { bt: string; et: string } {
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 2, 0, 0, 0);
  const end = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 23, 59, 59);
  return { bt: formatDateTime(start), et: formatDateTime(end) };
}
