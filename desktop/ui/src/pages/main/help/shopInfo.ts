import { AUTH_KEY } from "../../../state/storage";

export interface ShopInfo {
  shopQr?: string;
  shopName?: string;
}

const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);

/** The shop's name and QR code from the stored login record, whatever its expiry. */
export function readShopInfo(): ShopInfo {
  try {
    const record: unknown = JSON.parse(localStorage.getItem(AUTH_KEY) ?? "null");
    if (!record || typeof record !== "object") return {};
    const { shop_qr, shop_name } = record as Record<string, unknown>;
    return { shopQr: text(shop_qr), shopName: text(shop_name) };
  } catch (e) {
    console.error("加载店铺信息失败:", e);
    return {};
  }
}
