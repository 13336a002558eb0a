import { describe, expect, it } from "vitest";
import type { Device } from "../api/types";
import { emptyLife, retryPause, step, uploadFailureKind, type Effect, type Life, type LifeEvent, type Phase } from "./lifecycle";

const phone = (udid: string, health = 0): Device => ({
  deviceInfo: { udid, deviceName: "机" + udid, productType: "iPhone14,5", modelName: "iPhone 13", serialNumber: "SN" + udid, productVersion: "17.5" },
  batteryInfo: { healthPercentage: health },
});
const A = phone("a");
const B = phone("b", 90); // battery listed: no query

/** An event; answers take the op of the phone's work in flight when they are fed. */
type Ev = LifeEvent | ((life: Life) => LifeEvent);
const opOf = (life: Life, udid: string) => life.phones.get(udid)?.op ?? -1;
const ans =
  (make: (op: number) => LifeEvent, udid = "a") =>
  (life: Life) =>
    make(opOf(life, udid));
const attached = (d: Device = A): Ev => ({ type: "attached", device: d });
const detached = (udid = "a"): Ev => ({ type: "detached", udid });
const batteryRead = ans((op) => ({ type: "batteryRead", udid: "a", op, device: phone("a", 88) }));
const batteryFailed = ans((op) => ({ type: "batteryFailed", udid: "a", op }));
const listed = (present: boolean | "failed") => ans((op) => ({ type: "listed", udid: "a", op, present }));
const uploaded = (udid = "a") => ans((op) => ({ type: "uploaded", udid, op, result: { id: "r1", state: 0 } }), udid);
const uploadFailed = (failure: "unsent" | "uncertain", udid = "a") => ans((op) => ({ type: "uploadFailed", udid, op, failure }), udid);
const checked = (found: "failed" | null | { id: string }) => ans((op) => ({ type: "checked", udid: "a", op, found }));
const timer = (udid = "a"): Ev => ({ type: "timer", udid });

function run(events: Ev[], start: Life = emptyLife) {
  let life = start;
  const effects: Effect[] = [];
  events.forEach((e, i) => {
    const out = step(life, typeof e === "function" ? e(life) : e, 1000 * (i + 1));
    life = out.life;
    effects.push(...out.effects);
  });
  return { life, effects, kinds: effects.map((e) => e.type).join(" ") };
}

describe("reading lifecycle: sequences of events", () => {
  it.each<[string, Ev[], Phase | "none", string]>([
    ["golden path, battery queried", [attached(), batteryRead, uploaded()], "uploaded", "readBattery upload done"],
    ["golden path, battery listed", [attached(B), uploaded("b")], "none", "upload done"],
    ["announced again while uploading: one upload", [attached(), batteryRead, attached(), attached()], "uploading", "readBattery upload"],
    ["read phones are not read again", [attached(), batteryRead, uploaded(), attached()], "uploaded", "readBattery upload done"],
    // Fault 4: the battery tool fails because the phone left; the device list confirms it.
    ["battery failed, phone no longer listed: nothing uploaded", [attached(), batteryFailed, listed(false), detached()], "none", "readBattery confirmListed"],
    ["battery failed, phone still listed: listed values go up", [attached(), batteryFailed, listed(true)], "uploading", "readBattery confirmListed upload"],
    ["battery failed, list unknown: tried again later", [attached(), batteryFailed, listed("failed"), timer()], "reading", "readBattery confirmListed schedule readBattery"],
    ["detach confirmed during the battery read: nothing uploaded", [attached(), detached(), batteryRead], "none", "readBattery"],
    // Fault 1: a failure after sending asks the platform before anything is sent again.
    ["lost answer, record found: uploaded without a second upload", [attached(), batteryRead, uploadFailed("uncertain"), checked({ id: "r9" })], "uploaded", "readBattery upload check done"],
    ["lost answer, no record: sent again after the pause, with the battery read", [attached(), batteryRead, uploadFailed("uncertain"), checked(null), timer()], "uploading", "readBattery upload check schedule upload"],
    ["check failed: the next try asks again before sending", [attached(), batteryRead, uploadFailed("uncertain"), checked("failed"), timer()], "checking", "readBattery upload check schedule check"],
    ["never sent: sent again without asking", [attached(), batteryRead, uploadFailed("unsent"), timer()], "uploading", "readBattery upload schedule upload"],
    ["battery failed, list unknown, re-listed meanwhile: the battery is asked again", [attached(), batteryFailed, listed("failed"), attached(), timer()], "reading", "readBattery confirmListed schedule readBattery"],
    // Fault 2: attach events do not cut a pause short.
    ["waiting: attach events keep the pause", [attached(), batteryRead, uploadFailed("unsent"), attached(), attached()], "waiting", "readBattery upload schedule"],
    ["waiting, then detached: the timer is cancelled and stays quiet", [attached(), batteryRead, uploadFailed("unsent"), detached(), timer()], "none", "readBattery upload schedule cancelTimer"],
    // Fault 3: plugged back while the old upload runs, read once that upload ends.
    ["re-plugged during its upload: read again after the upload answers", [attached(), batteryRead, detached(), attached(), uploaded()], "reading", "readBattery upload readBattery"],
    ["re-plugged during its upload: also after a failed one", [attached(), batteryRead, detached(), attached(), uploadFailed("uncertain")], "reading", "readBattery upload readBattery"],
    ["gone during its upload and not back: dropped when it answers", [attached(), batteryRead, detached(), uploaded()], "none", "readBattery upload"],
    ["stale answers change nothing", [attached(), batteryRead, { type: "batteryFailed", udid: "a", op: 1 }, { type: "uploaded", udid: "a", op: 99, result: {} }], "uploading", "readBattery upload"],
    ["released after intake: read again at its next listing", [attached(), batteryRead, uploaded(), { type: "released", udids: ["a"] }, attached()], "reading", "readBattery upload done readBattery"],
    ["released while in flight: no effect", [attached(), { type: "released", udids: ["a"] }, batteryRead], "uploading", "readBattery upload"],
  ])("%s", (_, events, phase, kinds) => {
    const out = run(events);
    expect(out.life.phones.get("a")?.phase ?? "none").toBe(phase);
    expect(out.kinds).toBe(kinds);
  });

  it("the pause grows with each failure, up to its bound; the check carries every upload's time", () => {
    const fail: Ev[] = [uploadFailed("uncertain"), checked(null), timer()];
    const out = run([attached(), batteryRead, ...fail, ...fail, ...fail]);
    const pauses = out.effects.flatMap((e) => (e.type === "schedule" ? [e.ms] : []));
    expect(pauses).toEqual([retryPause(1), retryPause(2), retryPause(3)]);
    expect([1, 2, 3, 10, 50].map(retryPause)).toEqual([3000, 6000, 12000, 60000, 60000]);
    const checks = out.effects.flatMap((e) => (e.type === "check" ? [e.sent] : []));
    expect(checks[2]).toEqual(out.effects.flatMap((e) => (e.type === "upload" ? [e.at] : [])).slice(0, 3));
  });

  it("the session's end forgets every phone and cancels its timers", () => {
    const before = run([attached(), batteryRead, uploadFailed("unsent"), attached(B)]);
    const { life, effects } = step(before.life, { type: "sessionEnded" }, 0);
    expect(life.phones.size).toBe(0);
    expect(effects).toEqual([{ type: "cancelTimer", udid: "a" }]);
    // Answers of the old session find no phone.
    expect(step(life, { type: "uploaded", udid: "b", op: opOf(before.life, "b"), result: {} }, 0).life).toBe(life);
  });
});

describe("upload failures", () => {
  it.each([
    ["HTTP 请求错误: 请求失败: http://127.0.0.1:1/x: Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server", "unsent"],
    ["HTTP 请求错误: 请求失败: http://nowhere/x: Could not resolve host: nowhere", "unsent"],
    ["配置错误: 未找到登录信息", "unsent"],
    ["HTTP 请求错误: 请求失败: http://h/x: Operation timed out after 10000 milliseconds with 0 bytes received", "uncertain"],
    ["HTTP 请求错误: {not json", "uncertain"],
    ["HTTP 请求错误: 读取响应失败: response body exceeds 8388608 bytes", "uncertain"],
    ["HTTP 请求错误: 请求失败: http://h/x: status code 500", "uncertain"],
    ["API 返回错误: 设备已存在", "uncertain"],
    [new Error("无法读取请联系管理员"), "uncertain"],
  ])("%s: %s", (failure, kind) => {
    expect(uploadFailureKind(failure)).toBe(kind);
  });
});

/** A small seeded generator (mulberry32), so a failing run can be replayed by its seed. */
function random(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * Random plugs, unplugs, answers (late, lost, failed) and timers against a platform that stores
 * what reaches it; then the platform answers every request and the phones stay put.
 */
function simulate(seed: number) {
  const rnd = random(seed);
  const pick = <T>(list: T[]) => list[Math.floor(rnd() * list.length)];
  const udids = ["a", "b", "c"];
  const plugged = new Set<string>();
  const plugs = new Map(udids.map((u) => [u, 0]));
  const records: { udid: string; plug: number; at: number }[] = [];
  let pending: { effect: Effect; plug: number }[] = [];
  const timers = new Set<string>();
  let life = emptyLife;
  let now = 0;
  const problems: string[] = [];

  const feed = (event: LifeEvent) => {
    now += 1 + Math.floor(rnd() * 4000);
    const out = step(life, event, now);
    life = out.life;
    for (const effect of out.effects) {
      const u = effect.udid;
      if (effect.type === "schedule") timers.add(u);
      else if (effect.type === "cancelTimer") timers.delete(u);
      else if (effect.type !== "done") {
        if (effect.type === "upload" && !plugged.has(u)) problems.push(`upload of ${u} after its detach`);
        pending.push({ effect, plug: plugs.get(u)! });
      }
    }
    for (const u of udids) {
      if (pending.filter((p) => p.effect.udid === u).length > 1) problems.push(`two requests in flight for ${u}`);
    }
  };

  /** The platform and the phone answer one request; `reliable` once the faults are over. */
  const answer = (index: number, reliable: boolean) => {
    const [{ effect, plug }] = pending.splice(index, 1);
    const u = effect.udid;
    const roll = reliable ? 1 : rnd();
    switch (effect.type) {
      case "readBattery":
        if (plugged.has(u) && roll > 0.3) feed({ type: "batteryRead", udid: u, op: effect.op, device: phone(u, 80) });
        else feed({ type: "batteryFailed", udid: u, op: effect.op });
        break;
      case "confirmListed":
        feed({ type: "listed", udid: u, op: effect.op, present: roll < 0.2 ? "failed" : plugged.has(u) });
        break;
      case "upload":
        // Stored and answered, stored but the answer lost, refused before storing, or never sent.
        if (roll > 0.4 || roll < 0.15) records.push({ udid: u, plug, at: effect.at });
        if (roll > 0.4) feed({ type: "uploaded", udid: u, op: effect.op, result: { id: "r" } });
        else feed({ type: "uploadFailed", udid: u, op: effect.op, failure: roll < 0.3 ? "uncertain" : "unsent" });
        break;
      case "check": {
        const found = records.some((r) => r.udid === u && effect.sent.includes(r.at));
        feed({ type: "checked", udid: u, op: effect.op, found: roll < 0.2 ? "failed" : found ? { id: "r" } : null });
        break;
      }
    }
  };

  for (let i = 0; i < 150; i++) {
    const roll = rnd();
    const u = pick(udids);
    if (roll < 0.15 && !plugged.has(u)) {
      plugged.add(u);
      plugs.set(u, plugs.get(u)! + 1);
      feed({ type: "attached", device: phone(u) });
    } else if (roll < 0.25 && plugged.has(u)) {
      plugged.delete(u);
      feed({ type: "detached", udid: u });
    } else if (roll < 0.4 && timers.has(u)) {
      timers.delete(u);
      feed({ type: "timer", udid: u });
    } else if (roll < 0.45 && plugged.has(u)) {
      feed({ type: "attached", device: phone(u) }); // announced again by another phone's attach
    } else if (pending.length > 0) {
      answer(Math.floor(rnd() * pending.length), false);
    }
  }
  for (let guard = 0; (pending.length > 0 || timers.size > 0) && guard < 1000; guard++) {
    if (pending.length > 0) answer(0, true);
    else {
      const u = [...timers][0];
      timers.delete(u);
      feed({ type: "timer", udid: u });
    }
  }
  pending = [];
  for (const u of udids) {
    for (let plug = 1; plug <= plugs.get(u)!; plug++) {
      const n = records.filter((r) => r.udid === u && r.plug === plug).length;
      const last = plug === plugs.get(u) && plugged.has(u);
      if (n > 1 || (last && n !== 1)) problems.push(`${u}, plug-in ${plug}: ${n} records`);
    }
    if (plugged.has(u) && life.phones.get(u)?.phase !== "uploaded") problems.push(`${u} attached but not uploaded`);
  }
  return problems;
}

describe("reading lifecycle: random sequences", () => {
  it("one request in flight per phone, no upload after a detach, one record per plug-in", () => {
    const failures: string[] = [];
    for (let seed = 1; seed <= 500; seed++) {
      const problems = simulate(seed);
      if (problems.length > 0) failures.push(`seed ${seed}: ${problems[0]}`);
    }
    expect(failures).toEqual([]);
  });
});
