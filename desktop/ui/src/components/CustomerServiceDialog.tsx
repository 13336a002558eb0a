import { images } from "../settings";
import { SafeImage } from "./SafeImage";

/** The customer-service QR code; clicking the overlay closes it, clicks inside do not. */
export function CustomerServiceDialog({ onClose }: { onClose(): void }) {
  return (
    <div className="service-overlay" data-testid="service-overlay" onClick={onClose}>
      <div className="service-box" role="dialog" onClick={(e) => e.stopPropagation()}>
        <button type="button" className="service-close" aria-label="关闭" onClick={onClose} />
        <h3 className="service-title">联系客服</h3>
        <div className="service-qr">
          <SafeImage src={images.serviceQr} alt="客服二维码" />
        </div>
        <p className="service-scan">扫码添加客服微信</p>
        <p className="service-hint">如有问题，欢迎随时联系我们</p>
      </div>
    </div>
  );
}
