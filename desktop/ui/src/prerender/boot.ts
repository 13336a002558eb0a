// Runs inline in index.html right after the pre-rendered screens, before the first paint and
// before the page's module script: shows the screen the stored state starts on, so React takes
// over exactly what is drawn.
import { HIDE_ATTR, hiddenStyle, type HideMode } from "../components/brokenImage";
import { loadAuth } from "../state/authStore";
import { initialPage } from "../state/pageState";
import { LANDING_TEMPLATE_ID, NAME_MARK, SCREEN_ATTR } from "./marks";

// Error events do not bubble: caught on the way down, also for images React has not taken yet.
document.addEventListener(
  "error",
  (e) => {
    const mode = e.target instanceof HTMLImageElement ? e.target.getAttribute(HIDE_ATTR) : null;
    if (mode) Object.assign((e.target as HTMLImageElement).style, hiddenStyle(mode as HideMode));
  },
  true,
);

function landingScreen(): DocumentFragment | null {
  const template = document.getElementById(LANDING_TEMPLATE_ID);
  const name = loadAuth()?.nick_name;
  // React draws no text for an empty name: such a page is drawn by React alone.
  if (!(template instanceof HTMLTemplateElement) || typeof name !== "string" || name === "") return null;
  const screen = template.content.cloneNode(true) as DocumentFragment;
  const walker = document.createTreeWalker(screen, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeValue === NAME_MARK) node.nodeValue = name;
  }
  return screen;
}

const root = document.getElementById("root");
if (root && root.getAttribute(SCREEN_ATTR) === "login") {
  const page = initialPage();
  const screen = page === "landing" ? landingScreen() : null;
  if (screen) {
    root.replaceChildren(screen);
    root.setAttribute(SCREEN_ATTR, "landing");
  } else if (page !== "login") {
    // The main page depends on data: React draws it from an empty root.
    root.replaceChildren();
    root.removeAttribute(SCREEN_ATTR);
  }
}
