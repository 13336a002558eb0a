import { useCallback, useState } from "react";
import { clipShownText } from "./shownText";

export type ToastKind = "success" | "error" | "warning" | "info";

export interface Toast {
  id: string;
  message: string;
  kind: ToastKind;
  duration?: number;
}

export const DEFAULT_TOAST_MS = 3000;
export const TOAST_TICK_MS = 50;

let counter = 0;

export interface ToastApi {
  toasts: Toast[];
  show(message: string, kind: ToastKind, duration?: number): string;
  close(id: string): void;
  success(message: string): string;
  error(message: string): string;
  warning(message: string): string;
  info(message: string): string;
}

export function useToasts(): ToastApi {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const show = useCallback((message: string, kind: ToastKind, duration?: number) => {
    const id = `toast-${counter++}`;
    const shown = clipShownText(message);
    // The console keeps what the toast cut off.
    if (shown !== message) console.warn("提示全文:", message);
    setToasts((list) => [...list, { id, message: shown, kind, duration }]);
    return id;
  }, []);
  const close = useCallback((id: string) => setToasts((list) => list.filter((t) => t.id !== id)), []);
  const success = useCallback((m: string) => show(m, "success"), [show]);
  const error = useCallback((m: string) => show(m, "error"), [show]);
  const warning = useCallback((m: string) => show(m, "warning"), [show]);
  const info = useCallback((m: string) => show(m, "info"), [show]);
  return { toasts, show, close, success, error, warning, info };
}
