import { useState } from "react";
import { images } from "../settings";
import { DONT_SHOW_DEVICE_MODAL_KEY } from "../state/storage";
import { SafeImage } from "../components/SafeImage";
import {
  FamilyButton,
  FamilyDescription,
  FamilyDialog,
  FamilyFooter,
  FamilyIconRow,
  FamilyTitle,
} from "../components/DialogFamily";

const PICTURES = [
  { src: images.brokenCable, alt: "破损数据线", caption: "破损或劣质的数据线" },
  { src: images.extensionLead, alt: "延长线", caption: "延长线或连接线" },
  { src: images.loosePort, alt: "不稳定接口", caption: "不稳定的USB接口" },
];

function storedDontShow(): boolean {
  try {
    return localStorage.getItem(DONT_SHOW_DEVICE_MODAL_KEY) === "true";
  } catch {
    return false;
  }
}

/** Shown on the first reading that leaves the landing page: the phone is connected, and cable advice. */
export function DeviceConnectedDialog({ onClose }: { onClose(): void }) {
  const [dontShow, setDontShow] = useState(storedDontShow);
  const toggle = (checked: boolean) => {
    setDontShow(checked);
    try {
      localStorage.setItem(DONT_SHOW_DEVICE_MODAL_KEY, checked ? "true" : "false");
    } catch (e) {
      console.error("保存提示设置失败:", e);
    }
  };
  return (
    <FamilyDialog onClose={onClose} label="设备已连接!">
      <FamilyIconRow />
      <FamilyTitle>设备已连接!</FamilyTitle>
      <FamilyDescription>如果在操作过程中频繁出现失败或者设备断开连接，请检查您的设备连接是否存在以下情况</FamilyDescription>
      <div className="connected-pictures">
        {PICTURES.map((p) => (
          <div className="connected-picture" key={p.alt}>
            <div className="connected-frame">
              <SafeImage src={p.src} alt={p.alt} />
            </div>
            <span className="connected-caption">{p.caption}</span>
          </div>
        ))}
      </div>
      <FamilyFooter>
        <label className="connected-dont-show">
          <input type="checkbox" checked={dontShow} onChange={(e) => toggle(e.target.checked)} />
          不再提示
        </label>
        <FamilyButton onClick={onClose}>我知道了</FamilyButton>
      </FamilyFooter>
    </FamilyDialog>
  );
}
