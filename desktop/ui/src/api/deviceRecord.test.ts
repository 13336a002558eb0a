import { describe, expect, it } from "vitest";
import sampleText from "../../../../tests/contract/device_record.json?raw";
import { buildReadPhoneRequest } from "../device/readPhoneRequest";
import type { DeviceInfo } from "./types";

// The device record as the probe tool writes it; its writer test and the program's reader test
// read the same sample.
const sample = JSON.parse(sampleText) as DeviceInfo;

// Every key of the page's DeviceInfo, once: the compiler holds this to the interface.
const pageKeys: Record<keyof DeviceInfo, true> = {
  udid: true, deviceName: true, productType: true, modelName: true, serialNumber: true, imei: true, imei2: true,
  meid: true, modelNumber: true, ecid: true, productVersion: true, buildVersion: true, activationState: true,
  passcodeEnabled: true, isJailbroken: true, colorCn: true, colorEn: true, storage: true, aNumber: true,
  skuid: true, idLock: true, saleArea: true, lastSeen: true,
};

describe("the shared device record", () => {
  it("has the keys of the page's DeviceInfo", () => {
    expect(Object.keys(sample).sort()).toEqual(Object.keys(pageKeys).sort());
  });

  it("maps into the reading upload by the page's names", () => {
    const request = buildReadPhoneRequest({ deviceInfo: sample }, new Date(2026, 0, 5, 7, 8, 9));
    expect(request).toMatchObject({
      sku_id: "9", serial_number: "SN", imei1: "IMEI1", model_type: "iPhone12,1", system_version: "17.1",
      sales_model: "MWLT2CH/A", ecid: "ECID", udid: "u", jailbreak_status: "false", activation_status: "已激活",
      sales_region: "CH/A",
    });
  });
});
