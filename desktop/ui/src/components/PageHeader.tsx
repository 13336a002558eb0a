import { useEffect, useRef, useState } from "react";
import { icons, images } from "../settings";
import { SafeImage } from "./SafeImage";

interface Props {
  /** Absent on the login page: the header then shows the login button. */
  userName?: string;
  onServiceClick(): void;
  onLogoutClick?(): void;
}

/** The bar on top of every page: logo, title and version; customer service and login or user menu. */
export function PageHeader({ userName, onServiceClick, onLogoutClick }: Props) {
  const [menuOpen, setMenuOpen] = useState(false);
  const menuArea = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (e: MouseEvent) => {
      if (menuArea.current && !menuArea.current.contains(e.target as Node)) setMenuOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [menuOpen]);

  return (
    <header className="page-header">
      <div className="page-header-left">
        <SafeImage className="page-header-logo" src={images.logo} alt="Logo" />
        <span className="page-header-title">Korvane二手数码</span>
        <span className="page-header-version">版本1.0</span>
      </div>
      <div className="page-header-right">
        <SafeImage className="page-header-service" src={images.customerService} alt="客服" onClick={onServiceClick} />
        {userName === undefined ? (
          <div className="page-header-login">
            <span className="page-header-login-text">登陆</span>
            <SafeImage className="page-header-avatar" src={images.avatar} alt="用户" />
          </div>
        ) : (
          <div className="user-menu-area" ref={menuArea}>
            <div className="page-header-login user-menu-pill" onClick={() => setMenuOpen((o) => !o)}>
              <span className="page-header-login-text">{userName}</span>
              <SafeImage className="page-header-avatar" src={images.avatar} alt="用户" />
              <img className={menuOpen ? "user-menu-arrow open" : "user-menu-arrow"} src={icons.chevronDown} alt="展开" />
            </div>
            {menuOpen && (
              <div className="user-menu" role="menu">
                <div
                  className="user-menu-item"
                  role="menuitem"
                  onClick={() => {
                    setMenuOpen(false);
                    onLogoutClick?.();
                  }}
                >
                  🚪退出登录
                </div>
              </div>
            )}
          </div>
        )}
      </div>
    </header>
  );
}
