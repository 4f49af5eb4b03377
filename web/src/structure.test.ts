// The page's folders are floors: each folder's index.ts names what it offers and does nothing else
// (no `export *`; what is built at load lives in a module of its own, which the index names), other
// folders import a folder only through that index, and no folder imports one that imports it back.
// A test may reach into its own folder, and into another folder only through the index or that
// folder's test helpers (test* and fake* modules). Two kinds of import pass by the index: a
// stylesheet (it has no names to export), and a module loaded lazily with import() (its own script
// file, which an index would pull into the entry's). A few modules are entries of their own beside
// their folder's index, each for the reason given in ENTRIES.
//
// Inside a folder, no module loads one that loads it back. A folder's look comes with the modules
// that draw it: a stylesheet is imported from its own folder, but for those in SHARED_STYLESHEETS.
// Every name a module exports is imported by another module, tests included: a module's test hooks
// and the pure steps it is tested by are offered to its tests on purpose (code that only tests
// reach is therefore not found here). Names kept without an importer are in KEPT, with the reason.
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

/** Stylesheets a module imports from another folder ("importer → stylesheet"), and why. */
const SHARED_STYLESHEETS: Record<string, string> = {
  // The palette's task hits carry the task row's check mark (.qy-check), whose look rows.css holds.
  'palette/CommandPalette.tsx → rows/rows.css': 'the task row’s check mark',
}

/** Exported names no other module imports, kept for the reason given ("module: name"). */
const KEPT: Record<string, string> = {
  // Every record of the core's protocol has its type beside its schema, whether or not the page
  // names it yet: records.ts is the page's one account of what crosses the bridge.
  'backend/records: NewTask': 'the task of a task.add op',
  'backend/records: NewRoutine': 'the routine of a routine.add op',
  'backend/records: OpResult': 'one op’s answer in an apply answer',
  'backend/records: ErrorCode': 'the error codes the core answers',
  // The protocol names six of its error codes; they stand beside the list of all codes whether or
  // not a module compares against them yet.
  'backend/codes: NOT_FOUND': 'a named error code of the protocol',
  'backend/codes: INVALID_ARGS': 'a named error code of the protocol',
  'backend/codes: INVALID_SETTING': 'a named error code of the protocol',
  'backend/codes: UNKNOWN_METHOD': 'a named error code of the protocol',
  'backend/codes: IO': 'a named error code of the protocol',
  'backend/codes: NOT_IMPLEMENTED': 'a named error code of the protocol',
  // Imported from outside the source folder, where this check does not look.
  'components/layoutTracking: layoutRoot': 'tests/browser/layoutTracking.test.mjs builds its page from this module and reads the root',
}

interface ImportRef {
  /** The importing file, relative to the source folder. */
  from: string
  /** The module named, as written. */
  spec: string
  /** import(), import('…') in a type, or import.meta.glob(): the module is loaded whole, later. */
  lazy: boolean
  /** Names nothing (import './x'). */
  bare: boolean
  /** The names it takes from the module (a default import takes "default"); "*" for all of them. */
  names: readonly string[]
  /** Erased by the compiler (import type, or only names marked type): it loads nothing. */
  typeOnly: boolean
}

/** What a module exports: its names, and the modules it passes on whole (export * from). */
interface ExportList {
  names: string[]
  stars: string[]
}

function sourceFiles(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) sourceFiles(path, out)
    else if (/\.tsx?$/.test(name) && !name.endsWith('.d.ts')) out.push(path)
  }
  return out
}

/** A file's syntax tree, read once. */
const parsed = new Map<string, ts.SourceFile>()
function parse(path: string, text: string): ts.SourceFile {
  const key = `${path}\n${text}`
  let file = parsed.get(key)
  if (!file) {
    file = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, path.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS)
    parsed.set(key, file)
  }
  return file
}

const isGlobCall = (node: ts.CallExpression) =>
  ts.isPropertyAccessExpression(node.expression) && node.expression.name.text === 'glob' && ts.isMetaProperty(node.expression.expression)

/** Every relative import of a file's text, re-exports (export … from) included. */
function importsOf(from: string, text: string): ImportRef[] {
  const refs: ImportRef[] = []
  const lazy = (spec: string) => refs.push({ from, spec, lazy: true, bare: false, names: ['*'], typeOnly: false })
  const visit = (node: ts.Node) => {
    if (ts.isImportDeclaration(node) && ts.isStringLiteral(node.moduleSpecifier)) {
      const clause = node.importClause
      const named = clause?.namedBindings && ts.isNamedImports(clause.namedBindings) ? clause.namedBindings.elements : []
      const names = [
        ...(clause?.name ? ['default'] : []),
        ...(clause?.namedBindings && ts.isNamespaceImport(clause.namedBindings) ? ['*'] : []),
        ...named.map((e) => (e.propertyName ?? e.name).text),
      ]
      const typeOnly = !!clause && (clause.isTypeOnly || (!clause.name && named.length > 0 && named.every((e) => e.isTypeOnly)))
      refs.push({ from, spec: node.moduleSpecifier.text, lazy: false, bare: !clause, names, typeOnly })
    } else if (ts.isExportDeclaration(node) && node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier)) {
      const clause = node.exportClause
      // export * passes the names on: whether they are used is up to the importers of this module.
      const names = !clause ? [] : ts.isNamespaceExport(clause) ? ['*'] : clause.elements.map((e) => (e.propertyName ?? e.name).text)
      const typeOnly = node.isTypeOnly || (!!clause && ts.isNamedExports(clause) && clause.elements.length > 0 && clause.elements.every((e) => e.isTypeOnly))
      refs.push({ from, spec: node.moduleSpecifier.text, lazy: false, bare: false, names, typeOnly })
    } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword && node.arguments[0] && ts.isStringLiteral(node.arguments[0])) {
      lazy(node.arguments[0].text)
    } else if (ts.isCallExpression(node) && isGlobCall(node)) {
      for (const arg of node.arguments) if (ts.isStringLiteral(arg)) lazy(arg.text)
    } else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument) && ts.isStringLiteral(node.argument.literal)) {
      lazy(node.argument.literal.text)
    }
    ts.forEachChild(node, visit)
  }
  visit(parse(from, text))
  return refs.filter((r) => r.spec.startsWith('.'))
}

const hasModifier = (node: ts.Node, kind: ts.SyntaxKind) => ts.canHaveModifiers(node) && (ts.getModifiers(node) ?? []).some((m) => m.kind === kind)

/** The names a file's text exports (export { … } from included) and the specifiers it exports whole. */
function exportsOf(path: string, text: string): ExportList {
  const list: ExportList = { names: [], stars: [] }
  const bindingNames = (name: ts.BindingName): string[] =>
    ts.isIdentifier(name) ? [name.text] : name.elements.flatMap((e) => (ts.isBindingElement(e) ? bindingNames(e.name) : []))
  for (const node of parse(path, text).statements) {
    if (ts.isExportDeclaration(node)) {
      const clause = node.exportClause
      if (!clause && node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier)) list.stars.push(node.moduleSpecifier.text)
      else if (clause && ts.isNamespaceExport(clause)) list.names.push(clause.name.text)
      else if (clause) list.names.push(...clause.elements.map((e) => e.name.text))
    } else if (ts.isExportAssignment(node)) {
      list.names.push('default')
    } else if (hasModifier(node, ts.SyntaxKind.ExportKeyword)) {
      if (hasModifier(node, ts.SyntaxKind.DefaultKeyword)) list.names.push('default')
      else if (ts.isVariableStatement(node)) list.names.push(...node.declarationList.declarations.flatMap((d) => bindingNames(d.name)))
      else if ((ts.isFunctionDeclaration(node) || ts.isClassDeclaration(node) || ts.isInterfaceDeclaration(node) || ts.isTypeAliasDeclaration(node) || ts.isEnumDeclaration(node) || ts.isModuleDeclaration(node)) && node.name && ts.isIdentifier(node.name)) {
        list.names.push(node.name.text)
      }
    }
  }
  return list
}

/**
 * The names a file reads as members (a.b, a['b'], T['b'], { b } = a, { b: T }): what a module loaded
 * whole can have read of it.
 */
function memberNamesOf(path: string, text: string): string[] {
  const names: string[] = []
  const visit = (node: ts.Node) => {
    if (ts.isPropertyAccessExpression(node)) names.push(node.name.text)
    else if (ts.isElementAccessExpression(node) && ts.isStringLiteral(node.argumentExpression)) names.push(node.argumentExpression.text)
    else if (ts.isIndexedAccessTypeNode(node) && ts.isLiteralTypeNode(node.indexType) && ts.isStringLiteral(node.indexType.literal)) names.push(node.indexType.literal.text)
    else if (ts.isPropertySignature(node) && ts.isIdentifier(node.name)) names.push(node.name.text)
    else if (ts.isBindingElement(node) && ts.isObjectBindingPattern(node.parent)) {
      const key = node.propertyName ?? node.name
      if (ts.isIdentifier(key)) names.push(key.text)
    }
    ts.forEachChild(node, visit)
  }
  visit(parse(path, text))
  return names
}

/** The folder a path (relative to the source folder) lies in; "" for the top. */
const folderOf = (path: string) => (path.includes('/') ? path.slice(0, path.indexOf('/')) : '')
const isTest = (path: string) => /\.(test|bench)\.tsx?$/.test(path)
const isTestHelper = (path: string) => /(^|\/)(test|fake)[A-Za-z]*$/.test(path.replace(/\.tsx?$/, ''))
const isStylesheet = (ref: ImportRef) => /\.css$/.test(ref.spec)
const moduleOf = (path: string) => path.replace(/\.tsx?$/, '')

/** What is wrong with one import, or null. `target` is the module named, relative to the source folder, without extension. */
function importFault(ref: ImportRef, target: string): string | null {
  const own = folderOf(ref.from)
  const other = folderOf(target)
  if (other === '' || other === own) return null
  if (target === other || target === `${other}/index`) return null
  if (isStylesheet(ref) || ref.lazy || target in ENTRIES) return null
  // The entry runs the boot's early scripts first, for their effects alone.
  if (ref.bare && ref.from === 'main.tsx' && other === 'boot') return null
  if (isTest(ref.from) && isTestHelper(target)) return null
  return `${ref.from} imports ${ref.spec}: past the index of ${other}/`
}

/** A stylesheet imported from another folder, as "importer → stylesheet"; null for any other import. The entry brings the page's own look (styles/). */
function sharedStylesheet(ref: ImportRef, target: string): string | null {
  if (!isStylesheet(ref) || folderOf(ref.from) === '' || folderOf(target) === folderOf(ref.from)) return null
  return `${ref.from} → ${target}`
}

/** The path (relative to the source folder, without extension) that `spec`, written in `from`, names. */
function pathNamed(from: string, spec: string): string {
  return moduleOf(relative(SRC, resolve(SRC, dirname(from), spec)).split(sep).join('/'))
}

const targetOf = (ref: ImportRef) => pathNamed(ref.from, ref.spec)

/** Folder → folders it imports (static imports of the page's own modules, tests left out). */
function folderGraph(refs: readonly ImportRef[]): Map<string, Set<string>> {
  const graph = new Map<string, Set<string>>()
  for (const ref of refs) {
    if (ref.lazy || isTest(ref.from) || isStylesheet(ref)) continue
    const own = folderOf(ref.from)
    const other = folderOf(targetOf(ref))
    if (!own || !other || own === other) continue
    if (!graph.has(own)) graph.set(own, new Set())
    graph.get(own)!.add(other)
  }
  return graph
}

/**
 * Module → the modules of its own folder it loads (static imports and re-exports; what the compiler
 * erases loads nothing and is left out, as are tests and the modules at the top).
 */
function moduleGraph(refs: readonly ImportRef[], resolveModule: (target: string) => string | null): Map<string, Set<string>> {
  const graph = new Map<string, Set<string>>()
  for (const ref of refs) {
    if (ref.lazy || ref.typeOnly || isTest(ref.from) || isStylesheet(ref)) continue
    const own = moduleOf(ref.from)
    const other = resolveModule(targetOf(ref))
    if (!other || !folderOf(own) || folderOf(own) !== folderOf(other)) continue
    if (!graph.has(own)) graph.set(own, new Set())
    graph.get(own)!.add(other)
  }
  return graph
}

/** A cycle of the graph (its first node again at the end), or null when it has none. */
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

interface SourceFile {
  /** Relative to the source folder. */
  path: string
  text: string
}

/** The modules of a tree, by path without extension; a folder's name stands for its index. */
function moduleResolver(tree: readonly SourceFile[]): (target: string) => string | null {
  const modules = new Set(tree.map((f) => moduleOf(f.path)))
  return (target) => (modules.has(target) ? target : modules.has(`${target}/index`) ? `${target}/index` : null)
}

/**
 * "module: name" for every name a module of the tree exports and no module imports. A name passed on
 * with export * is used where it is defined; of a module loaded whole (import()), a name counts as
 * imported when some module reads a member of that name.
 */
function unusedExports(tree: readonly SourceFile[], refs: readonly ImportRef[]): string[] {
  const resolveModule = moduleResolver(tree)
  const exported = new Map(
    tree.map((f) => {
      const list = exportsOf(f.path, f.text)
      const stars = list.stars.flatMap((spec) => resolveModule(pathNamed(f.path, spec)) ?? [])
      return [moduleOf(f.path), { names: new Set(list.names), stars }] as const
    }),
  )
  const used = new Set<string>()
  const use = (module: string, name: string, seen = new Set<string>()) => {
    const list = exported.get(module)
    if (!list || seen.has(module)) return
    seen.add(module)
    if (list.names.has(name)) used.add(`${module}: ${name}`)
    else for (const star of list.stars) use(star, name, seen)
  }
  const whole = new Set<string>()
  for (const ref of refs) {
    const module = resolveModule(targetOf(ref))
    if (!module) continue
    for (const name of ref.names) {
      if (name === '*') whole.add(module)
      else use(module, name)
    }
  }
  const members = new Set(tree.flatMap((f) => memberNamesOf(f.path, f.text)))
  for (const module of whole) for (const name of exported.get(module)!.names) if (members.has(name)) used.add(`${module}: ${name}`)
  return [...exported].flatMap(([module, list]) => [...list.names].map((name) => `${module}: ${name}`)).filter((key) => !used.has(key))
}

const files: SourceFile[] = sourceFiles(SRC).map((path) => ({ path: relative(SRC, path).split(sep).join('/'), text: readFileSync(path, 'utf8') }))
const refs = files.flatMap((f) => importsOf(f.path, f.text))
const resolveModule = moduleResolver(files)
const isIndex = (path: string) => /(^|\/)index\.ts$/.test(path)

describe('the page’s folders', () => {
  it('are imported only through their index', () => {
    const faults = refs.map((ref) => importFault(ref, targetOf(ref))).filter((fault) => fault !== null)
    expect(faults).toEqual([])
  })

  it('name their exports in their index, never with export *', () => {
    const star = files.filter((f) => isIndex(f.path) && /^export \*/m.test(f.text)).map((f) => f.path)
    expect(star).toEqual([])
  })

  it('keep nothing in their index but the names they offer (export { … } from)', () => {
    const faults = files
      .filter((f) => isIndex(f.path))
      .flatMap((f) =>
        parse(f.path, f.text)
          .statements.filter((node) => !(ts.isExportDeclaration(node) && node.exportClause && ts.isNamedExports(node.exportClause) && node.moduleSpecifier))
          .map((node) => `${f.path}: ${node.getText().split('\n')[0]}`),
      )
    expect(faults).toEqual([])
  })

  it('stand in floors: no folder imports one that imports it back', () => {
    expect(findCycle(folderGraph(refs))).toBeNull()
  })

  it('hold no cycle of modules: no module loads one that loads it back', () => {
    expect(findCycle(moduleGraph(refs, resolveModule))).toBeNull()
  })

  it('take their look from their own folder, but for the stylesheets listed as shared', () => {
    const shared = refs.map((ref) => sharedStylesheet(ref, targetOf(ref))).filter((s) => s !== null)
    expect(shared.filter((s) => !(s in SHARED_STYLESHEETS)), 'a stylesheet imported from another folder').toEqual([])
    expect(Object.keys(SHARED_STYLESHEETS).filter((s) => !shared.includes(s)), 'listed as shared but no longer imported').toEqual([])
  })

  const unused = unusedExports(files, refs)
  const folders = [...new Set(files.map((f) => folderOf(f.path)))].sort()
  it.each(folders.map((folder) => [folder || '.', folder]))('%s/ exports only names that another module imports', (_, folder) => {
    expect(unused.filter((key) => folderOf(key) === folder && !(key in KEPT))).toEqual([])
  })

  it('keep only names no module imports (KEPT)', () => {
    expect(Object.keys(KEPT).filter((key) => !unused.includes(key)), 'kept but imported after all, or gone').toEqual([])
  })

  it('are all read: the imports and exports of every folder are found', () => {
    const staticRefs = refs.filter((r) => !r.lazy)
    // Counted apart, as text: every relative `from '…'` and bare `import '…'`.
    const written = files.reduce((n, f) => n + (f.text.match(/^(?:import|export)\b[^'"]*?\bfrom\s+'\.[^']*'|^import\s+'\.[^']*'/gm) ?? []).length, 0)
    expect(staticRefs.length).toBeGreaterThan(500)
    expect(staticRefs.length).toBe(written)
    const filled = folders.filter((folder) => files.filter((f) => folderOf(f.path) === folder && !isTest(f.path)).length > 1)
    expect(filled.length).toBeGreaterThan(20)
    expect(filled.filter((folder) => !staticRefs.some((r) => folderOf(r.from) === folder && !isTest(r.from) && r.names.length > 0))).toEqual([])
    expect(filled.filter((folder) => !files.some((f) => folderOf(f.path) === folder && exportsOf(f.path, f.text).names.length > 0))).toEqual([])
  })
})

describe('the import check itself', () => {
  const ref = (from: string, spec: string, extra: Partial<ImportRef> = {}): ImportRef => ({ from, spec, lazy: false, bare: false, names: [], typeOnly: false, ...extra })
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

  it.each([
    ['a named import', `import { a, b as c } from './x'`, { names: ['a', 'b'], typeOnly: false, lazy: false }],
    ['a default import beside a named one', `import X, { y } from '../x'`, { names: ['default', 'y'], typeOnly: false }],
    ['a namespace import', `import * as x from './x'`, { names: ['*'] }],
    ['an import type', `import type { A } from './x'`, { names: ['A'], typeOnly: true }],
    ['names all marked type', `import { type A, type B } from './x'`, { names: ['A', 'B'], typeOnly: true }],
    ['a type beside a value', `import { type A, b } from './x'`, { names: ['A', 'b'], typeOnly: false }],
    ['a bare import', `import './x.css'`, { names: [], bare: true }],
    ['a re-export', `export { a as b, type C } from './x'`, { names: ['a', 'C'], typeOnly: false }],
    ['export *', `export * from './x'`, { names: [], typeOnly: false }],
    ['import()', `const m = () => import('./x')`, { names: ['*'], lazy: true }],
    ['import() in a type', `type M = typeof import('./x')`, { names: ['*'], lazy: true }],
    ['import.meta.glob', `const m = import.meta.glob('../x/index.ts')`, { names: ['*'], lazy: true }],
  ])('reads %s', (_, text, expected) => {
    expect(importsOf('f/a.ts', text)).toEqual([expect.objectContaining(expected)])
  })

  it('reads what a module exports', () => {
    const text = [
      `export const a = 1, { b, c: [d] } = e`,
      `export function f() {}`,
      `export default f`,
      `export interface I {}`,
      `export type T = I`,
      `export { g as h }`,
      `export { k } from './k'`,
      `export * from './all'`,
      `const g = 2, k = 3`,
    ].join('\n')
    expect(exportsOf('f/a.ts', text)).toEqual({ names: ['a', 'b', 'd', 'f', 'default', 'I', 'T', 'h', 'k'], stars: ['./all'] })
  })

  it.each([
    ['a stylesheet of another folder is shared', ref('palette/CommandPalette.tsx', '../rows/rows.css'), 'rows/rows.css', 'palette/CommandPalette.tsx → rows/rows.css'],
    ['a stylesheet of the own folder is not', ref('rows/TaskRow.tsx', './rows.css'), 'rows/rows.css', null],
    ['the page’s own look, imported by the entry, is not', ref('main.tsx', './styles/tokens.css'), 'styles/tokens.css', null],
    ['the page’s own look, imported by a folder, is shared', ref('rows/TaskRow.tsx', '../styles/tokens.css'), 'styles/tokens.css', 'rows/TaskRow.tsx → styles/tokens.css'],
    ['a module of another folder is no stylesheet', ref('palette/CommandPalette.tsx', '../rows'), 'rows', null],
  ])('%s', (_, r, target, shared) => {
    expect(sharedStylesheet(r, target)).toBe(shared)
  })

  /** The refs of a small tree. */
  const tree = (sources: Record<string, string>) => {
    const list = Object.entries(sources).map(([path, text]) => ({ path, text }))
    return { list, refs: list.flatMap((f) => importsOf(f.path, f.text)) }
  }

  it('finds a cycle of modules inside a folder, through a chain, and only one that loads', () => {
    const sources: Record<string, string> = {
      'n/index.ts': `export { Card } from './Card'`,
      'n/Card.tsx': `import { store } from './store'`,
      'n/store.ts': `import { frame } from './frame'\nimport type { Props } from './Card'`,
      'n/frame.ts': `export const frame = () => import('./Card')`,
      'n/Card.test.ts': `import { Card } from './index'`,
      'm/a.ts': `import { n } from '../n'`,
    }
    const quiet = tree(sources)
    expect(findCycle(moduleGraph(quiet.refs, moduleResolver(quiet.list)))).toBeNull()
    const loud = tree({ ...sources, 'n/frame.ts': `import { Card } from '.'` })
    expect(findCycle(moduleGraph(loud.refs, moduleResolver(loud.list)))).toEqual(['n/Card', 'n/store', 'n/frame', 'n/index', 'n/Card'])
  })

  it('finds the names no module imports', () => {
    const { list, refs } = tree({
      'n/index.ts': `export { offered, unasked } from './parts'\nexport { fromAll } from './records'`,
      'n/parts.ts': `export const offered = 1, unasked = 2, forTests = 3, inside = 4\nexport default offered`,
      'n/records.ts': `export * from './codes'`,
      'n/codes.ts': `export const fromAll = 1, neverAsked = 2`,
      'n/View.tsx': `export function View() {}\nexport default View\nexport interface ViewProps {}`,
      'n/parts.test.ts': `import { forTests } from './parts'`,
      'm/a.ts': `import { offered, fromAll } from '../n'\nconst loader = () => import('../n/View')\nexport const shown = (m: { View: unknown }) => m.View`,
    })
    expect(unusedExports(list, refs).sort()).toEqual(['m/a: shown', 'n/View: ViewProps', 'n/View: default', 'n/codes: neverAsked', 'n/index: unasked', 'n/parts: default', 'n/parts: inside'])
  })
})
