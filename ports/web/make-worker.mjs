// Writes the page's service worker: the list of the page's files and a cache
// name made from their contents. Usage: node make-worker.mjs TEMPLATE PAGE_DIR
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, writeFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';

const [template, pageDir] = process.argv.slice(2);
const files = readdirSync(pageDir)
  .filter((name) => name !== 'sw.js' && !name.startsWith('.') && !name.endsWith('.tmp'))
  .sort();
const hash = createHash('sha256');
for (const name of files) {
  hash.update(name);
  hash.update(readFileSync(join(pageDir, name)));
}
hash.update(readFileSync(template));
const cacheName = 'zandrel-' + hash.digest('hex').slice(0, 16);
const list = JSON.stringify(['./', ...files]);
const text = readFileSync(template, 'utf8').replace('@CACHE_NAME@', cacheName).replace('@FILES@', list);
writeFileSync(join(pageDir, 'sw.js.tmp'), text);
renameSync(join(pageDir, 'sw.js.tmp'), join(pageDir, 'sw.js'));
