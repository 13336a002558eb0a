import { describe, expect, it } from "vitest";
import { buildReadPhoneRequest, needsBattery } from "./readPhoneRequest";
import type { Device } from "../api/types";

const info = {
  udid: "00008110-000A", deviceName: "店里的手机", productType: "iPhone14,5", modelName: "iPhone 13",
  serialNumber: "F2LXK0Q1N7", imei: "356789101112131", modelNumber: "MLPF3CH/A", ecid: "0x1A2B",
  productVersion: "17.5.1", skuid: "sku-1", saleArea: "CH", isJailbroken: false, activationState: "Activated", idLock: "无锁",
};
const now = new Date(2026, 0, 5, 7, 8, 9);

describe("reading upload", () => {
  it("maps every field of a listed device", () => {
    expect(buildReadPhoneRequest({ deviceInfo: info, batteryInfo: { healthPercentage: 87, cycleCount: 312 } }, now)).toEqual({
      sku_id: "sku-1", serial_number: "F2LXK0Q1N7", imei1: "356789101112131", model_type: "iPhone14,5",
      system_version: "17.5.1", battery_health: "87", charge_count: "312", sales_model: "MLPF3CH/A", ecid: "0x1A2B",
      udid: "00008110-000A", jailbreak_status: "false", activation_status: "已激活", id_lock_status: "无锁",
      sales_region: "CH", read_time: "2026-01-05 07:08:09",
    });
  });

  it.each([
    [{ isJailbroken: undefined }, "jailbreak_status", "false"],
    [{ isJailbroken: true }, "jailbreak_status", "true"],
    [{ activationState: "Unactivated" }, "activation_status", "未激活"],
    [{ activationState: "" }, "activation_status", "未激活"],
    [{ activationState: "已激活" }, "activation_status", "已激活"],
    [{ activationState: "未激活" }, "activation_status", "未激活"],
    [{ idLock: "Activated" }, "id_lock_status", "有锁"],
    [{ idLock: "有锁" }, "id_lock_status", "有锁"],
    [{ idLock: "" }, "id_lock_status", "无锁"],
    [{ idLock: undefined }, "id_lock_status", "无锁"],
    [{ skuid: undefined, imei: undefined, ecid: undefined }, "sku_id", ""],
  ])("%j gives %s %j", (change, field, want) => {
    const request = buildReadPhoneRequest({ deviceInfo: { ...info, ...change } }, now) as unknown as Record<string, string>;
    expect(request[field]).toBe(want);
  });

  it("a battery not read (0 or absent) goes up empty and has to be fetched", () => {
    const unread: Device = { deviceInfo: info, batteryInfo: { healthPercentage: 0, cycleCount: 0 } };
    expect(buildReadPhoneRequest(unread, now)).toMatchObject({ battery_health: "", charge_count: "" });
    expect(needsBattery(unread)).toBe(true);
    expect(needsBattery({ deviceInfo: info })).toBe(true);
    expect(needsBattery({ deviceInfo: info, batteryInfo: { healthPercentage: 90 } })).toBe(false);
  });
});
