// The page's way to the program: named commands and pushed events. The program injects
// window.__KORVANE__ into its own pages; a rejection carries the bare failure text.

export interface AppEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

interface Bridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: AppEvent<unknown>) => void): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __KORVANE__?: Bridge;
  }
}

function bridge(): Bridge {
  const b = window.__KORVANE__;
  if (!b) throw new Error("程序接口不可用");
  return b;
}

/** Calls a command with one object of named arguments. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

/** Listens to an event; resolves to the function that stops listening. */
export function listen<T>(event: string, handler: (event: AppEvent<T>) => void): Promise<UnlistenFn> {
  return bridge().listen(event, handler as (event: AppEvent<unknown>) => void);
}
