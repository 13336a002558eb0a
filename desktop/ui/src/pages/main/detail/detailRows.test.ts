import { describe, expect, it } from "vitest";
import { record } from "../testRecords";
import { activationText, detailRows, idLockText } from "./detailRows";

describe("detail values", () => {
  it.each([
    ["", "未知", "无锁"],
    ["Activated", "已激活", "有锁"],
    ["Unactivated", "未激活", "无锁"],
    ["已激活", "已激活", "无锁"],
    ["未激活", "未激活", "无锁"],
    ["有锁", "未激活", "有锁"],
    ["无锁", "未激活", "无锁"],
  ])("status %j: activation %s, ID lock %s", (status, activation, lock) => {
    expect(activationText(status)).toBe(activation);
    expect(idLockText(status)).toBe(lock);
  });

  it("fills empty values with their stand-ins", () => {
    const rows = detailRows(record({ battery_health: "", charge_count: "", jailbreak_status: "True" }));
    expect(rows.map((r) => r[0])).toEqual(["序列号", "设备串号", "产品类型", "系统版本", "电池健康", "充电次数", "销售型号", "生产日期", "ECID"]);
    expect(rows.map((r) => r[2])).toEqual(["越狱状态", "激活状态", "ID锁", "iCloud", "保修期限", "销售地区", "CPU", "WIFI", "UDID"]);
    expect(rows[0][3]).toBe("未越狱"); // only exactly "true" is jailbroken
    expect([rows[3][3], rows[4][1], rows[4][3], rows[5][1], rows[6][3], rows[7][1], rows[7][3]]).toEqual([
      "-",
      "%",
      "信息无法获取",
      "次",
      "信息无法获取",
      "信息无法获取",
      "信息无法获取",
    ]);
    expect(detailRows(record({ jailbreak_status: "true" }))[0][3]).toBe("已越狱");
  });
});
