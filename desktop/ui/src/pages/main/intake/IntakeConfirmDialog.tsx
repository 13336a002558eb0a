import { FamilyButton, FamilyDescription, FamilyDialog, FamilyFooter, FamilyIconRow, FamilyTitle } from "../../../components/DialogFamily";

/** Asked before any intake, single or batch; its overlay closes it like "取消". */
export function IntakeConfirmDialog({ onCancel, onConfirm }: { onCancel(): void; onConfirm(): void }) {
  return (
    <FamilyDialog onClose={onCancel} className="intake-confirm-box" label="确认入库吗?" ownsKeyboard>
      <FamilyIconRow>
        <div className="intake-confirm-icon">!</div>
      </FamilyIconRow>
      <FamilyTitle>确认入库吗?</FamilyTitle>
      <FamilyDescription>
        点击确认后，数据将会显示在'Korvane二手数码'小程序--Korvane入库助手列表中，可前往入库/上架至店铺
      </FamilyDescription>
      <CancelAndConfirm cancel="取消" onCancel={onCancel} onConfirm={onConfirm} className="intake-confirm-footer" />
    </FamilyDialog>
  );
}

interface ButtonsProps {
  cancel: string;
  onCancel(): void;
  onConfirm(): void;
  /** What is under way for the dialog's records: "确认" is disabled and says so until it has answered. */
  busy?: string | null;
  className: string;
}

/** The intake dialogs' footer: a white button that leaves, then the green "确认". */
export function CancelAndConfirm({ cancel, onCancel, onConfirm, busy, className }: ButtonsProps) {
  return (
    <FamilyFooter className={className}>
      <button type="button" className="white-button" onClick={onCancel}>
        {cancel}
      </button>
      <FamilyButton onClick={onConfirm} disabled={!!busy}>
        {busy ?? "确认"}
      </FamilyButton>
    </FamilyFooter>
  );
}
