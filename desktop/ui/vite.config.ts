import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The desktop program embeds the build output; in development it loads the dev server.
export default defineConfig({
  plugins: [react()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    target: "es2021",
    // One script and one stylesheet: the icons stay files of their own.
    assetsInlineLimit: 0,
  },
});
