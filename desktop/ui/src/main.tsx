import { StrictMode } from "react";
import { App } from "./App";
import { takeOver } from "./prerender/takeOver";
import "./styles.css";

takeOver(
  document.getElementById("root")!,
  <StrictMode>
    <App />
  </StrictMode>,
  // A screen React could not take over as drawn is drawn again; say so where it can be seen.
  { onRecoverableError: (error) => console.error("页面接管失败:", error) },
);
