import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    // One local time zone for every machine: read times and calendar days are local.
    env: { TZ: "Asia/Shanghai" },
  },
});
