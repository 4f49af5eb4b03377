import { defineConfig, type Plugin } from 'vitest/config'
import react from '@vitejs/plugin-react'

// The entry module sets the theme and language from the local settings mirror before it waits for
// anything; engines that honour blocking="render" then paint no frame before it has run.
function renderBlockingEntry(): Plugin {
  return {
    name: 'quillary-render-blocking-entry',
    transformIndexHtml: {
      order: 'post',
      handler: (html) => html.replace(/<script type="module"(?![^>]*\bblocking=)/, '<script type="module" blocking="render"'),
    },
  }
}

export default defineConfig({
  plugins: [react(), renderBlockingEntry()],
  server: { host: '127.0.0.1', port: 1421, strictPort: true },
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        // zod shares its chunk with the switch that keeps it from probing for eval, so the switch has
        // run before any record schema of the page is built.
        manualChunks(id) {
          if (id.includes('/node_modules/zod/') || id.endsWith('/src/boot/noEval.ts')) return 'zod'
          return undefined
        },
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
    // Generous: the suite also runs on busy build machines, where module transforms are slow.
    testTimeout: 30_000,
  },
})
