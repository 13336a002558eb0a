import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { invoke } from "../ipc";
import { nowSeconds } from "../state/authStore";
import { NAME_MARK, SCREEN_ATTR } from "./marks";
import { prerenderedRoot, renderScreens } from "./screens";
import { takeOver } from "./takeOver";

vi.mock("../ipc", () => ({ invoke: vi.fn(), listen: vi.fn(async () => async () => {}) }));

const screens = renderScreens();

function auth(nick: string, expireIn = 3600) {
  return JSON.stringify({ nick_name: nick, expire_time: 3600, login_time: nowSeconds() - 3600 + expireIn });
}

/** Loads the built document's body as the page would: screens, boot script, then React. */
async function startPage(stored: Record<string, string>) {
  localStorage.clear();
  Object.entries(stored).forEach(([k, v]) => localStorage.setItem(k, v));
  // Scripts set by innerHTML do not run: the boot script is run by importing it.
  document.body.innerHTML = prerenderedRoot("");
  vi.resetModules();
  await import("./boot");
  const root = document.getElementById("root")!;
  const before = { screen: root.getAttribute(SCREEN_ATTR), html: root.innerHTML };
  const errors: unknown[] = [];
  const consoleError = vi.spyOn(console, "error").mockImplementation((...args) => errors.push(args));
  let reactRoot: ReturnType<typeof takeOver> | undefined;
  await act(async () => {
    reactRoot = takeOver(root, <App />, { onRecoverableError: (e) => errors.push(e) });
  });
  consoleError.mockRestore();
  return { before, after: root.innerHTML, errors, unmount: () => act(() => reactRoot!.unmount()) };
}

beforeEach(() => vi.mocked(invoke).mockResolvedValue({ code: 0, data: null, msg: "" }));
afterEach(() => {
  document.body.innerHTML = "";
});

describe("pre-rendered screens", () => {
  it("hold the real login and landing screens, the landing one with a stand-in for the name", () => {
    expect(screens.login).toContain("欢迎使用Korvane入库助手");
    expect(screens.login).toContain("① 请使用数据线将设备连接到电脑；");
    expect(screens.login).not.toContain("<link");
    expect(screens.landing).toContain("操作步骤:");
    expect(screens.landing).toContain(NAME_MARK);
    expect(screens.landing).not.toContain("欢迎使用Korvane入库助手");
  });

  // Each start: what the boot script shows before React runs, and that React takes it over as
  // it is (same markup, no hydration error) or draws alone into an emptied root.
  const cases: {
    name: string;
    stored: Record<string, string>;
    screen: string | null;
    shows: string | null;
    after: string;
  }[] = [
    { name: "first start", stored: {}, screen: "login", shows: "欢迎使用Korvane入库助手", after: ".login-page" },
    {
      name: "restored landing page, the name as text",
      stored: { app_current_page: "landing", auth_data: auth("店员<b>8000</b>") },
      screen: "landing",
      shows: "店员<b>8000</b>",
      after: ".landing-page",
    },
    {
      name: "landing page with a lapsed login",
      stored: { app_current_page: "landing", auth_data: auth("店员", 0) },
      screen: "login",
      shows: "欢迎使用Korvane入库助手",
      after: ".login-page",
    },
    {
      name: "landing page whose name is empty",
      stored: { app_current_page: "landing", auth_data: auth("") },
      screen: null,
      shows: null,
      after: ".landing-page",
    },
    {
      name: "restored main page",
      stored: { app_current_page: "main", auth_data: auth("店员") },
      screen: null,
      shows: null,
      after: ".main-page",
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const page = await startPage(c.stored);
      expect(page.before.screen).toBe(c.screen);
      if (c.shows === null) {
        expect(page.before.html).toBe("");
      } else {
        const shown = document.createElement("div");
        shown.innerHTML = page.before.html;
        expect(shown.textContent).toContain(c.shows);
        expect(shown.innerHTML).not.toContain(NAME_MARK);
        expect(page.after).toBe(page.before.html);
      }
      expect(page.errors).toEqual([]);
      expect(document.querySelector(c.after)).not.toBeNull();
      await page.unmount();
    });
  }
});
