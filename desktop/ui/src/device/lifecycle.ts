// The reading lifecycle of every attached phone, as one pure transition function: the flow feeds it
// events and runs the effects it yields, so each phone has at most one battery read, upload or
// record check in flight, a waiting phone keeps its pause, and a phone that left is never uploaded.
import type { Device } from "../api/types";
import { needsBattery } from "./readPhoneRequest";

/** A failed reading is tried again while its phone stays attached: after 3 s, then twice as long each time, at most 60 s. */
export const RETRY_FIRST_MS = 3000;
export const RETRY_MAX_MS = 60000;

export function retryPause(attempt: number): number {
  return Math.min(RETRY_FIRST_MS * 2 ** (attempt - 1), RETRY_MAX_MS);
}

export type Phase =
  | "reading" // the battery query runs
  | "confirming" // the battery query failed: is the phone still listed?
  | "uploading" // the reading is being sent
  | "checking" // the upload's outcome is unknown: is the record on the platform?
  | "waiting" // a failed reading waits for its next try
  | "uploaded";

export interface Phone {
  phase: Phase;
  device: Device;
  /** The work in flight: answers of any other operation are stale. */
  op: number;
  /** Failed tries so far. */
  attempt: number;
  /** When each upload began (ms): the reading's `read_time`, by which the platform's record is known again. */
  sent: number[];
  /** While waiting: the next try asks the platform first (its last check could not be made). */
  recheck?: boolean;
  /** Detach confirmed while work was in flight: nothing more is done for this plug-in. */
  gone?: boolean;
  /** Plugged back in while `gone`: a new reading starts once the old work ends. */
  replugged?: boolean;
}

export type Phones = ReadonlyMap<string, Phone>;

/** How a failed upload failed: "unsent" when the request surely never reached the server. */
export type UploadFailure = "unsent" | "uncertain";

export type LifeEvent =
  | { type: "attached"; device: Device }
  | { type: "detached"; udid: string }
  | { type: "batteryRead"; udid: string; op: number; device: Device }
  | { type: "batteryFailed"; udid: string; op: number }
  | { type: "listed"; udid: string; op: number; present: boolean | "failed" }
  | { type: "uploaded"; udid: string; op: number; result: UploadResult }
  | { type: "uploadFailed"; udid: string; op: number; failure: UploadFailure }
  | { type: "checked"; udid: string; op: number; found: UploadResult | null | "failed" }
  | { type: "timer"; udid: string }
  | { type: "released"; udids: string[] }
  | { type: "sessionEnded" };

/** What a completed upload answered. */
export interface UploadResult {
  id?: string;
  state?: number;
}

export type Effect =
  | { type: "readBattery"; udid: string; op: number }
  | { type: "confirmListed"; udid: string; op: number }
  | { type: "upload"; udid: string; op: number; device: Device; at: number }
  | { type: "check"; udid: string; op: number; device: Device; sent: number[] }
  | { type: "schedule"; udid: string; ms: number }
  | { type: "cancelTimer"; udid: string }
  | { type: "done"; udid: string; device: Device; result: UploadResult };

export interface Life {
  phones: Phones;
  nextOp: number;
}

export const emptyLife: Life = { phones: new Map(), nextOp: 1 };

const IN_FLIGHT: ReadonlySet<Phase> = new Set(["reading", "confirming", "uploading", "checking"]);

export function inFlight(phone: Phone): boolean {
  return IN_FLIGHT.has(phone.phase);
}

/** The transition function: the lifecycle after `event` at time `now` (ms), and the work to start. */
export function step(life: Life, event: LifeEvent, now: number): { life: Life; effects: Effect[] } {
  const phones = new Map(life.phones);
  const effects: Effect[] = [];
  let nextOp = life.nextOp;
  const put = (udid: string, phone: Phone) => phones.set(udid, phone);

  /** Starts (or restarts) the reading of a phone: the battery first when the listing lacks it. */
  const begin = (udid: string, base: Omit<Phone, "phase" | "op">) => {
    const op = nextOp++;
    if (needsBattery(base.device)) {
      put(udid, { ...base, phase: "reading", op, recheck: undefined });
      effects.push({ type: "readBattery", udid, op });
    } else {
      upload(udid, base, base.device, op);
    }
  };
  const upload = (udid: string, base: Omit<Phone, "phase" | "op">, device: Device, op = nextOp++) => {
    put(udid, { ...base, device, phase: "uploading", op, sent: [...base.sent, now], recheck: undefined });
    effects.push({ type: "upload", udid, op, device, at: now });
  };
  const check = (udid: string, phone: Phone) => {
    const op = nextOp++;
    put(udid, { ...phone, phase: "checking", op, recheck: undefined });
    effects.push({ type: "check", udid, op, device: phone.device, sent: phone.sent });
  };
  const wait = (udid: string, phone: Phone, recheck: boolean) => {
    const attempt = phone.attempt + 1;
    put(udid, { ...phone, phase: "waiting", attempt, recheck });
    effects.push({ type: "schedule", udid, ms: retryPause(attempt) });
  };
  /** The in-flight work of a phone ended: a phone that left is dropped, or read anew if it came back. */
  const endedWhileGone = (udid: string, phone: Phone) => {
    phones.delete(udid);
    if (phone.replugged) begin(udid, { device: phone.device, attempt: 0, sent: [] });
  };
  const finish = (udid: string, phone: Phone, result: UploadResult) => {
    put(udid, { ...phone, phase: "uploaded", recheck: undefined });
    effects.push({ type: "done", udid, device: phone.device, result });
  };

  if (event.type === "sessionEnded") {
    for (const [udid, phone] of life.phones) if (phone.phase === "waiting") effects.push({ type: "cancelTimer", udid });
    return { life: { phones: new Map(), nextOp }, effects };
  }
  if (event.type === "released") {
    // Taken into stock or deleted: the phone is read again at its next listing.
    for (const udid of event.udids) if (phones.get(udid)?.phase === "uploaded") phones.delete(udid);
    return { life: { phones, nextOp }, effects };
  }
  if (event.type === "attached") {
    const udid = event.device.deviceInfo.udid;
    const phone = phones.get(udid);
    if (!phone) begin(udid, { device: event.device, attempt: 0, sent: [] });
    else if (phone.gone) put(udid, { ...phone, replugged: true, device: event.device });
    else if (phone.phase === "waiting") put(udid, { ...phone, device: event.device });
    return { life: { phones, nextOp }, effects };
  }

  const udid = event.udid;
  const phone = phones.get(udid);
  if (!phone) return { life, effects };

  if (event.type === "detached") {
    if (inFlight(phone)) put(udid, { ...phone, gone: true, replugged: false });
    else {
      if (phone.phase === "waiting") effects.push({ type: "cancelTimer", udid });
      phones.delete(udid);
    }
    return { life: { phones, nextOp }, effects };
  }
  if (event.type === "timer") {
    if (phone.phase !== "waiting") return { life, effects };
    if (phone.recheck) check(udid, phone);
    else begin(udid, phone);
    return { life: { phones, nextOp }, effects };
  }

  // Answers of work in flight: stale ones change nothing.
  if (!inFlight(phone) || event.op !== phone.op) return { life, effects };
  if (phone.gone) {
    endedWhileGone(udid, phone);
    return { life: { phones, nextOp }, effects };
  }
  switch (event.type) {
    case "batteryRead":
      if (phone.phase === "reading") upload(udid, phone, event.device);
      break;
    case "batteryFailed":
      if (phone.phase === "reading") {
        const op = nextOp++;
        put(udid, { ...phone, phase: "confirming", op });
        effects.push({ type: "confirmListed", udid, op });
      }
      break;
    case "listed":
      if (phone.phase !== "confirming") break;
      // Not listed any more: it left, and its detach is on the way. Nothing is uploaded for it.
      if (event.present === true) upload(udid, phone, phone.device);
      else if (event.present === "failed") wait(udid, phone, false);
      else phones.delete(udid);
      break;
    case "uploaded":
      if (phone.phase === "uploading") finish(udid, phone, event.result);
      break;
    case "uploadFailed":
      if (phone.phase !== "uploading") break;
      if (event.failure === "unsent") wait(udid, phone, false);
      else check(udid, phone);
      break;
    case "checked":
      if (phone.phase !== "checking") break;
      if (event.found === "failed") wait(udid, phone, true);
      else if (event.found === null) wait(udid, phone, false);
      else finish(udid, phone, event.found);
      break;
  }
  return { life: { phones, nextOp }, effects };
}

/** The UDIDs whose reading is on the platform in this session. */
export function uploadedUdids(phones: Phones): string[] {
  return [...phones].filter(([, p]) => p.phase === "uploaded").map(([u]) => u);
}

// curl's words for a request that never left this machine: no connection was made.
const UNSENT = ["Couldn't connect to server", "Could not resolve host", "Could not resolve proxy", "Failed to connect to"];

/**
 * Whether a failed upload surely did not reach the server: a connection never made, or a refusal
 * of the program before sending (no usable saved login). Anything else may have been stored.
 */
export function uploadFailureKind(failure: unknown): UploadFailure {
  const text = failure instanceof Error ? failure.message : String(failure);
  if (text.startsWith("配置错误: ")) return "unsent";
  if (text.startsWith("HTTP 请求错误: 请求失败: ") && UNSENT.some((w) => text.includes(w))) return "unsent";
  return "uncertain";
}
