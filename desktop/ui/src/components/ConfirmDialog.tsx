import { useKeyboardOwner } from "./keyboardOwner";

interface Props {
  title: string;
  message: string;
  onCancel(): void;
  onConfirm(): void;
  /** The confirming button's text. */
  confirmLabel?: string;
}

/** A confirmation box; clicking its overlay does nothing, Escape cancels. */
export function ConfirmDialog({ title, message, onCancel, onConfirm, confirmLabel = "确定" }: Props) {
  const keyboard = useKeyboardOwner<HTMLDivElement>(onCancel);
  return (
    <div className="confirm-overlay" data-testid="confirm-overlay">
      <div className="confirm-box" role="dialog" aria-label={title} {...keyboard}>
        <h3 className="confirm-title">{title}</h3>
        <p className="confirm-text">{message}</p>
        <div className="confirm-buttons">
          <button type="button" className="confirm-cancel" onClick={onCancel}>
            取消
          </button>
          <button type="button" className="confirm-ok" onClick={onConfirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
