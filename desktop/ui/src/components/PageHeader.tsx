import { images } from "../settings";

/** The bar on top of every page: logo, title and version; customer service and login. */
export function PageHeader() {
  return (
    <header className="page-header">
      <div className="page-header-left">
        <img className="page-header-logo" src={images.logo} alt="Logo" />
        <span className="page-header-title">Korvane二手数码</span>
        <span className="page-header-version">版本1.0</span>
      </div>
      <div className="page-header-right">
        <img className="page-header-service" src={images.customerService} alt="客服" />
        <div className="page-header-login">
          <span className="page-header-login-text">登陆</span>
          <img className="page-header-avatar" src={images.avatar} alt="用户" />
        </div>
      </div>
    </header>
  );
}
