// Renders the real page root to HTML at build time, once per screen, with the stored state
// that makes the root start on that screen.
import { StrictMode } from "react";
import { renderToString } from "react-dom/server";
import { App } from "../App";
import { nowSeconds } from "../state/authStore";
import { AUTH_KEY, PAGE_KEY } from "../state/storage";
import { LANDING_TEMPLATE_ID, NAME_MARK, SCREEN_ATTR } from "./marks";

class MemoryStorage implements Storage {
  private items: Map<string, string>;
  constructor(items: Record<string, string>) {
    this.items = new Map(Object.entries(items));
  }
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

function renderWith(items: Record<string, string>): string {
  const previous = Object.getOwnPropertyDescriptor(globalThis, "localStorage");
  Object.defineProperty(globalThis, "localStorage", { value: new MemoryStorage(items), configurable: true });
  try {
    const html = renderToString(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    // React puts image preloads ahead of the markup; the images' own tags load them as early.
    return html.replace(/^(?:<link rel="preload"[^>]*>)+/, "");
  } finally {
    if (previous) Object.defineProperty(globalThis, "localStorage", previous);
    else delete (globalThis as { localStorage?: Storage }).localStorage;
  }
}

/** The login screen (nothing stored) and the landing screen (a restored landing page). */
export function renderScreens(): { login: string; landing: string } {
  const auth = { nick_name: NAME_MARK, expire_time: 3600, login_time: nowSeconds() };
  return {
    login: renderWith({}),
    landing: renderWith({ [PAGE_KEY]: "landing", [AUTH_KEY]: JSON.stringify(auth) }),
  };
}

/** What takes the empty root's place in index.html: the login screen in the root, the landing
 * screen in its template, then the boot script. */
export function prerenderedRoot(bootScript: string): string {
  const { login, landing } = renderScreens();
  const script = bootScript.replace(/<\/script/gi, "<\\/script");
  return (
    `<div id="root" ${SCREEN_ATTR}="login">${login}</div>` +
    `<template id="${LANDING_TEMPLATE_ID}">${landing}</template><script>${script}</script>`
  );
}
