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

/** The modules the in-browser backend imports, directly or not (found once per build). */
let mockImports: { seen: Set<string>; ids: number } | null = null
function usedByMock(id: string, meta: { getModuleIds(): IterableIterator<string>; getModuleInfo(id: string): { importedIds: readonly string[] } | null }): boolean {
  const ids = [...meta.getModuleIds()]
  if (!mockImports || mockImports.ids !== ids.length) {
    const seen = new Set<string>()
    const stack = ids.filter((m) => m.endsWith('/src/mock/index.ts'))
    while (stack.length) {
      const next = stack.pop()!
      if (seen.has(next)) continue
      seen.add(next)
      stack.push(...(meta.getModuleInfo(next)?.importedIds ?? []))
    }
    mockImports = { seen, ids: ids.length }
  }
  return mockImports.seen.has(id)
}

/**
 * The modules the page's entry imports without waiting (its static imports, directly or not), found
 * once per build: whatever only the lazily imported note view needs beyond them goes into its chunk.
 */
let entryImports: { seen: Set<string>; ids: number } | null = null
function usedByEntry(
  id: string,
  meta: { getModuleIds(): IterableIterator<string>; getModuleInfo(id: string): { importedIds: readonly string[]; isEntry: boolean } | null },
): boolean {
  const ids = [...meta.getModuleIds()]
  if (!entryImports || entryImports.ids !== ids.length) {
    const seen = new Set<string>()
    const stack = ids.filter((m) => meta.getModuleInfo(m)?.isEntry)
    while (stack.length) {
      const next = stack.pop()!
      if (seen.has(next)) continue
      seen.add(next)
      stack.push(...(meta.getModuleInfo(next)?.importedIds ?? []))
    }
    entryImports = { seen, ids: ids.length }
  }
  return entryImports.seen.has(id)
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
        manualChunks(id, meta) {
          if (id.includes('/node_modules/zod/') || id.endsWith('/src/boot/noEval.ts')) return 'zod'
          // The lazily loaded views and the in-browser backend stay in chunks of their own. Everything
          // else joins the entry: left to itself the bundler splits what the entry shares with the
          // lazy views into further chunks, and the render-blocking entry then waits on files that can
          // let a frame through before the boot code has set the theme.
          if (/\/src\/(settings|connect|mock)\//.test(id)) return undefined
          // What the in-browser backend shares with the page gets a chunk of its own: the entry waits
          // for that backend while it starts, so the backend must not import the entry's chunk.
          if (usedByMock(id, meta)) return 'base'
          // The note view (the editor, the Markdown reader and writer) loads after the first frame:
          // what the entry does not import itself waits for it in a chunk of its own.
          if (!usedByEntry(id, meta)) return 'note'
          return 'index'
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
