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

interface ModuleGraph {
  getModuleIds(): IterableIterator<string>
  getModuleInfo(id: string): { importedIds: readonly string[]; isEntry: boolean } | null
}

/** The modules that `roots` import statically, directly or not, the roots included. */
function staticClosure(meta: ModuleGraph, roots: string[]): Set<string> {
  const seen = new Set<string>()
  const stack = [...roots]
  while (stack.length) {
    const next = stack.pop()!
    if (seen.has(next)) continue
    seen.add(next)
    stack.push(...(meta.getModuleInfo(next)?.importedIds ?? []))
  }
  return seen
}

/**
 * Two sets found once per build: what the in-browser backend imports, and what the page's entry
 * imports statically (what must load before the first paint).
 */
let graph: { mock: Set<string>; entry: Set<string>; ids: number } | null = null
function moduleSets(meta: ModuleGraph) {
  const ids = [...meta.getModuleIds()]
  if (!graph || graph.ids !== ids.length) {
    graph = {
      mock: staticClosure(meta, ids.filter((m) => m.endsWith('/src/mock/index.ts'))),
      entry: staticClosure(meta, ids.filter((m) => meta.getModuleInfo(m)?.isEntry)),
      ids: ids.length,
    }
  }
  return graph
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
          const sets = moduleSets(meta)
          // The in-browser backend stays in a chunk of its own.
          if (/\/src\/mock\//.test(id)) return undefined
          // What the in-browser backend shares with the page gets a chunk of its own: the entry waits
          // for that backend while it starts, so the backend must not import the entry's chunk.
          if (sets.mock.has(id)) return 'base'
          // Everything the entry imports statically joins the entry: left to itself the bundler
          // splits what the entry shares with the lazy parts into further chunks, and the
          // render-blocking entry then waits on files that can let a frame through before the boot
          // code has set the theme.
          if (sets.entry.has(id)) return 'index'
          // The parts loaded on demand (the note editor, the palette, the other views, settings)
          // stay out of it: the bundler gives them and what they share chunks of their own.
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
