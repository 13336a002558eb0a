// The page's listening to "device-event" while a page that reads phones is shown.
import * as commands from "../api/commands";
import type { DeviceEvent } from "../api/types";
import type { UnlistenFn } from "../ipc";
import type { PageValue } from "../state/storage";

export function createWatch(onEvent: (event: DeviceEvent) => void) {
  let state: "idle" | "starting" | "watching" = "idle";
  let unlisten: UnlistenFn | null = null;
  // Whether the page should listen: a stop that comes while a start is under way is kept here
  // and honoured when that start completes.
  let wanted = false;

  async function start() {
    wanted = true;
    if (state !== "idle") return;
    state = "starting";
    try {
      await commands.startDaemonWatch();
      const stop = await commands.listenDeviceEvents((e) => onEvent(e.payload));
      if (!wanted) {
        state = "idle";
        await stop();
        return;
      }
      unlisten = stop;
      state = "watching";
    } catch (e) {
      console.error("[设备监听] 启动失败:", e);
      state = "idle";
    }
  }

  function stop() {
    wanted = false;
    if (state !== "watching") return;
    const off = unlisten;
    unlisten = null;
    state = "idle";
    off?.().catch((e) => console.error("[设备监听] 停止失败:", e));
  }

  /**
   * At the first drawing and at every change of the page value. Landing and main both read
   * phones: moving between them keeps the watch, since a new one would replace the daemon (and
   * with it the readings it serves) and miss the events sent while it starts.
   */
  function sync(page: PageValue) {
    if (page === "landing" || page === "main") void start();
    else stop();
  }

  return { sync, stop };
}
