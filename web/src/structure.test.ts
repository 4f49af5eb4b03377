// The page's folders are floors: each folder's index.ts names what it offers (no `export *`),
// other folders import a folder only through that index, and no folder imports one that imports
// it back. A test may reach into its own folder, and into another folder only through the index
// or that folder's test helpers (test* and fake* modules). Two kinds of import are left alone: a
// stylesheet (it has no names to export), and a module loaded lazily with import() (its own
// script file, which an index would pull into the entry's). A few modules are entries of their
// own beside their folder's index, each for the reason given in ENTRIES.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, relative, resolve, sep } from 'node:path'
import ts from 'typescript'
import { describe, expect, it } from 'vitest'

const SRC = dirname(new URL(import.meta.url).pathname)

/** Modules other folders may import directly, and why. */
const ENTRIES: Record<string, string> = {
  // Its loading waits until the page's Backend has been chosen (a top-level await), so it stays out
  // of the backend's index: the records, codes and helpers there load without waiting.
  'backend/instance': 'the chosen Backend',
  // The data layer's index waits for the Backend; the first boot step applies the mirrored
  // language and theme before that, from the settings store alone.
  'data/settingsInstance': 'the settings store, for the first boot step',
}

interface ImportRef {
  /** The importing file, relative to the source folder. */
  from: string
  /** The module named, as written. */
  spec: string
  /** import() or import('…') in a type. */
  lazy: boolean
  /** Names nothing (import './x'). */
  bare: boolean
}

function sourceFiles(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) sourceFiles(path, out)
    else if (/\.tsx?$/.test(name) && !name.endsWith('.d.ts')) out.push(path)
  }
  return out
}

/** Every relative import of a file's text. */
function importsOf(from: string, text: string): ImportRef[] {
  const file = ts.createSourceFile(from, text, ts.ScriptTarget.Latest, true, from.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS)
  const refs: ImportRef[] = []
  const visit = (node: ts.Node) => {
    if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier)) {
      refs.push({ from, spec: node.moduleSpecifier.text, lazy: false, bare: ts.isImportDeclaration(node) && !node.importClause })
    } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword && node.arguments[0] && ts.isStringLiteral(node.arguments[0])) {
      refs.push({ from, spec: node.arguments[0].text, lazy: true, bare: false })
    } else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument) && ts.isStringLiteral(node.argument.literal)) {
      refs.push({ from, spec: node.argument.literal.text, lazy: true, bare: false })
    }
    ts.forEachChild(node, visit)
  }
  visit(file)
  return refs.filter((r) => r.spec.startsWith('.'))
}

/** The folder a path (relative to the source folder) lies in; "" for the top. */
const folderOf = (path: string) => (path.includes('/') ? path.slice(0, path.indexOf('/')) : '')
const isTest = (path: string) => /\.(test|bench)\.tsx?$/.test(path)
const isTestHelper = (path: string) => /(^|\/)(test|fake)[A-Za-z]*$/.test(path.replace(/\.tsx?$/, ''))

/** What is wrong with one import, or null. `target` is the module named, relative to the source folder, without extension. */
function importFault(ref: ImportRef, target: string): string | null {
  const own = folderOf(ref.from)
  const other = folderOf(target)
  if (other === '' || other === own) return null
  if (target === other || target === `${other}/index`) return null
  if (/\.css$/.test(ref.spec) || ref.lazy || target in ENTRIES) return null
  // The entry runs the boot's early scripts first, for their effects alone.
  if (ref.bare && ref.from === 'main.tsx' && other === 'boot') return null
  if (isTest(ref.from) && isTestHelper(target)) return null
  return `${ref.from} imports ${ref.spec}: past the index of ${other}/`
}

function targetOf(ref: ImportRef): string {
  const path = relative(SRC, resolve(SRC, dirname(ref.from), ref.spec)).split(sep).join('/')
  return path.replace(/\.tsx?$/, '')
}

/** Folder → folders it imports (static imports of the page's own modules, tests left out). */
function folderGraph(refs: readonly ImportRef[]): Map<string, Set<string>> {
  const graph = new Map<string, Set<string>>()
  for (const ref of refs) {
    if (ref.lazy || isTest(ref.from) || /\.css$/.test(ref.spec)) continue
    const own = folderOf(ref.from)
    const other = folderOf(targetOf(ref))
    if (!own || !other || own === other) continue
    if (!graph.has(own)) graph.set(own, new Set())
    graph.get(own)!.add(other)
  }
  return graph
}

/** A cycle of folders, or null when the folders stand in floors. */
function findCycle(graph: Map<string, Set<string>>): string[] | null {
  const state = new Map<string, 'open' | 'done'>()
  const path: string[] = []
  const visit = (node: string): string[] | null => {
    if (state.get(node) === 'done') return null
    if (state.get(node) === 'open') return [...path.slice(path.indexOf(node)), node]
    state.set(node, 'open')
    path.push(node)
    for (const next of graph.get(node) ?? []) {
      const cycle = visit(next)
      if (cycle) return cycle
    }
    path.pop()
    state.set(node, 'done')
    return null
  }
  for (const node of [...graph.keys()].sort()) {
    const cycle = visit(node)
    if (cycle) return cycle
  }
  return null
}

const files = sourceFiles(SRC).map((path) => ({ path: relative(SRC, path).split(sep).join('/'), text: readFileSync(path, 'utf8') }))
const refs = files.flatMap((f) => importsOf(f.path, f.text))

describe('the page’s folders', () => {
  it('are imported only through their index', () => {
    const faults = refs.map((ref) => importFault(ref, targetOf(ref))).filter((fault) => fault !== null)
    expect(faults).toEqual([])
  })

  it('name their exports in their index, never with export *', () => {
    const star = files.filter((f) => /(^|\/)index\.ts$/.test(f.path) && /^export \*/m.test(f.text)).map((f) => f.path)
    expect(star).toEqual([])
  })

  it('stand in floors: no folder imports one that imports it back', () => {
    expect(findCycle(folderGraph(refs))).toBeNull()
  })
})

describe('the import check itself', () => {
  const ref = (from: string, spec: string, extra: Partial<ImportRef> = {}): ImportRef => ({ from, spec, lazy: false, bare: false, ...extra })
  it.each([
    ['a deep import into another folder', ref('lists/UpcomingView.tsx', '../rows/RowLists'), 'rows/RowLists', true],
    ['a deep import from the top', ref('main.tsx', './note/module'), 'note/module', true],
    ['an import through the index', ref('lists/UpcomingView.tsx', '../rows'), 'rows', false],
    ['an import inside the folder', ref('rows/AddRow.tsx', './inlineEditor'), 'rows/inlineEditor', false],
    ['a stylesheet', ref('palette/CommandPalette.tsx', '../rows/rows.css'), 'rows/rows.css', false],
    ['a lazily loaded module', ref('app/slots.ts', '../settings/SettingsView', { lazy: true }), 'settings/SettingsView', false],
    ['a test reaching into its own folder', ref('rows/items.test.ts', './items'), 'rows/items', false],
    ['a test using another folder’s helpers', ref('rows/items.test.ts', '../data/testkit'), 'data/testkit', false],
    ['a test reaching into another folder', ref('rows/items.test.ts', '../data/hub'), 'data/hub', true],
    ['a module importing another folder’s test helpers', ref('rows/items.ts', '../data/testkit'), 'data/testkit', true],
  ])('%s', (_, r, target, faulty) => {
    expect(importFault(r, target) !== null).toBe(faulty)
  })

  it('finds a cycle of folders', () => {
    const graph = new Map([
      ['rows', new Set(['stores'])],
      ['stores', new Set(['backend'])],
      ['day', new Set(['rows'])],
    ])
    expect(findCycle(graph)).toBeNull()
    graph.get('stores')!.add('day')
    expect(findCycle(graph)).toEqual(['day', 'rows', 'stores', 'day'])
  })
})
