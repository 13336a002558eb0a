import type { ReactNode } from "react";
import { useKeyboardOwner } from "./keyboardOwner";

interface DialogProps {
  /** Called by a click on the overlay; clicks inside the box do not reach it. */
  onClose(): void;
  children: ReactNode;
  /** Extra class of the content box, for dialogs that narrow it. */
  className?: string;
  /** Accessible name of the dialog. */
  label?: string;
  /** A confirmation: it takes the keyboard while open, and Escape closes it as `onClose` does. */
  ownsKeyboard?: boolean;
}

/** The shared dialog look: overlay over the whole window centring a white box. */
export function FamilyDialog({ onClose, children, className, label, ownsKeyboard = false }: DialogProps) {
  const keyboard = useKeyboardOwner<HTMLDivElement>(onClose, ownsKeyboard);
  return (
    <div className="family-overlay" data-testid="family-overlay" onClick={onClose}>
      <div
        className={className ? `family-box ${className}` : "family-box"}
        role="dialog"
        aria-label={label}
        onClick={(e) => e.stopPropagation()}
        {...keyboard}
      >
        {children}
      </div>
    </div>
  );
}

export function FamilyIconRow({ children, className }: { children?: ReactNode; className?: string }) {
  return <div className={className ? `family-icon-row ${className}` : "family-icon-row"}>{children ?? <FamilyCheckIcon />}</div>;
}

export function FamilyCheckIcon() {
  return <div className="family-check">✓</div>;
}

export function FamilyTitle({ children }: { children: ReactNode }) {
  return <h2 className="family-title">{children}</h2>;
}

export function FamilyDescription({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={className ? `family-description ${className}` : "family-description"}>{children}</div>;
}

export function FamilyFooter({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={className ? `family-footer ${className}` : "family-footer"}>{children}</div>;
}

export function FamilyButton(props: React.ButtonHTMLAttributes<HTMLButtonElement>) {
  const { className, ...rest } = props;
  return <button type="button" className={className ? `family-button ${className}` : "family-button"} {...rest} />;
}
