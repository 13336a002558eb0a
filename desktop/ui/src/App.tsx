import { useCallback, useEffect, useState } from "react";
import { invoke } from "./ipc";
import { clearAuth, loadAuth } from "./state/authStore";
import { initialDevices, initialPage } from "./state/pageState";
import { ALL_KEYS, DEVICES_KEY, PAGE_KEY, type PageValue } from "./state/storage";
import { useToasts } from "./state/toasts";
import { threeDayWindow } from "./pages/threeDayWindow";
import { ToastContainer } from "./components/ToastContainer";
import { ConfirmDialog } from "./components/ConfirmDialog";
import { CustomerServiceDialog } from "./components/CustomerServiceDialog";
import { LoginPage } from "./pages/LoginPage";
import { LandingPage } from "./pages/LandingPage";
import { MainPage } from "./pages/MainPage";

interface RecordsReply {
  code: number;
  data?: { list?: unknown[] } | null;
}

/** Whether the account has readings of the last three days. */
async function hasRecentRecords(): Promise<boolean> {
  const { bt, et } = threeDayWindow();
  try {
    const reply = await invoke<RecordsReply>("query_inbound_record", {
      request: { keyword: "", bt, et, page: 1, page_size: 100 },
    });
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

/** The page root: holds the shared state and chooses the page. */
export function App() {
  const [page, setPage] = useState<PageValue>(initialPage);
  const [userName, setUserName] = useState("用户");
  const [, setDevices] = useState<unknown[]>(initialDevices);
  const [serviceOpen, setServiceOpen] = useState(false);
  const [logoutOpen, setLogoutOpen] = useState(false);
  const toast = useToasts();

  // Start-up step, once after the first drawing.
  useEffect(() => {
    try {
      const auth = loadAuth();
      if (auth) {
        setUserName(auth.nick_name);
      } else {
        setPage("login");
        removeKey(DEVICES_KEY);
      }
    } catch (e) {
      console.error("初始化失败:", e);
    }
  }, []);

  const onLoggedIn = useCallback(
    async (nickName: string) => {
      setUserName(nickName);
      toast.info("登录成功");
      const next: PageValue = (await hasRecentRecords()) ? "main" : "landing";
      try {
        localStorage.setItem(PAGE_KEY, next);
      } catch (e) {
        console.error("保存页面状态失败:", e);
      }
      setPage(next);
    },
    [toast.info],
  );

  const logout = () => {
    clearAuth();
    // Every key goes, so a ticked "不再提示" is forgotten too.
    ALL_KEYS.forEach(removeKey);
    setPage("login");
    setDevices([]);
    toast.info("已退出登录");
  };

  const openService = () => setServiceOpen(true);
  const openLogout = () => setLogoutOpen(true);
  // The landing and main pages need a valid login record at every drawing.
  const auth = page === "login" ? null : loadAuth();

  return (
    <div className="app-root">
      <ToastContainer toasts={toast.toasts} onClose={toast.close} />
      {page === "login" && <LoginPage showError={toast.error} onServiceClick={openService} onLoggedIn={onLoggedIn} />}
      {page === "landing" && auth && (
        <LandingPage userName={userName} onServiceClick={openService} onLogoutClick={openLogout} />
      )}
      {page === "main" && auth && <MainPage userName={userName} onServiceClick={openService} onLogoutClick={openLogout} />}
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
