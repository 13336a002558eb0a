// The device side of the page: the watch over "device-event", the readings and their upload, the
// start-up detection and the Windows check. Plain functions over the root's state, handed in as
// getters so a handler that waited sees the state current when it resumes.
import * as commands from "../api/commands";
import type { UnlistenFn } from "../ipc";
import type { AmsSupport, Device, DeviceEvent, InboundRecord } from "../api/types";
import { failureText } from "../state/pageState";
import { DONT_SHOW_DEVICE_MODAL_KEY, type PageValue } from "../state/storage";
import { buildReadPhoneRequest, needsBattery } from "./readPhoneRequest";

export interface AmsState {
  architecture: string;
  installed: boolean;
  serviceRunning: boolean;
}

export interface FlowDeps {
  page(): PageValue;
  /** Landing → main: the page value changes and is stored. */
  enterMain(): void;
  devices(): Device[];
  setDevices(list: Device[]): void;
  processed: Set<string>;
  setSelectedRecord(record: InboundRecord | null): void;
  refresh(): Promise<InboundRecord[]>;
  lastRows(): InboundRecord[];
  openDeviceDialog(): void;
  openAms(state: AmsState): void;
  info(message: string): void;
  error(message: string): void;
  warning(message: string): void;
  userAgent(): string;
  sleep(ms: number): Promise<void>;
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

export function createDeviceFlow(deps: () => FlowDeps) {
  let watchState: "idle" | "starting" | "watching" = "idle";
  let unlisten: UnlistenFn | null = null;
  // Whether the page should listen: a stop that comes while a start is under way is kept here
  // and honoured when that start completes.
  let wanted = false;
  // UDIDs whose reading is under way: events close together (a new watch announces every
  // attached phone while the start-up detection runs) would otherwise upload one phone twice.
  const reading = new Set<string>();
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

  async function handleEvent(event: DeviceEvent) {
    if (event.eventType === "device_attached") await onAttach(event);
    else if (event.eventType === "device_detached") await onDetach(event);
  }

  const refreshDetection = sharedNext(commands.detectDevicesWithRefresh);
  async function listed(): Promise<Device[]> {
    return (await refreshDetection()).devices ?? [];
  }

  async function onAttach(event: DeviceEvent) {
    const d = deps();
    d.info("检测到设备: " + (event.data.deviceName || event.data.udid || ""));
    let devices: Device[];
    try {
      devices = await listed();
    } catch (e) {
      console.error("[设备事件] 设备检测失败:", e);
      return;
    }
    deps().setDevices(devices);
    for (const device of devices) {
      if (!deps().processed.has(udidOf(device))) void readDevice(device);
    }
  }

  async function onDetach(event: DeviceEvent) {
    const udid = event.data.udid ?? "";
    const before = deps().devices();
    if (!event.data.deviceName && !event.data.modelName && before.length > 0) {
      await deps().sleep(1000);
      try {
        const devices = await listed();
        if (devices.some((x) => udidOf(x) === udid)) {
          deps().setDevices(devices);
          return;
        }
      } catch (e) {
        console.error("[设备事件] 延迟确认失败:", e);
      }
    }
    const name = event.data.deviceName || before.find((x) => udidOf(x) === udid)?.deviceInfo.deviceName || udid;
    deps().info("设备已断开: " + name);
    deps().processed.delete(udid);
    try {
      deps().setDevices(await listed());
    } catch (e) {
      console.error("[设备事件] 设备检测失败:", e);
    }
  }

  /** Reads one device and uploads the reading; yields the new record's id. */
  async function readDevice(listedDevice: Device): Promise<string | undefined> {
    const udid = udidOf(listedDevice);
    if (reading.has(udid)) return undefined;
    reading.add(udid);
    try {
      let device = listedDevice;
      if (needsBattery(device)) {
        try {
          device = await commands.getDeviceBattery(udid);
        } catch (e) {
          console.error("[read_phone] 获取电池信息失败，使用默认值:", e);
        }
      }
      const request = buildReadPhoneRequest(device);
      try {
        const reply = await commands.readPhone(request);
        if (reply.code !== 0 || !reply.data) throw new Error(reply.msg || "无法读取请联系管理员");
        const data = reply.data;
        const rows = await deps().refresh();
        if (data.id) deps().setSelectedRecord(rows.find((r) => r.id === data.id) ?? null);
        if (deps().page() === "landing" && data.state === 0) {
          deps().enterMain();
          if (!dontShowDeviceDialog()) deps().openDeviceDialog();
        }
        if (data.state === 1 || data.state === 2) deps().warning("检测设备" + device.deviceInfo.deviceName + "已入库");
        deps().processed.add(udid);
        return data.id;
      } catch (e) {
        deps().error(failureText(e));
        return undefined;
      }
    } finally {
      reading.delete(udid);
    }
  }

  /** Catches up on phones attached before the page came up. */
  async function startupDetection() {
    if (deps().page() === "login" || startupRunning) return;
    startupRunning = true;
    try {
      let devices: Device[];
      try {
        devices = (await commands.detectDevices()).devices ?? [];
      } catch (e) {
        console.error("设备检测失败:", e);
        if (ALL_GONE.some((t) => String(e).includes(t)) && deps().devices().length > 0) {
          deps().info("检测到所有设备已断开连接");
          deps().processed.clear();
          deps().setDevices([]);
        }
        return;
      }
      const d = deps();
      if (devices.length !== d.devices().length) d.info(`设备发生变化，共检测到 ${devices.length} 台设备`);
      const attached = new Set(devices.map(udidOf));
      for (const udid of [...d.processed]) if (!attached.has(udid)) d.processed.delete(udid);
      const unread = devices.filter((x) => !d.processed.has(udidOf(x)));
      if (unread.length === 0 && devices.length > 0) {
        const row = d.lastRows().find((r) => r.sku_id === devices[0].deviceInfo.skuid);
        if (row) d.setSelectedRecord(row);
      }
      for (const device of unread) {
        void readDevice(device)
          .then(() => deps().refresh())
          .then((rows) => {
            if (rows.length > 0) deps().setSelectedRecord(rows[0]);
          })
          .catch((e) => console.error("设备读取后刷新失败:", e));
      }
      d.setDevices(devices);
    } finally {
      startupRunning = false;
    }
  }

  /** On Windows hosts: is Apple Mobile Device Support installed and running? Rejections go to the caller. */
  async function windowsCheck() {
    if (!deps().userAgent().toLowerCase().includes("win")) return;
    const architecture = await commands.getSystemArchitecture();
    const support = await commands.checkAppleMobileDeviceSupport();
    if (!(support.installed && support.service_running)) deps().openAms(amsFromSupport(architecture, support));
  }

  return { syncWatch, stopWatch, handleEvent, readDevice, startupDetection, windowsCheck };
}

export type DeviceFlow = ReturnType<typeof createDeviceFlow>;

export function amsFromSupport(architecture: string, support: AmsSupport): AmsState {
  return { architecture, installed: support.installed, serviceRunning: support.service_running };
}
