import { useEffect, useState } from "react";
import { createSession, SessionContext, useStoreValueOf } from "./state/session";
import { useToasts } from "./state/toasts";
import { ToastContainer } from "./components/ToastContainer";
import { ConfirmDialog } from "./components/ConfirmDialog";
import { CustomerServiceDialog } from "./components/CustomerServiceDialog";
import { LoginPage } from "./pages/LoginPage";
import { LandingPage } from "./pages/LandingPage";
import { MainPage } from "./pages/MainPage";
import { DeviceConnectedDialog } from "./device/DeviceConnectedDialog";
import { AmsDialog } from "./device/AmsDialog";
import { useDeviceWatchNotice } from "./device/watchNotice";

/** The page root: holds the session with the shared state, and chooses the page. */
export function App() {
  const [session] = useState(createSession);
  const page = useStoreValueOf(session, (s) => s.page);
  const userName = useStoreValueOf(session, (s) => s.userName);
  const deviceDialogOpen = useStoreValueOf(session, (s) => s.deviceDialogOpen);
  const amsOpen = useStoreValueOf(session, (s) => s.amsOpen);
  const [serviceOpen, setServiceOpen] = useState(false);
  const [logoutOpen, setLogoutOpen] = useState(false);
  const toast = useToasts();

  // The session's toasts go to this root's list.
  const { show } = toast;
  useEffect(() => session.showToastsWith(show), [session, show]);
  useDeviceWatchNotice(show);
  // Start-up step once after the first drawing; leaving ends the session's work.
  useEffect(() => session.startUp(), [session]);
  // The watch follows the page value: at the first drawing and at every change.
  useEffect(() => session.flow.syncWatch(page), [session, page]);

  const openService = () => setServiceOpen(true);
  const openLogout = () => setLogoutOpen(true);

  return (
    <SessionContext.Provider value={session}>
      <div className="app-root">
        <ToastContainer toasts={toast.toasts} onClose={toast.close} />
        {deviceDialogOpen && <DeviceConnectedDialog onClose={() => session.store.set({ deviceDialogOpen: false })} />}
        {amsOpen && <AmsDialog />}
        {page === "login" && <LoginPage onServiceClick={openService} />}
        {page === "landing" && (
          <LandingPage userName={userName} onServiceClick={openService} onLogoutClick={openLogout} />
        )}
        {page === "main" && <MainPage userName={userName} onServiceClick={openService} onLogoutClick={openLogout} />}
        {serviceOpen && <CustomerServiceDialog onClose={() => setServiceOpen(false)} />}
        {logoutOpen && (
          <ConfirmDialog
            title="退出登录"
            message="确定要退出登录吗？"
            onCancel={() => setLogoutOpen(false)}
            onConfirm={() => {
              setLogoutOpen(false);
              session.logout();
            }}
          />
        )}
      </div>
    </SessionContext.Provider>
  );
}
