// A small static server for the built page on 127.0.0.1, sending the production content security
// policy: 'self' plus the SHA-256 of every script module, as the desktop program serves it.
import { createHash } from 'node:crypto'
import { readFileSync, readdirSync, statSync } from 'node:fs'
import { createServer } from 'node:http'
import { extname, join, normalize, sep } from 'node:path'

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
}

function listFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    return statSync(path).isDirectory() ? listFiles(path) : [path]
  })
}

/** The policy the desktop program sends with the entry document. */
export function productionPolicy(dist) {
  const hashes = listFiles(dist)
    .filter((f) => f.endsWith('.js'))
    .map((f) => `'sha256-${createHash('sha256').update(readFileSync(f)).digest('base64')}'`)
    .sort()
  return [
    "default-src 'self'",
    "img-src 'self' data: blob:",
    "style-src 'self' 'unsafe-inline'",
    "font-src 'self' data:",
    ["script-src 'self'", ...hashes].join(' '),
    "connect-src 'self'",
  ].join('; ')
}

export function startServer(dist) {
  const policy = productionPolicy(dist)
  const root = normalize(dist + sep)
  const server = createServer((req, res) => {
    let path
    try {
      path = decodeURIComponent(new URL(req.url ?? '/', 'http://127.0.0.1').pathname)
    } catch {
      path = '/'
    }
    let file = normalize(join(root, path))
    // Anything outside the build, a folder or a missing file gets the entry document.
    if (!file.startsWith(root) || !safeIsFile(file)) file = join(root, 'index.html')
    const type = TYPES[extname(file)] ?? 'application/octet-stream'
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' }
    if (type === 'text/html') headers['Content-Security-Policy'] = policy
    res.writeHead(200, headers)
    res.end(readFileSync(file))
  })
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      resolve({ url: `http://127.0.0.1:${port}`, policy, close: () => new Promise((r) => server.close(r)) })
    })
  })
}

function safeIsFile(path) {
  try {
    return statSync(path).isFile()
  } catch {
    return false
  }
}
