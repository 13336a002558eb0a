// The records a call that changes the server (intake, delete) is under way for. Whichever pane or
// dialog starts the call, another one for the same record waits until it has answered, and every
// pane showing the record can tell that it is being sent.
import { createStore, useStoreValue } from "./store";

export type Work = "intake" | "delete";

/** What a button of a pane or dialog reads while that work is under way for its records. */
export const WORK_TEXT: Record<Work, string> = { intake: "入库中...", delete: "删除中..." };

interface Sending {
  work: ReadonlyMap<string, Work>;
}

export function createInFlight() {
  const store = createStore<Sending>({ work: new Map() });
  return {
    store,
    /**
     * Claims the records for one call; null when any of them is already under way. The claim holds
     * until the returned release is called, whatever the session does meanwhile: the call is out.
     */
    claim(ids: readonly string[], work: Work): (() => void) | null {
      const current = store.get().work;
      if (ids.some((id) => current.has(id))) return null;
      store.set((s) => ({ work: new Map([...s.work, ...ids.map((id) => [id, work] as const)]) }));
      let released = false;
      return () => {
        if (released) return;
        released = true;
        store.set((s) => ({ work: new Map([...s.work].filter(([id]) => !ids.includes(id))) }));
      };
    },
  };
}

export type InFlight = ReturnType<typeof createInFlight>;

/** The work under way for the first of these records that has any, or null. */
export function workOn(sending: ReadonlyMap<string, Work>, ids: readonly string[]): Work | null {
  for (const id of ids) {
    const w = sending.get(id);
    if (w) return w;
  }
  return null;
}

/** The records under way and their work, drawn again when that changes. */
export function useSending(inFlight: InFlight): ReadonlyMap<string, Work> {
  return useStoreValue(inFlight.store, (s) => s.work);
}

const NOTHING_SENT = [
  // The command refused its own arguments, or the program has no usable login: no request went out.
  /^JSON 解析错误: /,
  /^配置错误: /,
  // The request could not be built or no connection was made.
  /^HTTP 请求错误: 请求失败: builder error/,
  /^HTTP 请求错误: 请求失败: error sending request for url \([^)]*\): (Could not resolve|Couldn't resolve|Failed to connect|Couldn't connect|Connection refused|Connection timed out|deadline cannot be represented|could not create an HTTP client)/,
];

/**
 * Whether a rejected call that changes the server may still have been done: the request may have
 * reached it (a time-out after sending, an unreadable or unexpected answer, an error status). Not
 * when the server refused it in its own envelope, nor when nothing was sent.
 */
export function mayHaveBeenDone(failure: unknown): boolean {
  const text = String(failure);
  if (text.startsWith("API 返回错误: ")) return text.startsWith("API 返回错误: HTTP ");
  return !NOTHING_SENT.some((pattern) => pattern.test(text));
}
