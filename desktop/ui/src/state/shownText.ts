// What the page shows of a text it did not write (a failure text, a server message): a toast
// holding megabytes stops the window while it is laid out, and no clerk reads past a few lines.

/** The most UTF-16 units a shown text keeps. */
export const SHOWN_TEXT_MAX = 200;

/** The text itself when short enough, else its head and "…" (never half a surrogate pair). */
export function clipShownText(text: string, max = SHOWN_TEXT_MAX): string {
  if (text.length <= max) return text;
  let end = max;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return `${text.slice(0, end)}…`;
}
