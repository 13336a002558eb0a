import { useState } from "react";
import * as commands from "../api/commands";
import { failureText } from "../state/pageState";
import { usePageState, useSession, type AmsState } from "../state/session";
import { FamilyDescription, FamilyDialog, FamilyFooter, FamilyIconRow, FamilyTitle } from "../components/DialogFamily";
import { amsFromSupport } from "./deviceFlow";

const NAME = "Apple Mobile Device Support";

/** Explains how to install or start Apple Mobile Device Support (Windows hosts only). */
export function AmsDialog() {
  const session = useSession();
  const state = usePageState((s) => s.ams);
  const [installing, setInstalling] = useState(false);
  const [starting, setStarting] = useState(false);

  /** This dialog's session, silent once the dialog has closed (it does not open again). */
  const dialogScope = () => {
    const s = session.scope();
    const live = () => s.alive() && session.store.get().amsOpen;
    const say = (f: (m: string) => void) => (m: string) => live() && f(m);
    return { live, info: say(s.info), error: say(s.error), warning: say(s.warning), success: say(s.success) };
  };
  const setState = (next: AmsState) => session.store.set({ ams: next });
  const onClose = () => session.store.set({ amsOpen: false });
  const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
  const form = !state.installed ? "missing" : !state.serviceRunning ? "stopped" : "running";
  const x64 = state.architecture === "x64";

  const install = async () => {
    const s = dialogScope();
    setInstalling(true);
    try {
      s.info(await commands.downloadAndInstallAms());
    } catch (e) {
      s.error("安装失败: " + failureText(e));
    } finally {
      setInstalling(false);
    }
  };

  // One start at a time: the button is disabled until the start and its check have answered.
  const startService = async () => {
    if (starting) return;
    const s = dialogScope();
    setStarting(true);
    try {
      try {
        s.info(await commands.startAppleMobileDeviceService());
      } catch (e) {
        s.error("启动服务失败: " + failureText(e));
        return;
      }
      await wait(2000);
      if (!s.live()) return;
      try {
        const next = amsFromSupport(state.architecture, await commands.checkAppleMobileDeviceSupport());
        if (!s.live()) return;
        setState(next);
        if (next.serviceRunning) s.success("AMS服务启动成功！");
      } catch {
        // A failed check shows nothing.
      }
    } finally {
      setStarting(false);
    }
  };

  const recheck = async () => {
    const s = dialogScope();
    let next: AmsState;
    try {
      next = amsFromSupport(state.architecture, await commands.checkAppleMobileDeviceSupport());
    } catch {
      return;
    }
    if (!s.live()) return;
    setState(next);
    if (next.installed && next.serviceRunning) {
      s.success("AMS已安装并运行正常！");
      onClose();
    } else if (next.installed) {
      s.warning("AMS已安装但服务未启动，请启动服务");
    } else {
      s.warning("未检测到AMS，请重新安装");
    }
  };

  return (
    <FamilyDialog onClose={onClose} className="ams-box" label="Apple Mobile Device Support">
      <FamilyIconRow className={`ams-icon-row ams-${form}`}>
        <span className="ams-icon">{form === "running" ? "✓" : "⚠"}</span>
      </FamilyIconRow>
      <FamilyTitle>
        {form === "missing" ? `需要安装 ${NAME}` : form === "stopped" ? `${NAME} 未启动` : `${NAME} 已安装`}
      </FamilyTitle>
      <FamilyDescription className="ams-description">
        <p className="ams-lead">
          {form === "missing" && (
            <>
              检测到您的系统未安装 <strong>{NAME}</strong> 服务，这是连接 iOS 设备的必要组件。
            </>
          )}
          {form === "stopped" && (
            <>
              检测到 <strong>{NAME}</strong> 服务已安装但未启动，这是连接 iOS 设备的必要组件。
            </>
          )}
          {form === "running" && (
            <>
              <strong>{NAME}</strong> 已安装并正常运行，可以正常使用。
            </>
          )}
        </p>
        {form === "missing" && (
          <>
            <div className="ams-system">
              <div>
                <strong>系统信息：</strong>
              </div>
              <div>系统架构：{x64 ? "64 位 (x64)" : "32 位 (x86)"}</div>
              <div className="ams-file">需要下载的文件：AppleMobileDeviceSupport{x64 ? "64" : ""}.msi</div>
            </div>
            <p className="ams-steps-title">
              <strong>安装步骤：</strong>
            </p>
            <ul className="ams-steps">
              <li>点击下方"下载并安装"按钮</li>
              <li>在弹出的安装向导中按照提示完成安装</li>
              <li>安装完成后，点击"重新检测"按钮</li>
            </ul>
          </>
        )}
        {form === "stopped" && (
          <>
            <p className="ams-steps-title">
              <strong>启动服务步骤：</strong>
            </p>
            <ul className="ams-steps">
              <li>打开"服务"管理器 (services.msc)</li>
              <li>找到"Apple Mobile Device Service"服务</li>
              <li>右键点击选择"启动"</li>
              <li>启动完成后，点击"重新检测"按钮</li>
            </ul>
          </>
        )}
        <p className="ams-tip">
          💡 提示：{form === "missing" ? "安装过程中可能需要管理员权限" : "启动服务后才能正常连接 iOS 设备"}
        </p>
      </FamilyDescription>
      <FamilyFooter className="ams-footer">
        {form === "missing" && (
          <button type="button" className="family-button ams-main" disabled={installing} onClick={install}>
            {installing ? "正在下载..." : "下载并安装"}
          </button>
        )}
        {form === "stopped" && (
          <button type="button" className="family-button ams-main" disabled={starting} onClick={startService}>
            启动服务
          </button>
        )}
        <button type="button" className="family-button ams-recheck" onClick={recheck}>
          重新检测
        </button>
        <button type="button" className="family-button ams-close" onClick={onClose}>
          关闭
        </button>
        <button type="button" className="family-button ams-skip" onClick={onClose}>
          跳过检测
        </button>
      </FamilyFooter>
    </FamilyDialog>
  );
}
