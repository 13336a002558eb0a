// The detail table: nine rows of two label–value pairs, with the values' display rules.
import type { InboundRecord } from "../../../api/types";

export const UNKNOWN = "信息无法获取";
export const orText = (value: string, fallback: string) => (value === "" ? fallback : value);

export function activationText(status: string): string {
  if (status === "") return "未知";
  if (status === "已激活" || status === "未激活") return status;
  return status === "Activated" ? "已激活" : "未激活";
}

export function idLockText(status: string): string {
  if (status === "有锁" || status === "无锁") return status;
  return status === "Activated" ? "有锁" : "无锁";
}

export type DetailRow = [string, string, string, string];

export function detailRows(r: InboundRecord): DetailRow[] {
  return [
    ["序列号", r.serial_number, "越狱状态", r.jailbreak_status === "true" ? "已越狱" : "未越狱"],
    ["设备串号", r.imei1, "激活状态", activationText(r.activation_status)],
    ["产品类型", r.model_type, "ID锁", idLockText(r.id_lock_status)],
    ["系统版本", r.system_version, "iCloud", orText(r.icloud_status, "-")],
    ["电池健康", `${r.battery_health}%`, "保修期限", orText(r.warranty_period, UNKNOWN)],
    ["充电次数", `${r.charge_count}次`, "销售地区", r.sales_region],
    ["销售型号", r.sales_model, "CPU", orText(r.cpu_info, UNKNOWN)],
    ["生产日期", orText(r.production_date, UNKNOWN), "WIFI", orText(r.wifi_info, UNKNOWN)],
    ["ECID", r.ecid, "UDID", r.udid],
  ];
}
