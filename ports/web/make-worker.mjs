// Writes the page's service worker: the page's files, each with the SHA-256 of
// its bytes, and a cache name made from their contents.
// Usage: node make-worker.mjs TEMPLATE PAGE_DIR
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, writeFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';

const [template, pageDir] = process.argv.slice(2);
const files = readdirSync(pageDir)
  .filter((name) => name !== 'sw.js' && !name.startsWith('.') && !name.endsWith('.tmp'))
  .sort();
const hash = createHash('sha256');
const integrity = {};
for (const name of files) {
  const bytes = readFileSync(join(pageDir, name));
  hash.update(name);
  hash.update(bytes);
  integrity[name] = 'sha256-' + createHash('sha256').update(bytes).digest('base64');
}
hash.update(readFileSync(template));
const cacheName = 'zandrel-' + hash.digest('hex').slice(0, 16);
const text = readFileSync(template, 'utf8').replace('@CACHE_NAME@', cacheName)
  .replace('@FILES@', JSON.stringify(integrity, null, 2));
writeFileSync(join(pageDir, 'sw.js.tmp'), text);
renameSync(join(pageDir, 'sw.js.tmp'), join(pageDir, 'sw.js'));
