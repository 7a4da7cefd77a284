#!/usr/bin/env node
// What the search of a whole tree costs, measured in headless Chromium and in the run: the
// index's bytes per file, the time until the search page is ready, the time from a keystroke
// to its results shown (median over a table of queries typed letter by letter), the page's
// memory, and the run's time with the index against a build without it (warm and cold, round
// by round). Prints figures; it is not a test.
//
//   bench/search-bench.mjs --tree DIR [--tamblo PATH] [--baseline PATH] [--runs N]
//                          [--cold-runs N] [--jobs N] [--browser 0]
//
// --tree: a tree from bench/make-tree. With --tamblo, `tamblo -r --style modern` indexes it
// first (else its _tamblo/ must hold the search files already). With --baseline too, both
// programs index it --runs times warm and --cold-runs times with the page cache dropped (as
// root), alternating; the baseline is a build of the modern page without the index.
// --browser 0 leaves out the figures of the page, for the run's alone.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from '../tests/e2e/browser.mjs';

// What a user would type, letter by letter: words of the bench tree's names and tags, in
// other case and without their accents, alone and together.
const QUERIES = ['bjork', 'cafe', 'strasse', 'koln', 'tokyo', 'moon river', 'summer night',
  'Zoe', 'deja vu', 'lodz', '東京', 'привет', 'track05', 'remix 1995', 'ghost dance', 'ærø',
  'silver', 'cd-rom', 'IMG_0', 'r&b'];

function parseArgs(argv) {
  const opts = { runs: 5, 'cold-runs': 3, browser: 1 };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!['tree', 'tamblo', 'baseline', 'runs', 'cold-runs', 'jobs', 'browser'].includes(key) || argv[i + 1] === undefined) {
      console.error(`search-bench: bad argument "${argv[i]}"`);
      process.exit(2);
    }
    opts[key] = ['runs', 'cold-runs', 'jobs', 'browser'].includes(key) ? Number(argv[i + 1]) : path.resolve(argv[i + 1]);
  }
  if (!opts.tree) {
    console.error('usage: bench/search-bench.mjs --tree DIR [--tamblo PATH] [--baseline PATH] [--runs N] [--cold-runs N] [--jobs N] [--browser 0]');
    process.exit(2);
  }
  return opts;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const mib = (bytes) => (bytes / 2 ** 20).toFixed(1);

// One run; its wall time, and its processor time (user and system) where /usr/bin/time can
// tell it.
const TIME = fs.existsSync('/usr/bin/time') ? '/usr/bin/time' : null;
function runTamblo(program, opts, config) {
  const args = ['-r', '-q', '--style', 'modern', ...(opts.jobs ? ['-j', String(opts.jobs)] : []), opts.tree];
  const times = path.join(config, 'times');
  const command = TIME ? TIME : program;
  const all = TIME ? ['-f', '%U %S', '-o', times, program, ...args] : args;
  const start = process.hrtime.bigint();
  const r = spawnSync(command, all, { env: { ...process.env, XDG_CONFIG_HOME: config, LC_ALL: 'C.UTF-8' } });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (r.status !== 0) {
    console.error(`search-bench: ${program} ${args.join(' ')} ended with status ${r.status}\n${r.stderr}`);
    process.exit(1);
  }
  const cpu = TIME ? fs.readFileSync(times, 'utf8').trim().split(/\s+/).map(Number).reduce((a, b) => a + b, 0) : NaN;
  return { seconds, cpu };
}

function dropCaches() {
  spawnSync('sync');
  fs.writeFileSync('/proc/sys/vm/drop_caches', '3\n');
}

function timeRuns(opts, config) {
  const cold = opts['cold-runs'] > 0 && process.getuid?.() === 0;
  const rounds = [['warm', opts.runs], ...(cold ? [['cold', opts['cold-runs']]] : [])];
  console.log(`\nthe run: tamblo -r --style modern${opts.jobs ? ` -j ${opts.jobs}` : ''} with the index (new) and without it (baseline), round by round`);
  for (const [kind, n] of rounds) {
    const times = { new: [], baseline: [] };
    const cpus = { new: [], baseline: [] };
    const ratios = [];
    const cpuRatios = [];
    if (kind === 'warm') {
      runTamblo(opts.tamblo, opts, config);  // the caches filled, the pages as both leave them
      runTamblo(opts.baseline, opts, config);
    }
    for (let round = 0; round < n; round++) {
      // Which program goes first alternates, so that neither always meets the other's traces.
      const order = round % 2 ? ['baseline', 'new'] : ['new', 'baseline'];
      const t = {};
      for (const which of order) {
        if (kind === 'cold') dropCaches();
        t[which] = runTamblo(which === 'new' ? opts.tamblo : opts.baseline, opts, config);
        times[which].push(t[which].seconds);
        cpus[which].push(t[which].cpu);
      }
      ratios.push(t.new.seconds / t.baseline.seconds);
      cpuRatios.push(t.new.cpu / t.baseline.cpu);
    }
    const pct = (r) => `${r >= 1 ? '+' : ''}${((r - 1) * 100).toFixed(1)} %`;
    console.log(`  ${kind}, ${n} rounds: new ${median(times.new).toFixed(3)} s, baseline ${median(times.baseline).toFixed(3)} s, ` +
      `median ratio ${median(ratios).toFixed(3)} (${pct(median(ratios))}); ratios ${ratios.map((r) => r.toFixed(3)).join(' ')}`);
    if (TIME) {
      console.log(`    processor time (user + system): new ${median(cpus.new).toFixed(3)} s, baseline ${median(cpus.baseline).toFixed(3)} s, ` +
        `median ratio ${median(cpuRatios).toFixed(3)} (${pct(median(cpuRatios))}); ratios ${cpuRatios.map((r) => r.toFixed(3)).join(' ')}`);
    }
  }
  if (!cold && opts['cold-runs'] > 0) console.log('  cold: left out (dropping the page cache needs root)');
}

// The resident memory of the renderer that shows the page: the largest of the browser's
// renderers, as only this page is open.
function rendererRss() {
  let best = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmd.includes('--type=renderer')) continue;
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const rss = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024;
      best = Math.max(best, rss);
    } catch { /* gone */ }
  }
  return best;
}

async function browse(opts) {
  const index = path.join(opts.tree, '_tamblo', 'search-index.js');
  const page = path.join(opts.tree, '_tamblo', 'search.html');
  if (!fs.existsSync(index) || !fs.existsSync(page)) {
    console.error(`search-bench: ${opts.tree} holds no search files; give --tamblo`);
    process.exit(1);
  }
  const bytes = fs.statSync(index).size;
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tamblo-search-bench-'));
  const browser = await launchChromium(work);
  try {
    const tab = await browser.newPage();
    const cdp = await tab.context().newCDPSession(tab);
    await cdp.send('Performance.enable');
    const readies = [];
    let files = 0;
    for (let k = 0; k < 3; k++) {
      await tab.goto(pathToFileURL(page).href, { timeout: 120000 });
      await tab.waitForSelector('body[data-ready]', { timeout: 120000 });
      const r = await tab.evaluate(() => ({
        ready: performance.getEntriesByName('tamblo-ready')[0]?.startTime,
        files: Number(document.body.dataset.files),
      }));
      readies.push(r.ready);
      files = r.files;
    }
    console.log(`tree: ${opts.tree}`);
    console.log(`index: ${bytes.toLocaleString('en')} bytes, ${files.toLocaleString('en')} files, ` +
      `${(bytes / files).toFixed(1)} bytes per file`);
    console.log(`ready to search after opening: ${readies.map((t) => (t / 1000).toFixed(2)).join(' s, ')} s ` +
      `(median ${(median(readies) / 1000).toFixed(2)} s)`);

    // Each query typed into an empty box letter by letter: the time from the keystroke to its
    // first rows drawn, and to the last of its rows put in (the page adds them after it has
    // drawn the first). The next keystroke comes when all are in.
    const first = [];
    const all = [];
    const perQuery = [];
    for (const q of QUERIES) {
      const t = await tab.evaluate(async (query) => {
        const box = document.getElementById('q');
        const table = document.getElementById('results');
        const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        const complete = async () => {
          while (table.tBodies[0].rows.length < Number(table.dataset.rows ?? 0)) {
            await new Promise((resolve) => setTimeout(resolve, 0));
          }
        };
        box.value = '';
        box.dispatchEvent(new Event('input', { bubbles: true }));
        await frame();
        const out = [];
        for (let i = 1; i <= query.length; i++) {
          const start = performance.now();
          box.value = query.slice(0, i);
          box.dispatchEvent(new Event('input', { bubbles: true }));
          await frame();
          const shown = performance.now() - start;
          await complete();
          out.push([shown, performance.now() - start]);
        }
        return { out, status: document.getElementById('status').textContent };
      }, q);
      first.push(...t.out.map((x) => x[0]));
      all.push(...t.out.map((x) => x[1]));
      perQuery.push({ q, t: t.out.map((x) => x[0]), status: t.status });
    }
    const figures = (xs) => `median ${median(xs).toFixed(1)} ms, 90 % ${quantile(xs, 0.9).toFixed(1)} ms, ` +
      `slowest ${Math.max(...xs).toFixed(1)} ms`;
    console.log(`keystroke to its first rows drawn, ${first.length} keystrokes of ${QUERIES.length} queries: ${figures(first)}`);
    console.log(`keystroke to all its rows in: ${figures(all)}`);
    console.log('  per keystroke, to the first rows drawn:');
    for (const { q, t, status } of perQuery) {
      console.log(`  ${JSON.stringify(q).padEnd(16)} ${t.map((x) => x.toFixed(0).padStart(4)).join('')} ms   ${status}`);
    }
    const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    await cdp.send('HeapProfiler.collectGarbage').catch(() => {});
    const after = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    console.log(`memory of the page: JS heap ${mib(metrics.JSHeapUsedSize)} MiB used ` +
      `(${mib(after.JSHeapUsedSize)} MiB after a collection, ${mib(metrics.JSHeapTotalSize)} MiB reserved), ` +
      `renderer resident ${mib(rendererRss())} MiB`);
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

const opts = parseArgs(process.argv.slice(2));
console.log(`machine: ${os.cpus().length} processors, load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
const config = fs.mkdtempSync(path.join(os.tmpdir(), 'tamblo-search-bench-config-'));
if (opts.tamblo) runTamblo(opts.tamblo, opts, config);
if (opts.browser) await browse(opts);
if (opts.tamblo && opts.baseline) timeRuns(opts, config);
console.log(`machine: ${os.cpus().length} processors, load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
fs.rmSync(config, { recursive: true, force: true });
