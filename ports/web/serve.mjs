// Serves a folder over http on localhost, for playing the page and for its
// tests, compressed with gzip as static hosts serve it. Usage:
// node serve.mjs FOLDER [PORT] [--log]  (PORT 0 picks a free one and prints
// "serving http://localhost:N/"; --log prints "GET /path" for each request).
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { gzipSync } from 'node:zlib';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.json': 'application/json',
  '.png': 'image/png',
};
// Already compressed: sent as they are.
const STORED = new Set(['.png']);

const [folder, portText = '8000', ...options] = process.argv.slice(2);
if (!folder) {
  console.error('usage: node serve.mjs FOLDER [PORT] [--log]');
  process.exit(2);
}
const root = normalize(folder);
const log = options.includes('--log');

// Each file's gzip form, made once for each version of the file.
const compressed = new Map();
function gzipped(file, body, modified) {
  const kept = compressed.get(file);
  if (kept && kept.modified === modified) {
    return kept.bytes;
  }
  const bytes = gzipSync(body, { level: 9 });
  compressed.set(file, { modified, bytes });
  return bytes;
}

const server = createServer(async (request, response) => {
  const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  if (log) {
    console.log(request.method + ' ' + path);
  }
  let file = normalize(join(root, path));
  if (file !== root && !file.startsWith(root.endsWith(sep) ? root : root + sep)) {
    response.writeHead(403).end();
    return;
  }
  try {
    let info = await stat(file);
    if (info.isDirectory()) {
      file = join(file, 'index.html');
      info = await stat(file);
    }
    let body = await readFile(file);
    const headers = {
      'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      'Vary': 'Accept-Encoding',
    };
    if (!STORED.has(extname(file)) && /\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
      body = gzipped(file, body, info.mtimeMs);
      headers['Content-Encoding'] = 'gzip';
    }
    headers['Content-Length'] = body.length;
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  } catch {
    response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
  }
});

server.listen(Number(portText), 'localhost', () => {
  console.log('serving http://localhost:' + server.address().port + '/');
});
