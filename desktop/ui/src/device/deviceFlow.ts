// The device side of the page: the watch over "device-event", the readings and their upload, the
// start-up detection and the Windows check. Each handler works under the session it started in and
// reads the page's state from the store when it resumes.
import * as commands from "../api/commands";
import type { UnlistenFn } from "../ipc";
import type { AmsSupport, Device, DeviceEvent, InboundRecord } from "../api/types";
import { failureText } from "../state/pageState";
import type { AmsState, PageState, Scope } from "../state/session";
import { DONT_SHOW_DEVICE_MODAL_KEY, type PageValue } from "../state/storage";
import type { Store } from "../state/store";
import { buildReadPhoneRequest, needsBattery } from "./readPhoneRequest";

export interface FlowHost {
  store: Store<PageState>;
  scope(): Scope;
  /** The root's refresh operation: the record list's current page, remembered as the last rows. */
  refresh(): Promise<InboundRecord[]>;
  lastRows(): InboundRecord[];
  /** Landing → main: the page value changes and is stored. */
  enterMain(s: Scope): void;
}

/** A failed reading is tried again while its phone stays attached: after 3 s, then twice as long each time, at most 60 s. */
export const RETRY_FIRST_MS = 3000;
export const RETRY_MAX_MS = 60000;

export function retryPause(attempt: number): number {
  return Math.min(RETRY_FIRST_MS * 2 ** (attempt - 1), RETRY_MAX_MS);
}

/** What a completed upload answered. */
export interface ReadResult {
  id?: string;
}

const ALL_GONE = ["expected value at line 1 column 1", "EOF while parsing a value at line 1 column 0"];

const udidOf = (d: Device) => d.deviceInfo.udid;

function dontShowDeviceDialog(): boolean {
  try {
    return localStorage.getItem(DONT_SHOW_DEVICE_MODAL_KEY) === "true";
  } catch {
    return false;
  }
}

const noop = () => {};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Runs `run` one at a time; callers that come while it runs share the next run, which starts when
 * the running one ends, so each caller still gets an answer from a run that began after its call.
 * Eight phones plugged in together thus cost two scans instead of eight in a row.
 */
export function sharedNext<T>(run: () => Promise<T>): () => Promise<T> {
  let running: Promise<T> | null = null;
  let next: Promise<T> | null = null;
  const start = () => {
    const p = run();
    running = p;
    const clear = () => {
      if (running === p) running = null;
    };
    p.then(clear, clear);
    return p;
  };
  return () => {
    if (!running) return start();
    next ??= running.then(noop, noop).then(() => {
      next = null;
      return start();
    });
    return next;
  };
}

export function createDeviceFlow(host: FlowHost) {
  const { store } = host;
  let watchState: "idle" | "starting" | "watching" = "idle";
  let unlisten: UnlistenFn | null = null;
  // Whether the page should listen: a stop that comes while a start is under way is kept here
  // and honoured when that start completes.
  let wanted = false;
  // Readings under way, by UDID: events close together (a new watch announces every attached
  // phone while the start-up detection runs) would otherwise upload one phone twice. `gone` is set
  // when the phone leaves meanwhile: such a reading does not count as done.
  const reading = new Map<string, { gone: boolean }>();
  // Failed readings waiting for their next try, by UDID.
  const retries = new Map<string, { timer?: ReturnType<typeof setTimeout>; attempt: number }>();
  let startupRunning = false;

  async function startWatch() {
    wanted = true;
    if (watchState !== "idle") return;
    watchState = "starting";
    try {
      await commands.startDaemonWatch();
      const stop = await commands.listenDeviceEvents((e) => void handleEvent(e.payload));
      if (!wanted) {
        watchState = "idle";
        await stop();
        return;
      }
      unlisten = stop;
      watchState = "watching";
    } catch (e) {
      console.error("[设备监听] 启动失败:", e);
      watchState = "idle";
    }
  }

  function stopWatch() {
    wanted = false;
    if (watchState !== "watching") return;
    const stop = unlisten;
    unlisten = null;
    watchState = "idle";
    stop?.().catch((e) => console.error("[设备监听] 停止失败:", e));
  }

  /** At the first drawing and at every change of the page value. */
  function syncWatch(page: PageValue) {
    stopWatch();
    if (page === "landing" || page === "main") void startWatch();
  }

  /** The session ended: readings still under way and waiting retries are no longer this page's. */
  function dropWork() {
    reading.clear();
    retries.forEach((r) => clearTimeout(r.timer));
    retries.clear();
    startupRunning = false;
  }

  function cancelRetry(udid: string) {
    clearTimeout(retries.get(udid)?.timer);
    retries.delete(udid);
  }

  function scheduleRetry(udid: string, s: Scope) {
    const attempt = (retries.get(udid)?.attempt ?? 0) + 1;
    const timer = setTimeout(() => {
      const entry = retries.get(udid);
      if (!s.alive() || !entry) return;
      entry.timer = undefined;
      const { devices, processed } = store.get();
      const device = devices.find((d) => udidOf(d) === udid);
      if (!device || processed.has(udid)) {
        retries.delete(udid);
        return;
      }
      void readDevice(device, s);
    }, retryPause(attempt));
    retries.set(udid, { timer, attempt });
  }

  async function handleEvent(event: DeviceEvent) {
    const s = host.scope();
    if (event.eventType === "device_attached") await onAttach(event, s);
    else if (event.eventType === "device_detached") await onDetach(event, s);
  }

  const refreshDetection = sharedNext(commands.detectDevicesWithRefresh);
  async function listed(): Promise<Device[]> {
    return (await refreshDetection()).devices ?? [];
  }

  async function onAttach(event: DeviceEvent, s: Scope) {
    s.info("检测到设备: " + (event.data.deviceName || event.data.udid || ""));
    let devices: Device[];
    try {
      devices = await listed();
    } catch (e) {
      if (s.alive()) console.error("[设备事件] 设备检测失败:", e);
      return;
    }
    if (!s.alive()) return;
    s.setDevices(devices);
    for (const device of devices) {
      if (!store.get().processed.has(udidOf(device))) void readDevice(device, s);
    }
  }

  async function onDetach(event: DeviceEvent, s: Scope) {
    const udid = event.data.udid ?? "";
    const before = store.get().devices;
    if (!event.data.deviceName && !event.data.modelName && before.length > 0) {
      await sleep(1000);
      if (!s.alive()) return;
      try {
        const devices = await listed();
        if (!s.alive()) return;
        if (devices.some((x) => udidOf(x) === udid)) {
          s.setDevices(devices);
          return;
        }
      } catch (e) {
        if (!s.alive()) return;
        console.error("[设备事件] 延迟确认失败:", e);
      }
    }
    const name = event.data.deviceName || before.find((x) => udidOf(x) === udid)?.deviceInfo.deviceName || udid;
    s.info("设备已断开: " + name);
    const under = reading.get(udid);
    if (under) under.gone = true;
    cancelRetry(udid);
    s.removeProcessed([udid]);
    try {
      const devices = await listed();
      s.setDevices(devices);
    } catch (e) {
      if (s.alive()) console.error("[设备事件] 设备检测失败:", e);
    }
  }

  /** Reads one device and uploads the reading; yields what the upload answered, or null when it did not complete. */
  async function readDevice(listedDevice: Device, s: Scope = host.scope()): Promise<ReadResult | null> {
    const udid = udidOf(listedDevice);
    if (!s.alive() || reading.has(udid)) return null;
    const mine = { gone: false };
    reading.set(udid, mine);
    clearTimeout(retries.get(udid)?.timer);
    try {
      let device = listedDevice;
      if (needsBattery(device)) {
        try {
          device = await commands.getDeviceBattery(udid);
        } catch (e) {
          console.error("[read_phone] 获取电池信息失败，使用默认值:", e);
        }
      }
      // A phone that left meanwhile is read again when it comes back, with its battery.
      if (!s.alive() || mine.gone) return null;
      const request = buildReadPhoneRequest(device);
      let data;
      try {
        const reply = await commands.readPhone(request);
        if (reply.code !== 0 || !reply.data) throw new Error(reply.msg || "无法读取请联系管理员");
        data = reply.data;
      } catch (e) {
        s.error(failureText(e));
        if (s.alive() && !mine.gone) scheduleRetry(udid, s);
        return null;
      }
      if (!s.alive()) return null;
      const rows = await host.refresh();
      if (!s.alive()) return null;
      if (data.id) s.update({ selectedRecord: rows.find((r) => r.id === data.id) ?? null });
      if (store.get().page === "landing" && data.state === 0) {
        host.enterMain(s);
        if (!dontShowDeviceDialog()) s.update({ deviceDialogOpen: true });
      }
      if (data.state === 1 || data.state === 2) s.warning("检测设备" + device.deviceInfo.deviceName + "已入库");
      retries.delete(udid);
      if (!mine.gone) s.update((st) => ({ processed: new Set(st.processed).add(udid) }));
      return { id: data.id };
    } finally {
      if (reading.get(udid) === mine) reading.delete(udid);
    }
  }

  /** Catches up on phones attached before the page came up. */
  async function startupDetection(s: Scope = host.scope()) {
    if (store.get().page === "login" || startupRunning || !s.alive()) return;
    startupRunning = true;
    try {
      let devices: Device[];
      try {
        devices = (await commands.detectDevices()).devices ?? [];
      } catch (e) {
        if (!s.alive()) return;
        console.error("设备检测失败:", e);
        if (ALL_GONE.some((t) => String(e).includes(t)) && store.get().devices.length > 0) {
          s.info("检测到所有设备已断开连接");
          s.update({ processed: new Set() });
          s.setDevices([]);
        }
        return;
      }
      if (!s.alive()) return;
      const { devices: before, processed } = store.get();
      if (devices.length !== before.length) s.info(`设备发生变化，共检测到 ${devices.length} 台设备`);
      const attached = new Set(devices.map(udidOf));
      const kept = new Set([...processed].filter((u) => attached.has(u)));
      s.update({ processed: kept });
      const unread = devices.filter((x) => !kept.has(udidOf(x)));
      if (unread.length === 0 && devices.length > 0) {
        const row = host.lastRows().find((r) => r.sku_id === devices[0].deviceInfo.skuid);
        if (row) s.update({ selectedRecord: row });
      }
      for (const device of unread) {
        // Only a reading that uploaded refreshes the list and selects its first row.
        void readDevice(device, s)
          .then(async (result) => {
            if (!result || !s.alive()) return;
            const rows = await host.refresh();
            if (rows.length > 0) s.update({ selectedRecord: rows[0] });
          })
          .catch((e) => console.error("设备读取后刷新失败:", e));
      }
      s.setDevices(devices);
    } finally {
      if (s.alive()) startupRunning = false;
    }
  }

  /** On Windows hosts: is Apple Mobile Device Support installed and running? Rejections go to the caller. */
  async function windowsCheck(s: Scope = host.scope()) {
    if (!navigator.userAgent.toLowerCase().includes("win")) return;
    const architecture = await commands.getSystemArchitecture();
    const support = await commands.checkAppleMobileDeviceSupport();
    if (!(support.installed && support.service_running)) {
      s.update({ ams: amsFromSupport(architecture, support), amsOpen: true });
    }
  }

  return { syncWatch, stopWatch, dropWork, handleEvent, readDevice, startupDetection, windowsCheck };
}

export type DeviceFlow = ReturnType<typeof createDeviceFlow>;

export function amsFromSupport(architecture: string, support: AmsSupport): AmsState {
  return { architecture, installed: support.installed, serviceRunning: support.service_running };
}
