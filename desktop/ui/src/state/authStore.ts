import { AUTH_KEY } from "./storage";

/** The page's copy of the login; the token is handed to the program and never stored here. */
export interface AuthRecord {
  nick_name: string;
  expire_time: number;
  login_time: number;
  shop_qr?: string;
  shop_name?: string;
}

export function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}

export function isValid(record: AuthRecord, now: number = nowSeconds()): boolean {
  return now - record.login_time < record.expire_time;
}

export function saveAuth(record: AuthRecord): void {
  try {
    localStorage.setItem(AUTH_KEY, JSON.stringify(record));
  } catch (e) {
    console.error("保存 token 到缓存失败:", e);
  }
}

/** The stored login record, valid or not, without touching storage; null when missing or unreadable. */
export function peekAuth(): AuthRecord | null {
  try {
    const text = localStorage.getItem(AUTH_KEY);
    if (text === null) return null;
    const record = JSON.parse(text) as AuthRecord;
    if (typeof record !== "object" || record === null) throw new Error("登录记录不是对象");
    return record;
  } catch (e) {
    console.error("从缓存读取 token 失败:", e);
    return null;
  }
}

/** The valid login record, or null; an expired one is removed on the way. */
export function loadAuth(): AuthRecord | null {
  const record = peekAuth();
  if (record === null) return null;
  if (!isValid(record)) {
    clearAuth();
    return null;
  }
  return record;
}

export function clearAuth(): void {
  try {
    localStorage.removeItem(AUTH_KEY);
  } catch (e) {
    console.error("清除 token 缓存失败:", e);
  }
}
