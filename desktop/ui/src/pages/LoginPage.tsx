import { useEffect, useRef, useState } from "react";
import * as commands from "../api/commands";
import type { VerifyData } from "../api/types";
import { nowSeconds, saveAuth } from "../state/authStore";
import { shownFailureText } from "../state/pageState";
import { useSession } from "../state/session";
import { icons, images } from "../settings";
import { PageHeader } from "../components/PageHeader";
import { SafeImage } from "../components/SafeImage";
import { StepsCard } from "../components/StepsCard";

const PHONE_RULE = /^1[3-9]\d{9}$/;

/** Digits only, then cut: a pasted "138 0013 8000" keeps all eleven digits. */
export function digitsOnly(text: string, max: number): string {
  return text.replace(/\D/g, "").slice(0, max);
}

interface Props {
  onServiceClick(): void;
}

function phoneError(phone: string): string | null {
  if (phone === "") return "请输入手机号";
  if (!PHONE_RULE.test(phone)) return "请输入正确的11位手机号";
  return null;
}

export function LoginPage({ onServiceClick }: Props) {
  const session = useSession();
  const { showError } = session;
  const [phone, setPhone] = useState("");
  const [code, setCode] = useState("");
  const [sending, setSending] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  // A press while an attempt runs is ignored: a double click logs in once.
  const loggingIn = useRef(false);

  // The countdown runs out on its own; only the timer goes with the page.
  useEffect(() => () => {
    if (timer.current) clearInterval(timer.current);
  }, []);

  const startCountdown = () => {
    if (timer.current) clearInterval(timer.current);
    setCountdown(60);
    let left = 60;
    timer.current = setInterval(() => {
      if (left <= 1) {
        left = 0;
        clearInterval(timer.current!);
        timer.current = null;
      } else {
        left -= 1;
      }
      setCountdown(left);
    }, 1000);
  };

  const getCode = async () => {
    const refusal = phoneError(phone);
    if (refusal) {
      showError(refusal);
      return;
    }
    setSending(true);
    try {
      const reply = await commands.sendSmsCode(phone);
      if (reply.code !== 0) showError(reply.msg);
      else startCountdown();
    } catch (e) {
      showError(shownFailureText(e));
    } finally {
      setSending(false);
    }
  };

  const login = async () => {
    if (loggingIn.current) return;
    loggingIn.current = true;
    try {
      await attemptLogin();
    } finally {
      loggingIn.current = false;
    }
  };

  const attemptLogin = async () => {
    const refusal = phoneError(phone);
    if (refusal) {
      showError(refusal);
      return;
    }
    if (code.length !== 4) {
      showError("请输入4位验证码");
      return;
    }
    let data: VerifyData;
    try {
      const reply = await commands.verifyLogin(phone, code);
      if (reply.code !== 0) throw new Error(reply.msg);
      data = reply.data ?? {};
      if (!data.token || !data.nick_name || !data.expire_time) throw new Error("登录数据格式错误");
    } catch (e) {
      showError(shownFailureText(e));
      return;
    }
    saveAuth({
      nick_name: data.nick_name,
      expire_time: data.expire_time,
      login_time: nowSeconds(),
      ...(data.shop_qr !== undefined && { shop_qr: data.shop_qr }),
      ...(data.shop_name !== undefined && { shop_name: data.shop_name }),
    });
    await session.loggedIn(data.nick_name, data.token);
  };

  const codeLabel = sending ? "发送中..." : countdown > 0 ? `${countdown}s` : "获取验证码";

  return (
    <div className="login-page">
      <PageHeader onServiceClick={onServiceClick} />
      <div className="login-main">
        <div className="login-row">
          <div className="login-left">
            <SafeImage className="login-illustration" src={images.connection} alt="设备连接示意图" collapseOnError />
            <StepsCard className="login-steps" />
          </div>
          <div className="login-right">
            <div className="login-card">
              <h2 className="login-title">欢迎使用Korvane入库助手</h2>
              <p className="login-subtitle">请使用Korvane二手数码小程序账号登录</p>
              <div className="login-form">
                <div className="login-phone-row">
                  <span className="login-phone-prefix">+86</span>
                  <input
                    className="login-phone-input"
                    type="tel"
                    placeholder="请输入11位手机号"
                    value={phone}
                    onChange={(e) => setPhone(digitsOnly(e.target.value, 11))}
                  />
                </div>
                <div className="login-code-row">
                  <div className="login-code-field">
                    <img className="login-code-icon" src={icons.smartphone} alt="验证码图标" />
                    <input
                      className="login-code-input"
                      type="text"
                      placeholder="请输入短信验证码"
                      value={code}
                      onChange={(e) => setCode(digitsOnly(e.target.value, 4))}
                    />
                  </div>
                  <button type="button" className="login-code-button" disabled={sending || countdown > 0} onClick={getCode}>
                    {codeLabel}
                  </button>
                </div>
                <button type="button" className="login-button" onClick={login}>
                  登陆
                </button>
                <div className="login-contact">
                  还没有账号?{" "}
                  <a className="login-contact-link" onClick={onServiceClick}>
                    联系客服
                  </a>
                </div>
              </div>
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
