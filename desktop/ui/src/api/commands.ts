// One typed wrapper per program command the page calls; components never spell a command name.
import { invoke, listen, type AppEvent, type UnlistenFn } from "../ipc";
import type {
  AmsSupport,
  DetectOutput,
  Device,
  DeviceEvent,
  InboundItem,
  QueryInboundRecordData,
  QueryInboundRecordRequest,
  ReadPhoneData,
  ReadPhoneRequest,
  Reply,
  VerifyData,
} from "./types";

/** Asked at the start of a call that carries the saved login; its answer hears the call's failure. */
type SavedLoginWatch = () => (failure: unknown) => void;
let savedLoginWatch: SavedLoginWatch | null = null;

/** The session hears every failure of a call that carries the saved login (yields: stop watching). */
export function watchSavedLogin(watch: SavedLoginWatch): () => void {
  savedLoginWatch = watch;
  return () => {
    if (savedLoginWatch === watch) savedLoginWatch = null;
  };
}

function withSavedLogin<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const report = savedLoginWatch?.();
  let call: Promise<T>;
  try {
    call = Promise.resolve(invoke<T>(cmd, args));
  } catch (e) {
    call = Promise.reject(e);
  }
  return call.catch((e: unknown) => {
    report?.(e);
    throw e;
  });
}

export const sendSmsCode = (mobile: string) => invoke<Reply<unknown>>("send_sms_code", { mobile });
export const verifyLogin = (mobile: string, code: string) => invoke<Reply<VerifyData>>("verify_login", { mobile, code });
/** Deletes the program's saved login. */
export const logout = () => invoke<null>("logout");
/** The saved login as the program reads it back; null when it cannot be used. */
export const getAuthStatus = () => invoke<VerifyData | null>("get_auth_status");

export const setProbexToken = (token: string) => invoke<null>("set_probex_token", { token });
export const resetDaemonClient = () => invoke<null>("reset_daemon_client");
export const startDaemonWatch = () => invoke<null>("start_daemon_watch");
export const detectDevices = () => invoke<DetectOutput>("detect_devices");
export const detectDevicesWithRefresh = () => invoke<DetectOutput>("detect_devices_with_refresh");
export const getDeviceBattery = (udid: string) => invoke<Device>("get_device_battery", { udid });

export const readPhone = (request: ReadPhoneRequest) => withSavedLogin<Reply<ReadPhoneData>>("read_phone", { request });
export const queryInboundRecord = (request: QueryInboundRecordRequest) =>
  withSavedLogin<Reply<QueryInboundRecordData>>("query_inbound_record", { request });
export const inbound = (reqList: InboundItem[]) => withSavedLogin<Reply<{ suc_total: number }>>("inbound", { reqList });
export const queryCondition = () =>
  withSavedLogin<Reply<{ condition?: Record<string, string> } | null>>("query_condition");
/** `ids`: record ids joined by ",". */
export const remove = (ids: string) => withSavedLogin<Reply<unknown>>("remove", { ids });

export const getSystemArchitecture = () => invoke<string>("get_system_architecture");
export const checkAppleMobileDeviceSupport = () => invoke<AmsSupport>("check_apple_mobile_device_support");
export const downloadAndInstallAms = () => invoke<string>("download_and_install_ams");
export const startAppleMobileDeviceService = () => invoke<string>("start_apple_mobile_device_service");

export const DEVICE_EVENT = "device-event";
export const listenDeviceEvents = (handler: (event: AppEvent<DeviceEvent>) => void): Promise<UnlistenFn> =>
  listen<DeviceEvent>(DEVICE_EVENT, handler);
