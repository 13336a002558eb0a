// A confirmation takes the keyboard while it is open, so that no key typed after opening it can reach
// the fields behind it: what it sends is what the clerk saw when it opened.
import { useEffect, useRef, type KeyboardEvent } from "react";

const FOCUSABLE = "button, input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])";

const focusables = (box: HTMLElement) =>
  [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((e) => !(e as HTMLButtonElement).disabled);

/**
 * Props for a confirmation's box: the focus moves into the box when it opens (onto the box itself,
 * so a held Enter neither confirms nor cancels) and stays inside it, Tab and Shift+Tab cycle through
 * its controls, Escape cancels, and closing gives the focus back to where it was.
 */
export function useKeyboardOwner<T extends HTMLElement>(onCancel: () => void, enabled = true) {
  const ref = useRef<T>(null);
  useEffect(() => {
    const box = ref.current;
    if (!enabled || !box) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    box.focus();
    const keepInside = (e: FocusEvent) => {
      if (e.target instanceof Node && !box.contains(e.target)) box.focus();
    };
    document.addEventListener("focusin", keepInside);
    return () => {
      document.removeEventListener("focusin", keepInside);
      if (before?.isConnected) before.focus();
    };
  }, [enabled]);

  const onKeyDown = (e: KeyboardEvent<T>) => {
    if (!enabled) return;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onCancel();
    } else if (e.key === "Tab" && ref.current) {
      e.preventDefault();
      const list = focusables(ref.current);
      if (list.length === 0) return;
      const at = list.indexOf(document.activeElement as HTMLElement);
      const next = at < 0 ? (e.shiftKey ? list.length - 1 : 0) : (at + (e.shiftKey ? -1 : 1) + list.length) % list.length;
      list[next].focus();
    }
  };

  return { ref, onKeyDown, tabIndex: enabled ? -1 : undefined, "aria-modal": enabled || undefined };
}
