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

/**
 * The note view's chunk is preloaded beside the entry: a day page draws its groups only once the
 * note's module is there, so its file is fetched with the entry's rather than when the boot asks.
 */
function preloadNoteChunk(): Plugin {
  return {
    name: 'quillary-preload-note',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (html, ctx) => {
        const chunk = Object.values(ctx.bundle ?? {}).find((c) => c.type === 'chunk' && c.name === 'note')
        if (!chunk) throw new Error('the build has no note chunk to preload')
        const link = `<link rel="modulepreload" crossorigin href="/${chunk.fileName}">`
        // After the entry's own preloads (or the entry itself).
        const preloads = [...html.matchAll(/<link rel="modulepreload"[^>]*>|<script type="module"[^>]*><\/script>/g)]
        const last = preloads.at(-1)
        if (!last) throw new Error('the entry document has no entry module')
        const at = last.index + last[0].length
        return `${html.slice(0, at)}\n    ${link}${html.slice(at)}`
      },
    },
  }
}

/** What the chunk rules read of the build's module graph. */
interface ModuleGraph {
  getModuleIds(): IterableIterator<string>
  getModuleInfo(id: string): { importedIds: readonly string[]; isEntry: boolean } | null
}

/**
 * The modules `roots` import without waiting (their static imports, directly or not), themselves
 * included: walked once per build and set of roots, kept under `name`.
 */
const reachable = new Map<string, { seen: Set<string>; ids: number }>()
function reachableFrom(name: string, meta: ModuleGraph, roots: (id: string) => boolean): Set<string> {
  const ids = [...meta.getModuleIds()]
  const known = reachable.get(name)
  if (known && known.ids === ids.length) return known.seen
  const seen = new Set<string>()
  const stack = ids.filter(roots)
  while (stack.length) {
    const next = stack.pop()!
    if (seen.has(next)) continue
    seen.add(next)
    stack.push(...(meta.getModuleInfo(next)?.importedIds ?? []))
  }
  reachable.set(name, { seen, ids: ids.length })
  return seen
}

/** Whether the in-browser backend imports `id`, directly or not. */
const usedByMock = (id: string, meta: ModuleGraph) => reachableFrom('mock', meta, (m) => m.endsWith('/src/mock/index.ts')).has(id)

/**
 * Whether the page's entry imports `id` without waiting: whatever only the lazily imported note
 * view needs beyond that goes into its chunk.
 */
const usedByEntry = (id: string, meta: ModuleGraph) => reachableFrom('entry', meta, (m) => !!meta.getModuleInfo(m)?.isEntry).has(id)

export default defineConfig({
  plugins: [react(), renderBlockingEntry(), preloadNoteChunk()],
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
