// Tells the clerk once when phones cannot be watched (the probe tool keeps ending and the program
// waits before starting it again) and once when watching is back.
import { useEffect } from "react";
import { listen } from "../ipc";
import type { ToastKind } from "../state/toasts";

export const DEVICE_WATCH_EVENT = "device-watch";
export const WATCH_LOST_TEXT = "设备监听已中断，正在自动恢复…";
export const WATCH_BACK_TEXT = "设备监听已恢复";
// Long enough to be read; the clerk may be looking at a phone, not the screen.
export const WATCH_LOST_TOAST_MS = 8000;

export interface DeviceWatchChange {
  watching: boolean;
}

type Show = (message: string, kind: ToastKind, duration?: number) => string;

export function useDeviceWatchNotice(show: Show): void {
  useEffect(() => {
    let stop: (() => Promise<void>) | null = null;
    let gone = false;
    void listen<DeviceWatchChange>(DEVICE_WATCH_EVENT, (e) => {
      if (e.payload.watching) show(WATCH_BACK_TEXT, "success");
      else show(WATCH_LOST_TEXT, "warning", WATCH_LOST_TOAST_MS);
    }).then((unlisten) => {
      if (gone) void unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      if (stop) void stop();
    };
  }, [show]);
}
