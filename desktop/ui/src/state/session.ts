// The clerk's session: login, logout and lapse, the page's shared state, and the generation that
// keeps asynchronous work of one login from touching the next.
import { createContext, useContext } from "react";
import * as commands from "../api/commands";
import type { Device, InboundRecord } from "../api/types";
import { createDeviceFlow } from "../device/deviceFlow";
import { emptyLife, step } from "../device/lifecycle";
import { threeDayWindow } from "../pages/threeDayWindow";
import { clearAuth, isValid, loadAuth, nowSeconds, peekAuth } from "./authStore";
import { createInFlight } from "./inFlight";
import { initialDevices, initialPage } from "./pageState";
import type { PageState, Scope } from "./pageTypes";
import { ALL_KEYS, DEVICES_KEY, PAGE_KEY, type PageValue } from "./storage";
import { createStore, useStoreValue, type Change, type Store } from "./store";
import type { ToastKind } from "./toasts";

export type { AmsState, PageState, Scope } from "./pageTypes";

/** The record list's refresh: fetches its current page at once and yields the rows. */
export type RecordSource = () => Promise<InboundRecord[]>;

// setTimeout takes at most 2^31-1 ms; a longer login is looked at again after that.
const MAX_TIMER_MS = 2 ** 31 - 1;

/** Failures of the token-carrying commands that only the program's saved login itself causes. */
const SAVED_LOGIN_FAILURES = ["配置错误: 未找到登录信息", "配置错误: 登录已过期"];

/**
 * Whether a failure of a token-carrying command came from the saved login: "yes", "no", or
 * "maybe" for a JSON error, which an unreadable saved login and an unreadable server reply share.
 */
export function savedLoginFailure(failure: unknown): "yes" | "no" | "maybe" {
  const text = String(failure);
  if (SAVED_LOGIN_FAILURES.some((prefix) => text.startsWith(prefix))) return "yes";
  return text.startsWith("JSON 解析错误: ") ? "maybe" : "no";
}

function removeKey(key: string) {
  try {
    localStorage.removeItem(key);
  } catch {
    // Storage unavailable: nothing to remove.
  }
}

export function storePage(page: PageValue) {
  try {
    localStorage.setItem(PAGE_KEY, page);
  } catch (e) {
    console.error("保存页面状态失败:", e);
  }
}

function storeDevices(list: Device[]) {
  try {
    if (list.length > 0) localStorage.setItem(DEVICES_KEY, JSON.stringify(list));
    else localStorage.removeItem(DEVICES_KEY);
  } catch (e) {
    console.error("保存设备列表失败:", e);
  }
}

/** Whether the account has readings of the last three days. */
async function hasRecentRecords(): Promise<boolean> {
  const { bt, et } = threeDayWindow();
  try {
    const reply = await commands.queryInboundRecord({ keyword: "", bt, et, page: 1, page_size: 100 });
    return reply.code === 0 && Array.isArray(reply.data?.list) && reply.data.list.length > 0;
  } catch (e) {
    console.error("查询入库记录失败:", e);
    return false;
  }
}

/** Leaves no working secret behind: the program's saved login and the probe tool's token go too. */
async function dropProgramLogin() {
  await attempt("删除登录信息失败:", commands.logout);
  await attempt("清除 probex token 失败:", () => commands.setProbexToken(""));
  await attempt("重置守护进程客户端失败:", commands.resetDaemonClient);
}

/** Hands a new login's token to the probe tool and restarts its daemon with it. */
async function useProgramLogin(token: string) {
  await attempt("⚠️ 更新 probex token 失败:", () => commands.setProbexToken(token));
  await attempt("⚠️ 重置守护进程客户端失败:", commands.resetDaemonClient);
}

/** One step of the program's login or logout: a failure is logged and the next step still runs. */
async function attempt(message: string, step: () => Promise<unknown>) {
  try {
    await step();
  } catch (e) {
    console.warn(message, e);
  }
}

/** The state the page starts with, by the restore rule; reads storage and changes nothing in it. */
function restoredState(): PageState {
  const auth = peekAuth();
  return {
    page: initialPage(),
    // A restored page shows the stored name from its first drawing (the pre-rendered landing screen has it).
    userName: auth && isValid(auth) ? auth.nick_name : "用户",
    devices: initialDevices(),
    life: emptyLife,
    selectedDeviceIds: [],
    selectedRecord: null,
    deviceDialogOpen: false,
    amsOpen: false,
    ams: { architecture: "", installed: false, serviceRunning: false },
  };
}

export function createSession() {
  const store: Store<PageState> = createStore(restoredState());
  let generation = 0;
  let showToast: ((message: string, kind: ToastKind) => void) | null = null;
  let records: RecordSource | null = null;
  let lastRows: InboundRecord[] = [];
  let lapseTimer: ReturnType<typeof setTimeout> | undefined;
  // The program's side of logins and logouts runs one after another, in the order they happened:
  // an old logout's steps never land after the next login's.
  let programSteps: Promise<void> = Promise.resolve();
  const inOrder = (run: () => Promise<void>) => (programSteps = programSteps.then(run));

  const toast = (message: string, kind: ToastKind) => showToast?.(message, kind);

  function scope(): Scope {
    const mine = generation;
    const alive = () => mine === generation;
    const guard =
      <A extends unknown[]>(f: (...args: A) => void) =>
      (...args: A) => {
        if (alive()) f(...args);
      };
    return {
      alive,
      update: guard((change: Change<PageState>) => store.set(change)),
      setDevices: guard((list: Device[]) => {
        if (store.get().devices === list) return;
        store.set({ devices: list });
        storeDevices(list);
      }),
      removeProcessed: guard((udids: string[]) => {
        if (udids.length > 0) store.set((s) => ({ life: step(s.life, { type: "released", udids }, Date.now()).life }));
      }),
      info: guard((m: string) => toast(m, "info")),
      error: guard((m: string) => toast(m, "error")),
      warning: guard((m: string) => toast(m, "warning")),
      success: guard((m: string) => toast(m, "success")),
    };
  }

  /** The root's refresh: the record list's current page, or no rows while the list is not drawn. */
  async function refresh(): Promise<InboundRecord[]> {
    const source = records;
    if (!source) {
      console.warn("DeviceList ref 未初始化");
      return [];
    }
    const s = scope();
    const rows = await source();
    if (s.alive()) lastRows = rows;
    return rows;
  }

  const flow = createDeviceFlow({
    store,
    scope,
    refresh,
    lastRows: () => lastRows,
    enterMain(s: Scope) {
      if (!s.alive()) return;
      storePage("main");
      store.set({ page: "main" });
    },
  });

  function armLapse() {
    clearTimeout(lapseTimer);
    const auth = peekAuth();
    if (!auth) return;
    const ms = Math.min(Math.max((auth.login_time + auth.expire_time - nowSeconds()) * 1000, 0), MAX_TIMER_MS);
    lapseTimer = setTimeout(() => {
      if (store.get().page === "login") return;
      if (loadAuth()) armLapse();
      else lapse();
    }, ms);
  }

  /** Ends the session: logout's steps in order, without its toast. */
  function end() {
    generation++;
    clearTimeout(lapseTimer);
    flow.stopWatch();
    flow.dropWork();
    clearAuth();
    // Every key goes, so a ticked "不再提示" is forgotten too.
    ALL_KEYS.forEach(removeKey);
    lastRows = [];
    store.set({
      page: "login",
      devices: [],
      selectedDeviceIds: [],
      selectedRecord: null,
      deviceDialogOpen: false,
      amsOpen: false,
    });
  }

  function logout() {
    end();
    toast("已退出登录", "info");
    void inOrder(dropProgramLogin);
  }

  /** A login that lapsed, or that the program can no longer use, leads back to the login page as a logout does. */
  function lapse() {
    logout();
  }

  /** After a successful login on the login page (its record saved): the program takes the token, then a new session starts. */
  async function loggedIn(nickName: string, token: string) {
    await inOrder(() => useProgramLogin(token));
    generation++;
    const s = scope();
    store.set({ userName: nickName });
    s.info("登录成功");
    armLapse();
    const next: PageValue = (await hasRecentRecords()) ? "main" : "landing";
    if (!s.alive()) return;
    storePage(next);
    store.set({ page: next });
  }

  /** The start-up step, once after the first drawing; yields what stops the session's work at unmount. */
  function startUp(): () => void {
    const stopWatching = commands.watchSavedLogin(() => {
      const s = scope();
      return (failure) => {
        const cause = savedLoginFailure(failure);
        if (cause === "no") return;
        // A JSON error is the saved login's only when the program can no longer read it back.
        const confirmed = cause === "yes" ? Promise.resolve(true) : commands.getAuthStatus().then((a) => a === null, () => false);
        void confirmed.then((unusable) => {
          if (unusable && s.alive() && store.get().page !== "login") lapse();
        });
      };
    });
    const s = scope();
    void (async () => {
      try {
        const auth = loadAuth();
        if (auth) {
          store.set({ userName: auth.nick_name });
          armLapse();
          await flow.windowsCheck(s);
          await flow.startupDetection(s);
        } else {
          store.set({ page: "login" });
          removeKey(DEVICES_KEY);
        }
      } catch (e) {
        console.error("初始化失败:", e);
      }
    })();
    return () => {
      generation++;
      clearTimeout(lapseTimer);
      flow.stopWatch();
      flow.dropWork();
      stopWatching();
    };
  }

  return {
    store,
    scope,
    /** The login form's refusals and failures, outside any session's work. */
    showError: (m: string) => toast(m, "error"),
    /** The root's toast list shows what the session reports. */
    showToastsWith(show: (message: string, kind: ToastKind) => void) {
      showToast = show;
      return () => {
        if (showToast === show) showToast = null;
      };
    },
    /** The record list offers its refresh while it is drawn. */
    provideRecords(source: RecordSource) {
      records = source;
      return () => {
        if (records === source) records = null;
      };
    },
    refresh,
    /** Records an intake or delete is under way for; kept across logins, as the calls are out. */
    inFlight: createInFlight(),
    flow,
    startUp,
    loggedIn,
    logout,
    lapse,
  };
}

export type Session = ReturnType<typeof createSession>;

export const SessionContext = createContext<Session | null>(null);

export function useSession(): Session {
  const session = useContext(SessionContext);
  if (!session) throw new Error("页面状态不可用");
  return session;
}

/** One value of the page's shared state. */
export function usePageState<T>(select: (state: PageState) => T): T {
  return useStoreValue(useSession().store, select);
}

/** The same, for the root that holds the session. */
export function useStoreValueOf<T>(session: Session, select: (state: PageState) => T): T {
  return useStoreValue(session.store, select);
}
