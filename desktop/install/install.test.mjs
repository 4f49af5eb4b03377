// The installed program: `cmake --install` into scratch prefixes, the tree it writes, the desktop
// entry and AppStream metadata through their validators, the installed programs' --version and
// --help, staged installs, and scripts/install.sh --uninstall. Saves a picture of the icon at 32
// and 128 pixels on light and dark grounds (QUILLARY_SHOTS_DIR/icon-sizes.png).
//
// Environment: QUILLARY_BUILD_DIR (a configured and built tree), CMAKE_COMMAND, QUILLARY_APP_ID.
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { after, describe, test } from 'node:test'
import { fileURLToPath } from 'node:url'
import { deflateSync, crc32 } from 'node:zlib'
import { decodePng, desktopEntryKeys, pngHeader } from './reading.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const ROOT = join(here, '..', '..')
const BUILD = process.env.QUILLARY_BUILD_DIR
const CMAKE = process.env.CMAKE_COMMAND || 'cmake'
const APP_ID = process.env.QUILLARY_APP_ID || 'com.vorn.quillary'
const VERSION = /VERSION = "([^"]+)"/.exec(readFileSync(join(ROOT, 'core/include/quillary/version.hpp'), 'utf8'))[1]
assert.ok(BUILD, 'set QUILLARY_BUILD_DIR to the built tree')

const scratch = mkdtempSync(join(tmpdir(), 'quillary-install-'))
after(() => rmSync(scratch, { recursive: true, force: true }))

/** Installs the build into `prefix` (under DESTDIR when given); answers cmake's output. */
function install(prefix, { destdir } = {}) {
  const env = { ...process.env }
  delete env.DESTDIR
  if (destdir) env.DESTDIR = destdir
  return execFileSync(CMAKE, ['--install', BUILD, '--prefix', prefix], { env, encoding: 'utf8' })
}

/** Runs a command; answers { status, stdout, stderr }. */
function run(command, args, env = {}) {
  const r = spawnSync(command, args, { encoding: 'utf8', env: { PATH: process.env.PATH, LANG: 'C.UTF-8', ...env } })
  if (r.error) throw r.error
  return { status: r.status, stdout: r.stdout, stderr: r.stderr }
}

const ICON_SIZES = [32, 128, 256]
const EXPECTED_FILES = [
  'bin/Quillary',
  'bin/quillary-mcp',
  'share/quillary/third_party/THIRD_PARTY_NOTICES.md',
  `share/applications/${APP_ID}.desktop`,
  ...ICON_SIZES.map((s) => `share/icons/hicolor/${s}x${s}/apps/${APP_ID}.png`),
  `share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
  `share/metainfo/${APP_ID}.metainfo.xml`,
  'share/quillary/installed-files',
].sort()

describe('an install into a user prefix', () => {
  // A prefix with a blank and a character the desktop entry's Exec line must quote.
  const prefix = join(scratch, 'apps & tools')
  const output = install(prefix)

  test('writes the program, its companion, its resources, the entry, the icons and the metadata', () => {
    for (const file of EXPECTED_FILES) assert.ok(statSync(join(prefix, file)).isFile(), `${file} is installed`)
    for (const program of ['bin/Quillary', 'bin/quillary-mcp']) {
      assert.ok(statSync(join(prefix, program)).mode & 0o111, `${program} can be run`)
    }
    const listed = readFileSync(join(prefix, 'share/quillary/installed-files'), 'utf8').split('\n').filter(Boolean)
    assert.deepEqual([...listed].sort(), EXPECTED_FILES, 'the install lists exactly what it wrote')
    assert.doesNotMatch(output, /error/i)
  })

  test('the icons have the sizes of their folders, with an alpha channel', () => {
    for (const size of ICON_SIZES) {
      const header = pngHeader(readFileSync(join(prefix, `share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`)))
      assert.deepEqual([header.width, header.height, header.colorType], [size, size, 6], `${size} px icon`)
    }
    const svg = readFileSync(join(prefix, `share/icons/hicolor/scalable/apps/${APP_ID}.svg`), 'utf8')
    assert.match(svg, /<svg[^>]* viewBox="0 0 256 256"/)
  })

  test('the desktop entry starts the installed program and names the window class and icon', () => {
    const path = join(prefix, `share/applications/${APP_ID}.desktop`)
    const validated = run('desktop-file-validate', [path])
    assert.equal(validated.status, 0, validated.stdout + validated.stderr)
    assert.equal(validated.stdout + validated.stderr, '', 'no warnings')
    const keys = desktopEntryKeys(readFileSync(path, 'utf8'))
    assert.equal(keys.Exec, `"${prefix}/bin/Quillary"`)
    assert.equal(keys.TryExec, `${prefix}/bin/Quillary`)
    assert.equal(keys.Icon, APP_ID)
    assert.equal(keys.StartupWMClass, APP_ID)
    assert.equal(keys.Name, 'Quillary')
  })

  test('the AppStream metadata validates and describes this version', () => {
    const checked = run('appstreamcli', ['validate-tree', '--no-net', '--pedantic', prefix])
    assert.equal(checked.status, 0, checked.stdout + checked.stderr)
    const xml = readFileSync(join(prefix, `share/metainfo/${APP_ID}.metainfo.xml`), 'utf8')
    assert.match(xml, new RegExp(`<id>${APP_ID.replaceAll('.', '\\.')}</id>`))
    assert.match(xml, new RegExp(`<launchable type="desktop-id">${APP_ID.replaceAll('.', '\\.')}\\.desktop</launchable>`))
    assert.match(xml, new RegExp(`<release version="${VERSION.replaceAll('.', '\\.')}"`))
  })

  test('the installed programs answer --version and --help from the prefix', () => {
    const home = join(scratch, 'home')
    const env = { HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config') }
    assert.deepEqual(run(join(prefix, 'bin/Quillary'), ['--version'], env), { status: 0, stdout: `Quillary ${VERSION}\n`, stderr: '' })
    assert.deepEqual(run(join(prefix, 'bin/quillary-mcp'), ['--version'], env), {
      status: 0,
      stdout: `quillary-mcp ${VERSION}\n`,
      stderr: '',
    })
    const help = run(join(prefix, 'bin/Quillary'), ['--help'], env)
    assert.equal(help.status, 0, help.stderr)
    assert.match(help.stdout, /^Quillary \S+: a local day planner with daily notes\n/)
    for (const name of ['--version', '--automation', 'QUILLARY_DB', 'XDG_DATA_HOME']) assert.ok(help.stdout.includes(name), name)
    assert.ok(help.stdout.includes(`Planner:  ${join(home, 'data', APP_ID, 'quillary.db')}\n`), help.stdout)
    assert.ok(!existsSync(join(home, 'data')), '--help opens no planner')
    assert.deepEqual(run(join(prefix, 'bin/Quillary'), ['--frobnicate'], env), {
      status: 2,
      stdout: '',
      stderr: 'Quillary: unknown option --frobnicate\n',
    })
  })
})

test('a staged install (DESTDIR) writes under the stage and names the final prefix', () => {
  const stage = join(scratch, 'stage')
  install('/opt/quillary', { destdir: stage })
  for (const file of EXPECTED_FILES) assert.ok(existsSync(join(stage, 'opt/quillary', file)), file)
  const keys = desktopEntryKeys(readFileSync(join(stage, `opt/quillary/share/applications/${APP_ID}.desktop`), 'utf8'))
  assert.equal(keys.Exec, '/opt/quillary/bin/Quillary')
  const listed = readFileSync(join(stage, 'opt/quillary/share/quillary/installed-files'), 'utf8').split('\n').filter(Boolean)
  assert.deepEqual([...listed].sort(), EXPECTED_FILES)
})

test('uninstalling removes what the install wrote and nothing else', () => {
  const prefix = join(scratch, 'shared prefix')
  // Another application's files in the same folders.
  const foreign = ['bin/other-tool', 'share/applications/org.example.Other.desktop', 'share/icons/hicolor/32x32/apps/other.png']
  for (const file of foreign) {
    mkdirSync(dirname(join(prefix, file)), { recursive: true })
    writeFileSync(join(prefix, file), 'not ours\n')
  }
  install(prefix)
  const script = join(ROOT, 'scripts/install.sh')

  // A list that reaches outside the prefix is refused before anything is removed.
  const list = join(prefix, 'share/quillary/installed-files')
  const good = readFileSync(list, 'utf8')
  writeFileSync(list, `${good}../outside\n`)
  writeFileSync(join(scratch, 'outside'), 'keep\n')
  const refused = run(script, ['--uninstall', '--prefix', prefix], { HOME: scratch })
  assert.equal(refused.status, 1, refused.stdout + refused.stderr)
  assert.match(refused.stderr, /unexpected line: \.\.\/outside/)
  for (const file of EXPECTED_FILES) assert.ok(existsSync(join(prefix, file)), `${file} stays after a refused uninstall`)
  writeFileSync(list, good)

  const removed = run(script, ['--uninstall', '--prefix', prefix], { HOME: scratch })
  assert.equal(removed.status, 0, removed.stdout + removed.stderr)
  for (const file of EXPECTED_FILES) assert.ok(!existsSync(join(prefix, file)), `${file} is removed`)
  assert.ok(!existsSync(join(prefix, 'share/quillary')), 'the program\'s own folder goes')
  for (const file of foreign) assert.equal(readFileSync(join(prefix, file), 'utf8'), 'not ours\n', `${file} stays`)
  assert.equal(readFileSync(join(scratch, 'outside'), 'utf8'), 'keep\n')

  const again = run(script, ['--uninstall', '--prefix', prefix], { HOME: scratch })
  assert.equal(again.status, 1)
  assert.match(again.stderr, /no Quillary install in /)
})

test('the icon sizes are renderings of the drawing', (t) => {
  const renderer = spawnSync('rsvg-convert', ['--version'])
  if (renderer.error) return t.skip('not on this machine: rsvg-convert (librsvg2-bin) is not installed')
  const icons = join(ROOT, 'desktop/icons')
  for (const size of ICON_SIZES) {
    const rendered = decodePng(
      execFileSync('rsvg-convert', ['--width', String(size), '--height', String(size), '--format', 'png', join(icons, 'quillary.svg')]),
    )
    const kept = decodePng(readFileSync(join(icons, `quillary-${size}.png`)))
    assert.deepEqual([kept.width, kept.height], [size, size])
    let worst = 0
    for (let i = 0; i < kept.rgba.length; i++) worst = Math.max(worst, Math.abs(kept.rgba[i] - rendered.rgba[i]))
    assert.ok(worst <= 2, `quillary-${size}.png differs from the drawing by up to ${worst} (run desktop/icons/render.sh)`)
  }
  saveSizesPicture(icons)
})

/**
 * The icon as a desktop shows it, at 32 and 128 pixels, on the page's light and dark grounds; the
 * 32 px one also enlarged four times, pixel for pixel, to judge its sharpness.
 */
function saveSizesPicture(icons) {
  const shots = process.env.QUILLARY_SHOTS_DIR
  if (!shots) return
  const grounds = [[0xf7, 0xf7, 0xf7], [0x0c, 0x0c, 0x0c]]
  const shown = [
    { size: 32, zoom: 1 },
    { size: 128, zoom: 1 },
    { size: 32, zoom: 4 },
  ]
  const pad = 24
  const bandHeight = 128 + 2 * pad
  const width = pad + shown.reduce((w, { size, zoom }) => w + size * zoom + pad, 0)
  const height = grounds.length * bandHeight
  const out = Buffer.alloc(width * height * 3)
  grounds.forEach((ground, band) => {
    for (let y = band * bandHeight; y < (band + 1) * bandHeight; y++) {
      for (let x = 0; x < width; x++) out.set(ground, (y * width + x) * 3)
    }
    let left = pad
    for (const { size, zoom } of shown) {
      const icon = decodePng(readFileSync(join(icons, `quillary-${size}.png`)))
      const top = band * bandHeight + pad
      for (let y = 0; y < size * zoom; y++) {
        for (let x = 0; x < size * zoom; x++) {
          const p = (Math.floor(y / zoom) * size + Math.floor(x / zoom)) * 4
          const alpha = icon.rgba[p + 3] / 255
          const o = ((top + y) * width + left + x) * 3
          for (let c = 0; c < 3; c++) out[o + c] = Math.round(icon.rgba[p + c] * alpha + ground[c] * (1 - alpha))
        }
      }
      left += size * zoom + pad
    }
  })
  mkdirSync(shots, { recursive: true })
  writeFileSync(join(shots, 'icon-sizes.png'), encodeRgbPng(width, height, out))
}

function encodeRgbPng(width, height, rgb) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8)
    head.writeUInt32BE(data.length, 0)
    head.write(type, 4, 'latin1')
    const crc = Buffer.alloc(4)
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0)
    return Buffer.concat([head, data, crc])
  }
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(width, 0)
  ihdr.writeUInt32BE(height, 4)
  ihdr.set([8, 2, 0, 0, 0], 8)
  const raw = Buffer.alloc((width * 3 + 1) * height)
  for (let y = 0; y < height; y++) rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3)
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ])
}
