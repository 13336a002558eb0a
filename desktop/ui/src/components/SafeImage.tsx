import { useCallback, useState, type ImgHTMLAttributes } from "react";
import { HIDE_ATTR, hiddenStyle, isBroken } from "./brokenImage";

interface Props extends ImgHTMLAttributes<HTMLImageElement> {
  /** Give up the image's room too: for large pictures whose box would push the rest away. */
  collapseOnError?: boolean;
}

/** An image from the static-content server: hidden rather than drawn broken when it cannot load. */
export function SafeImage({ collapseOnError, ...props }: Props) {
  const [failed, setFailed] = useState(false);
  const mode = collapseOnError ? "collapse" : "hidden";
  // A pre-rendered image may have failed before React took the page over.
  const seeEarlyFailure = useCallback((img: HTMLImageElement | null) => {
    if (img && isBroken(img)) setFailed(true);
  }, []);
  return (
    <img
      {...props}
      {...{ [HIDE_ATTR]: mode }}
      ref={seeEarlyFailure}
      style={failed ? { ...props.style, ...hiddenStyle(mode) } : props.style}
      onError={() => setFailed(true)}
    />
  );
}
