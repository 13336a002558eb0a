import type { Device, ReadPhoneRequest } from "../api/types";
import { formatDateTime } from "../state/dateTime";

const ACTIVATION = new Map([["已激活", "已激活"], ["未激活", "未激活"], ["Activated", "已激活"]]);
const ID_LOCK = new Map([["有锁", "有锁"], ["无锁", "无锁"], ["Activated", "有锁"]]);

/** A count in decimal digits; 0 or absent is "not read" and goes up empty. */
function countText(n: number | undefined): string {
  return n ? String(n) : "";
}

/** The upload of one reading, every field a text. */
export function buildReadPhoneRequest(device: Device, now: Date = new Date()): ReadPhoneRequest {
  const i = device.deviceInfo;
  const b = device.batteryInfo ?? {};
  return {
    sku_id: i.skuid ?? "",
    serial_number: i.serialNumber ?? "",
    imei1: i.imei ?? "",
    model_type: i.productType ?? "",
    system_version: i.productVersion ?? "",
    battery_health: countText(b.healthPercentage),
    charge_count: countText(b.cycleCount),
    sales_model: i.modelNumber ?? "",
    ecid: i.ecid ?? "",
    udid: i.udid ?? "",
    jailbreak_status: i.isJailbroken === true ? "true" : "false",
    activation_status: ACTIVATION.get(i.activationState ?? "") ?? "未激活",
    id_lock_status: ID_LOCK.get(i.idLock ?? "") ?? "无锁",
    sales_region: i.saleArea ?? "",
    read_time: formatDateTime(now),
  };
}

/** Whether the listed battery values are missing and have to be fetched before the upload. */
export function needsBattery(device: Device): boolean {
  return !device.batteryInfo || !device.batteryInfo.healthPercentage;
}
