import { Fragment, useState } from "react";
import { SafeImage } from "../../../components/SafeImage";
import { icons, images } from "../../../settings";
import { readShopInfo } from "./shopInfo";

const TIPS = ["• 当前仅可读取苹果手机", "• 已入库的串码无需重新读取", "• 如遇系统未维护的设备，请联系客服"];

const STEPS = [
  "微信扫码进入小程序",
  "进入工作台",
  <>
    点击<span className="help-app-name">Korvane入库助手</span>
  </>,
  "选择数据进行入库",
];

/** The right pane: tips, the shop's name and QR code from the login record, and the manual path. */
export function HelpPane() {
  const [shop] = useState(readShopInfo);
  return (
    <div className="help-pane">
      <div className="help-card">
        <section className="help-section">
          <div className="help-header">
            <img className="help-question" src={icons.question} alt="" />
            <h3>温馨提示</h3>
          </div>
          <ul className="help-tips">
            {TIPS.map((t) => (
              <li key={t}>{t}</li>
            ))}
          </ul>
          <SafeImage className="help-service-qr" src={images.serviceQr} alt="客服二维码" />
          <p className="help-caption">扫码咨询</p>
        </section>
        <section className="help-section">
          <div className="help-header">
            <SafeImage className="help-house" src={images.house} alt="" />
            <h3>{shop.shopName ?? "店铺名称"}</h3>
          </div>
          {shop.shopQr ? (
            <SafeImage className="help-shop-qr" src={shop.shopQr} alt="店铺二维码" />
          ) : (
            <div className="help-qr-placeholder">二维码</div>
          )}
          <p className="help-caption">扫码查看入库列表</p>
        </section>
        <section className="help-section">
          <h3 className="help-path-title">——— 手动操作路径 ———</h3>
          <div className="help-steps">
            {STEPS.map((step, i) => (
              <Fragment key={i}>
                {i > 0 && <img className="help-arrow" src={icons.arrows} alt="" />}
                <div className="help-step">{step}</div>
              </Fragment>
            ))}
          </div>
        </section>
      </div>
    </div>
  );
}
