// The WebAssembly runner's saves are as crash-safe as the native runner's: in
// the same game it makes as many fsync calls (counted by strace), not none.
// usage: node syncs-test.mjs STRACE RUNNER.js NATIVE_PROGRAM SCRIPT
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const [strace, runner, native, script] = process.argv.slice(2).map((p) => resolve(p));

// The fsync and fdatasync calls of one game played in a folder of its own.
function syncsOf(command) {
  const folder = mkdtempSync(join(tmpdir(), 'zandrel-syncs-'));
  try {
    const run = spawnSync(strace, ['-f', '-qq', '-e', 'trace=fsync,fdatasync', '-o',
      join(folder, 'strace.txt'), ...command, '--headless', '--script', script,
      '--data-dir', '.', '--clock', '12:00:00.000'], { cwd: folder });
    if (run.error || run.status !== 0) {
      throw new Error(command.join(' ') + ': ' + (run.error || run.stderr));
    }
    return readFileSync(join(folder, 'strace.txt'), 'utf8').split('\n')
      .filter((line) => /\bf(data)?sync\(/.test(line)).length;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const nativeSyncs = syncsOf([native]);
const webSyncs = syncsOf([process.execPath, runner]);
console.log(`fsync calls in one game: native ${nativeSyncs}, WebAssembly ${webSyncs}`);
process.exit(nativeSyncs > 0 && webSyncs === nativeSyncs ? 0 : 1);
