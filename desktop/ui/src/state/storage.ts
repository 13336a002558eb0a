// The page's keys in the web view's local storage.
export const AUTH_KEY = "auth_data";
export const PAGE_KEY = "app_current_page";
export const DEVICES_KEY = "app_devices_state";
export const DONT_SHOW_DEVICE_MODAL_KEY = "dontShowDeviceModal";

export const ALL_KEYS = [AUTH_KEY, PAGE_KEY, DEVICES_KEY, DONT_SHOW_DEVICE_MODAL_KEY];

export type PageValue = "login" | "landing" | "main";
