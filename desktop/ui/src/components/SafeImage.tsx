import { useState, type ImgHTMLAttributes } from "react";

interface Props extends ImgHTMLAttributes<HTMLImageElement> {
  /** Give up the image's room too: for large pictures whose box would push the rest away. */
  collapseOnError?: boolean;
}

/** An image from the static-content server: hidden rather than drawn broken when it cannot load. */
export function SafeImage({ collapseOnError, ...props }: Props) {
  const [failed, setFailed] = useState(false);
  const hidden = collapseOnError ? { display: "none" } : { visibility: "hidden" as const };
  return <img {...props} style={failed ? { ...props.style, ...hidden } : props.style} onError={() => setFailed(true)} />;
}
