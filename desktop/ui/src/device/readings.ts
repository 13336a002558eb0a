// Runs the reading lifecycle: feeds it events and carries out the work it asks for (battery
// queries, device-list checks, uploads, record checks, timers). The lifecycle lives in the store.
import * as commands from "../api/commands";
import type { Device, InboundRecord } from "../api/types";
import { formatDate, formatDateTime } from "../state/dateTime";
import { failureText } from "../state/pageState";
import type { PageState, Scope } from "../state/pageTypes";
import { DONT_SHOW_DEVICE_MODAL_KEY } from "../state/storage";
import type { Store } from "../state/store";
import { emptyLife, step, uploadFailureKind, type Effect, type LifeEvent, type UploadResult } from "./lifecycle";
import { buildReadPhoneRequest } from "./readPhoneRequest";

export interface ReadingsHost {
  store: Store<PageState>;
  scope(): Scope;
  /** The root's refresh operation: the record list's current page. */
  refresh(): Promise<InboundRecord[]>;
  /** The current device list, freshly detected. */
  listed(): Promise<Device[]>;
  /** Landing → main: the page value changes and is stored. */
  enterMain(s: Scope): void;
}

function dontShowDeviceDialog(): boolean {
  try {
    return localStorage.getItem(DONT_SHOW_DEVICE_MODAL_KEY) === "true";
  } catch {
    return false;
  }
}

/**
 * Is this reading on the platform? A record of the phone's UDID whose `read_time` is one this
 * page stamped on an upload of it (the page's own clock, so no clock difference to allow for, and
 * an earlier plug-in's record is not taken for this one), found by its serial number or IMEI.
 * Yields the record, null when there is none, or "failed" when the platform could not be asked.
 */
export async function findUploaded(device: Device, sent: number[]): Promise<UploadResult | null | "failed"> {
  const info = device.deviceInfo;
  const stamps = new Set(sent.map((t) => formatDateTime(new Date(t))));
  try {
    const reply = await commands.queryInboundRecord({
      keyword: info.serialNumber || info.imei || "",
      bt: formatDate(new Date(Math.min(...sent))) + " 00:00:00",
      et: formatDate(new Date(Math.max(...sent))) + " 23:59:59",
      page: 1,
      page_size: 100,
    });
    if (reply.code !== 0 || !Array.isArray(reply.data?.list)) return "failed";
    const row = reply.data.list.find((r) => r.udid === info.udid && stamps.has(r.read_time));
    return row ? { id: row.id, state: row.state } : null;
  } catch (e) {
    console.error("[read_phone] 查询上传结果失败:", e);
    return "failed";
  }
}

export function createReadings(host: ReadingsHost) {
  const { store } = host;
  const timers = new Map<string, ReturnType<typeof setTimeout>>();

  /** Feeds one event of the session `s` to the lifecycle and starts the work it asks for. */
  function dispatch(event: LifeEvent, s: Scope) {
    if (!s.alive()) return;
    const { life, effects } = step(store.get().life, event, Date.now());
    s.update({ life });
    effects.forEach((effect) => run(effect, s));
  }

  function run(effect: Effect, s: Scope) {
    const { udid } = effect;
    const feed = (event: LifeEvent) => dispatch(event, s);
    switch (effect.type) {
      case "readBattery":
        commands.getDeviceBattery(udid).then(
          (device) => feed({ type: "batteryRead", udid, op: effect.op, device }),
          (e) => {
            if (s.alive()) console.error("[read_phone] 获取电池信息失败，确认设备仍在后使用列出的值:", e);
            feed({ type: "batteryFailed", udid, op: effect.op });
          },
        );
        break;
      case "confirmListed":
        host.listed().then(
          (devices) => {
            s.setDevices(devices);
            feed({ type: "listed", udid, op: effect.op, present: devices.some((d) => d.deviceInfo.udid === udid) });
          },
          (e) => {
            if (s.alive()) console.error("[设备事件] 设备检测失败:", e);
            feed({ type: "listed", udid, op: effect.op, present: "failed" });
          },
        );
        break;
      case "upload":
        upload(effect.device, effect.at).then(
          (result) => feed({ type: "uploaded", udid, op: effect.op, result }),
          (e) => {
            s.error(failureText(e));
            feed({ type: "uploadFailed", udid, op: effect.op, failure: uploadFailureKind(e) });
          },
        );
        break;
      case "check":
        void findUploaded(effect.device, effect.sent).then((found) => feed({ type: "checked", udid, op: effect.op, found }));
        break;
      case "schedule":
        clearTimeout(timers.get(udid));
        timers.set(
          udid,
          setTimeout(() => {
            timers.delete(udid);
            feed({ type: "timer", udid });
          }, effect.ms),
        );
        break;
      case "cancelTimer":
        clearTimeout(timers.get(udid));
        timers.delete(udid);
        break;
      case "done":
        void uploaded(effect.device, effect.result, s).catch((e) => console.error("设备读取后刷新失败:", e));
        break;
    }
  }

  async function upload(device: Device, at: number): Promise<UploadResult> {
    const reply = await commands.readPhone(buildReadPhoneRequest(device, new Date(at)));
    if (reply.code !== 0 || !reply.data) throw new Error(reply.msg || "无法读取请联系管理员");
    return reply.data;
  }

  /** A reading is on the platform: the list shows it selected, and the clerk hears where it stands. */
  async function uploaded(device: Device, result: UploadResult, s: Scope) {
    const rows = await host.refresh();
    if (result.id) s.update({ selectedRecord: rows.find((r) => r.id === result.id) ?? null });
    if (store.get().page === "landing" && result.state === 0) {
      host.enterMain(s);
      if (!dontShowDeviceDialog()) s.update({ deviceDialogOpen: true });
    }
    if (result.state === 1 || result.state === 2) s.warning("检测设备" + device.deviceInfo.deviceName + "已入库");
  }

  /** The session ended: its timers stop and its lifecycle is forgotten (answers still due are dropped by their scope). */
  function drop() {
    timers.forEach((t) => clearTimeout(t));
    timers.clear();
    store.set({ life: emptyLife });
  }

  return { dispatch, drop };
}
