import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    // One local time zone for every machine: read times and calendar days are local.
    env: { TZ: "Asia/Shanghai" },
    // Tests wait on the page's own promises and fake clocks, never on the machine's speed: the time
    // limit only catches a test that hangs, and a loaded machine stays well inside it.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
