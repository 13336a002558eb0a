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
          const page = html.replace(root, screens.prerenderedRoot(output.output[0].code));
          return asyncEntryAtEnd(page);
        } finally {
          await server.close();
        }
      },
    },
  };
}

// The module script goes after the pre-rendered screens and runs async: the document is parsed,
// and DOMContentLoaded fires, without waiting for the script to be fetched and to hydrate. The
// load event still waits for it.
function asyncEntryAtEnd(html: string): string {
  const entries = html.match(/<script type="module"[^>]*><\/script>\s*/g) ?? [];
  if (entries.length !== 1) throw new Error(`index.html: ${entries.length} module scripts, expected one`);
  const tag = entries[0].trim().replace('<script type="module"', '<script type="module" async');
  return html.replace(entries[0], "").replace("</body>", `  ${tag}\n  </body>`);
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
