import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import * as commands from "./api/commands";
import { clearAuth, loadAuth, nowSeconds } from "./state/authStore";
import { initialPage } from "./state/pageState";
import { ALL_KEYS, DEVICES_KEY, PAGE_KEY, type PageValue } from "./state/storage";
import { useToasts } from "./state/toasts";
import { useMainState } from "./state/mainState";
import { threeDayWindow } from "./pages/threeDayWindow";
import { ToastContainer } from "./components/ToastContainer";
import { ConfirmDialog } from "./components/ConfirmDialog";
import { CustomerServiceDialog } from "./components/CustomerServiceDialog";
import { LoginPage } from "./pages/LoginPage";
import { LandingPage } from "./pages/LandingPage";
import { MainPage } from "./pages/MainPage";
import { createDeviceFlow, type AmsState, type FlowDeps } from "./device/deviceFlow";
import { DeviceConnectedDialog } from "./device/DeviceConnectedDialog";
import { AmsDialog } from "./device/AmsDialog";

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

function removeKey(key: string) {
  try {
    localStorage.removeItem(key);
  } catch {
    // Storage unavailable: nothing to remove.
  }
}

/** Leaves no working secret behind: the program's saved login and the probe tool's token go too. */
async function dropProgramLogin() {
  const steps: [string, () => Promise<unknown>][] = [
    ["删除登录信息失败:", commands.logout],
    ["清除 probex token 失败:", () => commands.setProbexToken("")],
    ["重置守护进程客户端失败:", commands.resetDaemonClient],
  ];
  for (const [message, step] of steps) {
    try {
      await step();
    } catch (e) {
      console.warn(message, e);
    }
  }
}

// setTimeout takes at most 2^31-1 ms; a longer login is looked at again after that.
const MAX_TIMER_MS = 2 ** 31 - 1;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function storePage(page: PageValue) {
  try {
    localStorage.setItem(PAGE_KEY, page);
  } catch (e) {
    console.error("保存页面状态失败:", e);
  }
}

/** The page root: holds the shared state and chooses the page. */
export function App() {
  const [page, setPage] = useState<PageValue>(initialPage);
  // A restored page shows the stored name from its first drawing (the pre-rendered landing screen has it).
  const [userName, setUserName] = useState(() => loadAuth()?.nick_name ?? "用户");
  const [serviceOpen, setServiceOpen] = useState(false);
  const [logoutOpen, setLogoutOpen] = useState(false);
  const [, redraw] = useState(0);
  const [ams, setAms] = useState<AmsState>({ architecture: "", installed: false, serviceRunning: false });
  const toast = useToasts();
  const main = useMainState();

  // The device flow reads the state current when its handlers resume, through these refs.
  const pageRef = useRef(page);
  const goTo = useCallback((next: PageValue) => {
    pageRef.current = next;
    setPage(next);
  }, []);
  const flowDeps = useRef<FlowDeps>(null!);
  flowDeps.current = {
    page: () => pageRef.current,
    enterMain: () => {
      goTo("main");
      storePage("main");
    },
    devices: () => main.devicesRef.current,
    setDevices: main.setDevices,
    processed: main.processed.current,
    setSelectedRecord: main.setSelectedRecord,
    refresh: main.refresh,
    lastRows: () => main.lastRows.current,
    openDeviceDialog: () => main.setDeviceDialogOpen(true),
    openAms: (state) => {
      setAms(state);
      main.setAmsDialogOpen(true);
    },
    info: toast.info,
    error: toast.error,
    warning: toast.warning,
    userAgent: () => navigator.userAgent,
    sleep,
  };
  const flow = useMemo(() => createDeviceFlow(() => flowDeps.current), []);

  // The watch follows the page value: at the first drawing and at every change.
  useEffect(() => flow.syncWatch(page), [flow, page]);

  // Start-up step, once after the first drawing.
  useEffect(() => {
    void (async () => {
      try {
        const auth = loadAuth();
        if (auth) {
          setUserName(auth.nick_name);
          await flow.windowsCheck();
          await flow.startupDetection();
        } else {
          goTo("login");
          removeKey(DEVICES_KEY);
        }
      } catch (e) {
        console.error("初始化失败:", e);
      }
    })();
  }, [flow, goTo]);

  const onLoggedIn = useCallback(
    async (nickName: string) => {
      setUserName(nickName);
      toast.info("登录成功");
      const next: PageValue = (await hasRecentRecords()) ? "main" : "landing";
      storePage(next);
      goTo(next);
    },
    [goTo, toast.info],
  );

  const { reset: resetMain } = main;
  const logout = useCallback(() => {
    flow.stopWatch();
    clearAuth();
    // Every key goes, so a ticked "不再提示" is forgotten too.
    ALL_KEYS.forEach(removeKey);
    goTo("login");
    resetMain();
    toast.info("已退出登录");
    void dropProgramLogin();
  }, [flow, goTo, resetMain, toast.info]);

  const openService = () => setServiceOpen(true);
  const openLogout = () => setLogoutOpen(true);
  // The landing and main pages need a valid login record at every drawing.
  const auth = page === "login" ? null : loadAuth();
  const lapsed = page !== "login" && auth === null;

  // A login that lapses while its page is drawn leads back to the login page, as a logout does.
  useEffect(() => {
    if (lapsed) logout();
  }, [lapsed, logout]);
  const expiresAt = auth ? auth.login_time + auth.expire_time : null;
  useEffect(() => {
    if (expiresAt === null) return;
    const ms = Math.min(Math.max((expiresAt - nowSeconds()) * 1000, 0), MAX_TIMER_MS);
    const timer = setTimeout(() => redraw((n) => n + 1), ms);
    return () => clearTimeout(timer);
  }, [expiresAt]);

  return (
    <div className="app-root">
      <ToastContainer toasts={toast.toasts} onClose={toast.close} />
      {main.deviceDialogOpen && <DeviceConnectedDialog onClose={() => main.setDeviceDialogOpen(false)} />}
      {main.amsDialogOpen && (
        <AmsDialog
          state={ams}
          setState={setAms}
          onClose={() => main.setAmsDialogOpen(false)}
          info={toast.info}
          error={toast.error}
          warning={toast.warning}
          success={toast.success}
        />
      )}
      {page === "login" && <LoginPage showError={toast.error} onServiceClick={openService} onLoggedIn={onLoggedIn} />}
      {page === "landing" && auth && (
        <LandingPage userName={userName} onServiceClick={openService} onLogoutClick={openLogout} />
      )}
      {page === "main" && auth && (
        <MainPage
          userName={userName}
          onServiceClick={openService}
          onLogoutClick={openLogout}
          recordListRef={main.recordList}
          selectedDeviceIds={main.selectedDeviceIds}
          setSelectedDeviceIds={main.setSelectedDeviceIds}
          selectedRecord={main.selectedRecord}
          setSelectedRecord={main.setSelectedRecord}
          clearSelectedRecord={main.clearSelectedRecord}
          showInfo={toast.info}
          showError={toast.error}
          onProcessedUdidsRemove={main.onProcessedUdidsRemove}
          refresh={main.refresh}
        />
      )}
      {serviceOpen && <CustomerServiceDialog onClose={() => setServiceOpen(false)} />}
      {logoutOpen && (
        <ConfirmDialog
          title="退出登录"
          message="确定要退出登录吗？"
          onCancel={() => setLogoutOpen(false)}
          onConfirm={() => {
            setLogoutOpen(false);
            clearAuth();
            logout();
          }}
        />
      )}
    </div>
  );
}
