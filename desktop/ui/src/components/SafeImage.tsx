import { useState, type ImgHTMLAttributes } from "react";

/** An image from the static-content server: hidden rather than drawn broken when it cannot load. */
export function SafeImage(props: ImgHTMLAttributes<HTMLImageElement>) {
  const [failed, setFailed] = useState(false);
  return (
    <img
      {...props}
      style={failed ? { ...props.style, visibility: "hidden" } : props.style}
      onError={() => setFailed(true)}
    />
  );
}
