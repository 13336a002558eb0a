import { useEffect, useState } from "react";
import { DEFAULT_TOAST_MS, TOAST_TICK_MS, type Toast } from "../state/toasts";

function ToastItem({ toast, onClose }: { toast: Toast; onClose: (id: string) => void }) {
  const [remaining, setRemaining] = useState(100);
  useEffect(() => {
    const step = 100 / ((toast.duration ?? DEFAULT_TOAST_MS) / TOAST_TICK_MS);
    let share = 100;
    const timer = setInterval(() => {
      // Closes on the tick that finds at most one step left: the 60th with 3000 ms.
      if (share <= step + 1e-9) {
        clearInterval(timer);
        onClose(toast.id);
        return;
      }
      share -= step;
      setRemaining(share);
    }, TOAST_TICK_MS);
    return () => clearInterval(timer);
  }, [toast.id, toast.duration, onClose]);
  return (
    <div className={`toast toast-${toast.kind}`} role="status" data-toast-id={toast.id}>
      <div className="toast-row">
        <span className="toast-message">{toast.message}</span>
        <button type="button" className="toast-close" onClick={() => onClose(toast.id)}>
          ×
        </button>
      </div>
      <div className="toast-track">
        <div className="toast-bar" style={{ width: `${remaining}%` }} />
      </div>
    </div>
  );
}

/** Toasts stacked at the top right, newest last. */
export function ToastContainer({ toasts, onClose }: { toasts: Toast[]; onClose: (id: string) => void }) {
  return (
    <div className="toast-container">
      {toasts.map((t) => (
        <ToastItem key={t.id} toast={t} onClose={onClose} />
      ))}
    </div>
  );
}
