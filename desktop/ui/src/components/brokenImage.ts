// An image of the static-content server that cannot load is hidden rather than drawn broken.
// The page's boot script applies the same rule to the pre-rendered screens before React runs.

/** Attribute naming how a broken image gives way: "hidden" keeps its room, "collapse" gives it up. */
export const HIDE_ATTR = "data-hide-broken";
export type HideMode = "hidden" | "collapse";

export function hiddenStyle(mode: HideMode): { display?: "none"; visibility?: "hidden" } {
  return mode === "collapse" ? { display: "none" } : { visibility: "hidden" };
}

/** Failed to load (a finished image without pixels). */
export function isBroken(img: HTMLImageElement): boolean {
  return img.complete && img.naturalWidth === 0;
}
