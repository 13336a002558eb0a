// The page's shared state and the session scope, below both the session and the device flow.
import type { Device, InboundRecord } from "../api/types";
import type { Life } from "../device/lifecycle";
import type { PageValue } from "./storage";
import type { Change } from "./store";

export interface AmsState {
  architecture: string;
  installed: boolean;
  serviceRunning: boolean;
}

/** What the root holds for the whole page. */
export interface PageState {
  page: PageValue;
  userName: string;
  /** The last detection's devices; not drawn, kept in storage. */
  devices: Device[];
  /** The reading lifecycle of every phone of this session. */
  life: Life;
  selectedDeviceIds: string[];
  selectedRecord: InboundRecord | null;
  deviceDialogOpen: boolean;
  amsOpen: boolean;
  ams: AmsState;
}

/**
 * Work started under one session: every write and toast goes through it and is dropped once the
 * session has ended (logout, lapse, a new login).
 */
export interface Scope {
  alive(): boolean;
  update(change: Change<PageState>): void;
  setDevices(list: Device[]): void;
  /** Readings taken into stock or deleted: their phones are read again at their next listing. */
  removeProcessed(udids: string[]): void;
  info(message: string): void;
  error(message: string): void;
  warning(message: string): void;
  success(message: string): void;
}
