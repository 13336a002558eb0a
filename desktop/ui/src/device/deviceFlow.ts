// The device side of the page: the watch over "device-event", the attach and detach handlers, the
// start-up detection and the Windows check. Each reading's course is the lifecycle's
// (lifecycle.ts), run by readings.ts; the handlers here only feed it events.
import * as commands from "../api/commands";
import type { AmsSupport, Device, DeviceEvent, InboundRecord } from "../api/types";
import type { AmsState, PageState, Scope } from "../state/pageTypes";
import type { Store } from "../state/store";
import { uploadedUdids } from "./lifecycle";
import { createReadings } from "./readings";
import { sharedNext } from "./sharedNext";
import { createWatch } from "./watch";

export interface FlowHost {
  store: Store<PageState>;
  scope(): Scope;
  /** The root's refresh operation: the record list's current page, remembered as the last rows. */
  refresh(): Promise<InboundRecord[]>;
  lastRows(): InboundRecord[];
  /** Landing → main: the page value changes and is stored. */
  enterMain(s: Scope): void;
}

const ALL_GONE = ["expected value at line 1 column 1", "EOF while parsing a value at line 1 column 0"];

/** A detach event without names is confirmed by a detection this long after it. */
export const DETACH_CONFIRM_MS = 1000;

const udidOf = (d: Device) => d.deviceInfo.udid;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createDeviceFlow(host: FlowHost) {
  const { store } = host;
  const refreshDetection = sharedNext(commands.detectDevicesWithRefresh);
  const listed = async (): Promise<Device[]> => (await refreshDetection()).devices ?? [];
  const readings = createReadings({ ...host, listed });
  const watch = createWatch((event) => void handleEvent(event));
  // Names of the phones seen in this session, so a detach toast names a phone that is no longer listed.
  const names = new Map<string, string>();
  let startupRunning = false;

  function remember(devices: Device[]) {
    for (const d of devices) if (d.deviceInfo.deviceName) names.set(udidOf(d), d.deviceInfo.deviceName);
  }

  /** The session ended: its readings, timers and start-up detection are no longer this page's. */
  function dropWork() {
    readings.drop();
    names.clear();
    startupRunning = false;
  }

  async function handleEvent(event: DeviceEvent) {
    const s = host.scope();
    if (event.eventType === "device_attached") await onAttach(event, s);
    else if (event.eventType === "device_detached") await onDetach(event, s);
  }

  /** Every listed phone is announced to the lifecycle, which starts the readings that are due. */
  function announce(devices: Device[], s: Scope) {
    remember(devices);
    for (const device of devices) readings.dispatch({ type: "attached", device }, s);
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
    announce(devices, s);
  }

  async function onDetach(event: DeviceEvent, s: Scope) {
    const udid = event.data.udid ?? "";
    const before = store.get().devices;
    remember(before);
    if (!event.data.deviceName && !event.data.modelName && before.length > 0) {
      await sleep(DETACH_CONFIRM_MS);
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
    s.info("设备已断开: " + (event.data.deviceName || names.get(udid) || udid));
    readings.dispatch({ type: "detached", udid }, s);
    try {
      const devices = await listed();
      s.setDevices(devices);
    } catch (e) {
      if (s.alive()) console.error("[设备事件] 设备检测失败:", e);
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
          for (const d of store.get().devices) readings.dispatch({ type: "detached", udid: udidOf(d) }, s);
          s.setDevices([]);
        }
        return;
      }
      if (!s.alive()) return;
      const before = store.get().devices;
      if (devices.length !== before.length) s.info(`设备发生变化，共检测到 ${devices.length} 台设备`);
      const attached = new Set(devices.map(udidOf));
      // Phones read before and no longer attached are forgotten.
      s.removeProcessed(uploadedUdids(store.get().life.phones).filter((u) => !attached.has(u)));
      const read = new Set(uploadedUdids(store.get().life.phones));
      if (devices.length > 0 && devices.every((d) => read.has(udidOf(d)))) {
        const row = host.lastRows().find((r) => r.sku_id === devices[0].deviceInfo.skuid);
        if (row) s.update({ selectedRecord: row });
      }
      s.setDevices(devices);
      announce(devices, s);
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

  return { syncWatch: watch.sync, stopWatch: watch.stop, dropWork, handleEvent, startupDetection, windowsCheck };
}

export type DeviceFlow = ReturnType<typeof createDeviceFlow>;

export function amsFromSupport(architecture: string, support: AmsSupport): AmsState {
  return { architecture, installed: support.installed, serviceRunning: support.service_running };
}
