import type { ReactNode } from "react";
import { createRoot, hydrateRoot, type RootOptions } from "react-dom/client";
import { initialPage } from "../state/pageState";
import { SCREEN_ATTR } from "./marks";

/**
 * React takes over the pre-rendered screen that the boot script left in `root` when the page
 * starts on that screen; otherwise (the main page, or the state changed in between) it draws
 * into an emptied root.
 */
export function takeOver(root: HTMLElement, app: ReactNode, options?: RootOptions) {
  if (root.getAttribute(SCREEN_ATTR) === initialPage()) return hydrateRoot(root, app, options);
  root.replaceChildren();
  root.removeAttribute(SCREEN_ATTR);
  const fresh = createRoot(root, options);
  fresh.render(app);
  return fresh;
}
