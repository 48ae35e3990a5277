// Plays every script with the WebAssembly headless runner and compares what
// it leaves with the native runner's recorded run: the trace, the saved files,
// the output and the exit status byte for byte, the shots pixel for pixel.
// usage: node same-game.mjs RUNNER.js SCRIPTS_DIR GOLDEN_DIR WORK_DIR
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { decodePng } from './png.mjs';

const [runner, scriptsDir, goldenDir, workDir] = process.argv.slice(2).map((p) => resolve(p));

// Leaves in out what run_one.sh leaves for the native runner.
function play(script, out) {
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out, { recursive: true });
  const run = spawnSync(process.execPath, [runner, '--headless', '--script', script,
    '--trace', 'trace.txt', '--data-dir', '.', '--clock', '12:00:00.000'], { cwd: out });
  if (run.error) {
    throw run.error;
  }
  writeFileSync(join(out, 'stdout.txt'), run.stdout);
  writeFileSync(join(out, 'stderr.txt'), run.stderr);
  writeFileSync(join(out, 'exit_status'), (run.status ?? 'signal ' + run.signal) + '\n');
}

function differences(golden, work) {
  const found = [];
  const names = new Set([...readdirSync(golden), ...readdirSync(work)]);
  for (const name of [...names].sort()) {
    const a = join(golden, name);
    const b = join(work, name);
    if (!existsSync(a) || !existsSync(b)) {
      found.push(name + ': only in ' + (existsSync(a) ? 'the native run' : 'this run'));
      continue;
    }
    if (name.endsWith('.png')) {
      const pa = decodePng(readFileSync(a));
      const pb = decodePng(readFileSync(b));
      if (pa.width !== pb.width || pa.height !== pb.height || !pa.rgb.equals(pb.rgb)) {
        found.push(name + ': other pixels');
      }
    } else if (!readFileSync(a).equals(readFileSync(b))) {
      found.push(name + ': other bytes');
    }
  }
  return found;
}

const scripts = readdirSync(scriptsDir).filter((n) => n.endsWith('.txt')).sort();
let failed = 0;
for (const file of scripts) {
  const name = basename(file, '.txt');
  const golden = join(goldenDir, name);
  const out = join(workDir, name);
  if (!existsSync(golden)) {
    console.log(`${name}: no native run recorded in ${golden}`);
    ++failed;
    continue;
  }
  play(join(scriptsDir, file), out);
  const found = differences(golden, out);
  const files = readdirSync(golden).length;
  console.log(found.length === 0 ? `${name}: same (${files} files)` : `${name}: DIFFERS`);
  for (const line of found) {
    console.log('  ' + line);
  }
  failed += found.length === 0 ? 0 : 1;
}
if (scripts.length === 0) {
  console.log('no scripts in ' + scriptsDir);
  failed = 1;
}
process.exit(failed === 0 ? 0 : 1);
