import type { Device } from "../api/types";
import { isValid, peekAuth } from "./authStore";
import { DEVICES_KEY, PAGE_KEY, type PageValue } from "./storage";

/** Restore rule: a stored "landing" or "main" holds only with a valid login record; anything else is "login". */
export function initialPage(): PageValue {
  try {
    const stored = localStorage.getItem(PAGE_KEY);
    const auth = peekAuth();
    if ((stored === "landing" || stored === "main") && auth !== null && isValid(auth)) return stored;
  } catch (e) {
    console.error("验证登录状态失败:", e);
  }
  return "login";
}

/** Whether a stored entry is a device record the page can work with. */
export function isDeviceRecord(entry: unknown): entry is Device {
  if (typeof entry !== "object" || entry === null) return false;
  const info = (entry as { deviceInfo?: unknown }).deviceInfo;
  return typeof info === "object" && info !== null && typeof (info as { udid?: unknown }).udid === "string";
}

/** The device list kept across starts; missing or unreadable gives an empty list, damaged entries are dropped. */
export function initialDevices(): Device[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(DEVICES_KEY) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter(isDeviceRecord) : [];
  } catch {
    return [];
  }
}

const API_ERROR = "API 返回错误: ";

/** A failure's whole text: a rejection's text as it comes, a failure the page raises as "Error: " and its message. */
export function failureText(failure: unknown): string {
  return failure instanceof Error ? `Error: ${failure.message}` : String(failure);
}

/** What the page shows of a failure: the server's own message when the text carries one. */
export function shownFailureText(failure: unknown): string {
  const text = failureText(failure);
  const at = text.indexOf(API_ERROR);
  if (at >= 0) {
    const rest = text.slice(at + API_ERROR.length).split("\n")[0];
    if (rest.length > 0) return rest;
  }
  return text;
}
