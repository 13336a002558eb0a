import { build, createServer, defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The login and landing screens go into index.html as HTML, rendered from the real components,
// with the inline boot script that picks the one the stored state starts on; the module script
// then hydrates it.
function prerenderScreens(): Plugin {
  return {
    name: "korvane-prerender-screens",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      async handler(html) {
        const boot = await build({
          configFile: false,
          logLevel: "error",
          build: {
            write: false,
            target: "es2021",
            lib: { entry: "src/prerender/boot.ts", formats: ["iife"], name: "korvaneBoot" },
          },
        });
        const output = Array.isArray(boot) ? boot[0] : boot;
        if (!("output" in output)) throw new Error("boot script: no output");
        const server = await createServer({
          configFile: false,
          logLevel: "error",
          appType: "custom",
          server: { middlewareMode: true, hmr: false, ws: false },
        });
        try {
          const screens = await server.ssrLoadModule("/src/prerender/screens.tsx");
          const root = '<div id="root"></div>';
          if (!html.includes(root)) throw new Error("index.html has no empty root");
          return html.replace(root, screens.prerenderedRoot(output.output[0].code));
        } finally {
          await server.close();
        }
      },
    },
  };
}

// The desktop program embeds the build output; in development it loads the dev server.
export default defineConfig({
  plugins: [react(), prerenderScreens()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    target: "es2021",
    // One script and one stylesheet: the icons stay files of their own.
    assetsInlineLimit: 0,
  },
});
