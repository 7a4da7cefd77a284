// End-to-end checks of the modern pages (tamblo -r --style modern) in headless Chromium, on a
// copy of the sample tree and on a generated tree with names in many scripts, hostile names and
// tags, every sound kind and a cover.
//
//   node modern_test.mjs --tamblo PATH [--sample DIR] [--work DIR] [--shots DIR]
//
// Each tree is indexed in one place and moved to another before it is checked, opened by file://
// and served under a sub-path by a server that declares charset=utf-8. For every page: one row
// per file and one link per folder, in a file manager's order; every link, picture and audio
// source resolves; every picture loads; at 390 px nothing scrolls sideways; html-validate
// (recommended rules) finds no error; axe-core finds no serious or critical violation, light and
// dark. On the generated tree: sorting by each column by clicks, the filter by typing, and with
// JavaScript off every row and link is there. Screenshots at 1280 and 390 px, light and dark.
import { spawnSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { fileTarget, httpTarget, launchChromium } from './browser.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const RUN_FILES = new Set(['index.html', 'autorun.inf', 'shelexec.exe']);

const failures = [];
function check(ok, message) {
  if (!ok && failures.length < 200) failures.push(message);
  return ok;
}

function parseArgs(argv) {
  const opts = { sample: path.resolve(HERE, '../../sample/Musik') };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!['tamblo', 'sample', 'work', 'shots'].includes(key) || argv[i + 1] === undefined) {
      console.error(`modern_test.mjs: bad argument "${argv[i]}"`);
      process.exit(2);
    }
    opts[key] = path.resolve(argv[i + 1]);
  }
  if (!opts.tamblo) {
    console.error('modern_test.mjs: --tamblo is required');
    process.exit(2);
  }
  opts.work ??= fs.mkdtempSync(path.join(os.tmpdir(), 'tamblo-e2e-modern-'));
  opts.shots ??= opts.work;
  return opts;
}

// An ID3v1 block: Latin-1 fields cut to their width.
function id3v1({ title = '', artist = '', album = '', year = '' }) {
  const b = Buffer.alloc(128);
  b.write('TAG', 0, 'latin1');
  b.write(title, 3, 30, 'latin1');
  b.write(artist, 33, 30, 'latin1');
  b.write(album, 63, 30, 'latin1');
  b.write(year, 93, 4, 'latin1');
  b[127] = 255;
  return b;
}

// An ID3v2.4 tag of UTF-8 text frames.
function id3v2(fields) {
  const frames = [];
  for (const [id, value] of Object.entries(fields)) {
    const body = Buffer.concat([Buffer.from([3]), Buffer.from(value, 'utf8')]);
    const head = Buffer.alloc(10);
    head.write(id, 0, 'latin1');
    const n = body.length;
    head.set([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127], 4);
    frames.push(head, body);
  }
  const all = Buffer.concat(frames);
  const n = all.length;
  const head = Buffer.from([0x49, 0x44, 0x33, 4, 0, 0, (n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127]);
  return Buffer.concat([head, all]);
}

const AUDIO = Buffer.alloc(2000, 0xaa);

// The generated tree; gives what its MP3 files' rows must show, by path below the root.
function makeTree(root) {
  fs.rmSync(root, { recursive: true, force: true });
  const tags = {};
  const put = (rel, bytes = Buffer.from('x'), time = null) => {
    const p = path.join(root, ...rel.split('/'));
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, bytes);
    if (time) fs.utimesSync(p, time, time);
  };
  const mp3 = (rel, v1, v2) => {
    put(rel, Buffer.concat([v2 ? id3v2(v2) : Buffer.alloc(0), AUDIO, v1 ? id3v1(v1) : Buffer.alloc(0)]));
    const shown = v2 ? { artist: v2.TPE1 ?? '', title: v2.TIT2 ?? '', album: v2.TALB ?? '', year: v2.TDRC ?? '' }
      : { artist: v1?.artist ?? '', title: v1?.title ?? '', album: v1?.album ?? '', year: v1?.year ?? '' };
    tags[rel] = shown;
  };
  const day = (n) => new Date(Date.UTC(2020, 0, 1 + n, 12, 30));
  mp3('Björk/1983 - Quiet/Track 2.mp3', { title: 'Zwei', artist: 'Björk', album: 'Quiet', year: '1983' });
  mp3('Björk/1983 - Quiet/Track 10.mp3', { title: 'Zehn', artist: 'Björk', album: 'Quiet', year: '1983' });
  mp3('Björk/1983 - Quiet/track 1.mp3', null, { TIT2: 'Eins', TPE1: 'Björk Guðmundsdóttir', TALB: 'Quiet', TDRC: '1984' });
  put('Björk/1983 - Quiet/Cover.JPG', fs.readFileSync(path.join(HERE, '../../support/pictures/MP3.gif')));
  mp3('Русский/Песня.mp3', null, { TIT2: 'Песня', TPE1: 'Группа «Кино»', TALB: 'Звезда', TDRC: '1989' });
  put('Русский/Другая.flac', AUDIO);
  put('Ελληνικά/Τραγούδι.ogg', AUDIO);
  put('日本語/曲 (ライブ).opus', AUDIO);
  put('العربية/أغنية.m4a', AUDIO);
  put('עברית/שיר.aac', AUDIO);
  put('हिन्दी/गीत.wav', AUDIO);
  put('emoji 🎵 folder/🎶.m4b', AUDIO);
  put('한국어/노래.oga', AUDIO);
  put('中文/歌.wma', AUDIO);
  mp3('Sänger.mp3', { title: '"><img src=x onerror=alert(1)>', artist: '<script>alert(1)</script>', album: 'A & B', year: '2001' });
  mp3('Straßenmusik.mp3', { title: 'Straße', artist: 'Zoë', album: '', year: '1999' });
  mp3('a:b.mp3', { title: 'Doppelpunkt', artist: 'Ärzte', album: 'Ö', year: '2010' });
  put('<b>fett</b>.txt', Buffer.alloc(10), day(3));
  put('a"b\'c.txt', Buffer.alloc(2500), day(1));
  put('50% off #1?.txt', Buffer.alloc(1200000), day(7));
  put(' leading space.txt', Buffer.alloc(5), day(2));
  put('back\\slash.txt', Buffer.alloc(700), day(5));
  put('über.m3u8', Buffer.from('#EXTM3U\n'), day(4));
  put('liste.m3u', Buffer.from('Sänger.mp3\n'), day(6));
  put('klavier.mid', AUDIO, day(8));
  put('Ton.aif', AUDIO, day(9));
  put('Ton.aiff', AUDIO, day(10));
  put('Zahl 9.txt', Buffer.alloc(9), day(11));
  put('zahl 10.txt', Buffer.alloc(90000), day(12));
  put(`${'lang'.repeat(40)}.txt`, Buffer.alloc(1), day(13));
  put('fremd/Index.html', Buffer.from('<html><body>not ours</body></html>\n'));
  put('fremd/notiz.txt');
  fs.mkdirSync(path.join(root, 'leer'), { recursive: true });
  // Deep enough that the pages at the bottom shorten their breadcrumb.
  put(`tief/${Array.from({ length: 12 }, (_, i) => `e${i + 1}`).join('/')}/unten.txt`);
  return tags;
}

function copySample(sample, target) {
  fs.rmSync(target, { recursive: true, force: true });
  fs.cpSync(sample, target, {
    recursive: true,
    preserveTimestamps: true,
    filter: (src) => src === sample || !['index.html', 'autorun.inf', 'autorun', '_tamblo'].includes(path.basename(src).toLowerCase()),
  });
}

function runTamblo(opts, args, config) {
  const r = spawnSync(opts.tamblo, args, { env: { ...process.env, XDG_CONFIG_HOME: config, LC_ALL: 'C.UTF-8' }, encoding: 'utf8' });
  if (r.error || r.status !== 0) {
    console.error(`FAIL: tamblo ${args.join(' ')} ended with status ${r.status}\n${r.stderr}`);
    process.exit(1);
  }
}

// What a directory's page must list: folders (not "autorun", not the asset folder at the root)
// and plain files (not the run's own).
function expectedListing(dir, isRoot) {
  const files = [];
  const dirs = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    if (e.name.startsWith('.')) continue;
    if (e.isDirectory()) {
      if (e.name.toLowerCase() !== 'autorun' && !(isRoot && e.name === '_tamblo')) dirs.push(e.name);
    } else if (e.isFile() && !RUN_FILES.has(e.name.toLowerCase())) {
      files.push(e.name);
    }
  }
  return { files: files.sort(), dirs: dirs.sort() };
}

function ownPage(file) {
  try {
    return fs.readFileSync(file, 'utf8').includes('<meta name="generator" content="Tamblo">');
  } catch {
    return false;
  }
}

function walk(root) {
  const out = [];
  const visit = (dir) => {
    out.push(dir);
    for (const d of expectedListing(dir, dir === root).dirs) visit(path.join(dir, d));
  };
  visit(root);
  return out;
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.svg': 'image/svg+xml', '.png': 'image/png', '.gif': 'image/gif', '.jpg': 'image/jpeg' };

// Serves `root` on loopback, declaring charset=utf-8 for every text, as common servers do.
function serve(root) {
  return new Promise((resolve) => {
    const server = http.createServer((req, res) => {
      let rel;
      try {
        rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
      } catch {
        res.writeHead(400).end();
        return;
      }
      const p = path.join(root, ...rel.split('/'));
      if (!p.startsWith(root) || !fs.existsSync(p) || !fs.statSync(p).isFile()) {
        res.writeHead(404).end();
        return;
      }
      const type = TYPES[path.extname(p).toLowerCase()] ?? 'application/octet-stream';
      res.writeHead(200, { 'Content-Type': type });
      res.end(req.method === 'HEAD' ? undefined : fs.readFileSync(p));
    });
    server.listen(0, '127.0.0.1', () => resolve({ origin: `http://127.0.0.1:${server.address().port}`, stop: () => server.close() }));
  });
}

// Runs in the page: what it shows.
function readPage() {
  const table = document.getElementById('files');
  return {
    heading: document.querySelector('h1')?.textContent ?? null,
    title: document.title,
    folders: [...document.querySelectorAll('.folders li a')].map((a) => ({ text: a.textContent, href: a.href })),
    rows: table ? [...table.tBodies[0].rows].map((tr) => ({
      name: tr.cells[0].querySelector('a').textContent,
      href: tr.cells[0].querySelector('a').href,
      cells: [...tr.cells].map((c) => c.textContent),
      hidden: tr.hidden,
    })) : [],
    heads: table ? [...table.tHead.rows[0].cells].map((th) => th.textContent) : [],
    links: [...document.querySelectorAll('a[href]')].map((a) => a.href),
    crumbs: [...document.querySelectorAll('.crumbs li')].map((li) => ({ text: li.textContent, href: li.querySelector('a')?.href ?? null, title: li.querySelector('a')?.title ?? '' })),
    images: [...document.images].map((i) => ({ src: i.src, width: i.naturalWidth, complete: i.complete })),
    audio: [...document.querySelectorAll('audio')].map((a) => ({ src: a.src, preload: a.getAttribute('preload') })),
    styled: getComputedStyle(document.documentElement).getPropertyValue('--bg').trim() !== '',
    scrollWidth: document.documentElement.scrollWidth,
    innerWidth: window.innerWidth,
  };
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  let HtmlValidate;
  try {
    ({ HtmlValidate } = await import('html-validate'));
  } catch (e) {
    console.error(`FAIL: ${e.message}\nInstall the checks with: npm ci --prefix ${HERE}`);
    process.exit(1);
  }
  const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  const validator = new HtmlValidate({ extends: ['html-validate:recommended'] });

  const trees = [];
  for (const name of ['Musik', 'Sammlung']) {
    const made = path.join(opts.work, 'made', name);
    const moved = path.join(opts.work, 'moved', 'sub path', name);
    let tags = {};
    if (name === 'Musik') copySample(opts.sample, made);
    else tags = makeTree(made);
    runTamblo(opts, ['-r', '-q', '--style', 'modern', made], path.join(opts.work, 'config'));
    fs.rmSync(moved, { recursive: true, force: true });
    fs.mkdirSync(path.dirname(moved), { recursive: true });
    fs.renameSync(made, moved);
    trees.push({ name, root: moved, tags });
  }

  const server = await serve(path.join(opts.work, 'moved'));
  const browser = await launchChromium(path.join(opts.work, 'browser'));
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));

    for (const tree of trees) {
      const views = [
        { name: 'file', urlOf: (dir) => pathToFileURL(path.join(dir, 'Index.html')).href,
          target: async (href) => fileTarget(href) },
        { name: 'http', urlOf: (dir) => `${server.origin}/${path.relative(path.join(opts.work, 'moved'), path.join(dir, 'Index.html')).split(path.sep).map(encodeURIComponent).join('/')}`,
          target: httpTarget(server.origin, path.join(opts.work, 'moved')) },
      ];
      const dirs = walk(tree.root).filter((d) => ownPage(path.join(d, 'Index.html')));
      for (const dir of dirs) {
        const rel = path.relative(tree.root, dir);
        const { files, dirs: subdirs } = expectedListing(dir, dir === tree.root);
        // The page's markup, once per page.
        const report = await validator.validateFile(path.join(dir, 'Index.html'));
        for (const r of report.results) {
          for (const m of r.messages) {
            if (m.severity === 2) check(false, `${tree.name}/${rel}: html-validate ${m.ruleId}: ${m.message} (line ${m.line})`);
          }
        }
        for (const view of views) {
          const where = `${tree.name}/${rel || '(root)'} (${view.name})`;
          const res = await page.goto(view.urlOf(dir));
          check(res === null || res.ok(), `${where}: not served`);
          // The cover loads lazily: give every picture its time before the page is read.
          await page.waitForFunction(() => [...document.images].every((i) => i.complete), null, { timeout: 15000 }).catch(() => {});
          const shown = await page.evaluate(readPage);
          const parts = [tree.name, ...rel.split(path.sep).filter(Boolean)];
          check(shown.heading === parts.at(-1), `${where}: heading "${shown.heading}"`);
          check(shown.title === (parts.length > 1 ? `${parts.at(-1)} – ${tree.name}` : tree.name), `${where}: title "${shown.title}"`);
          // Deep down: the root, an ellipsis leading to the nearest folder left out (named in
          // its title), and the last folders above the page; twelve entries at most.
          const n = parts.length;
          const shortened = n > 12;
          const shownAt = shortened ? [0, ...Array.from({ length: 11 }, (_, k) => n - 11 + k)] : parts.map((_, k) => k);
          const texts = shownAt.map((k, i) => (shortened && i === 1 ? '\u2026' : parts[k]));
          check(JSON.stringify(shown.crumbs.map((c) => c.text)) === JSON.stringify(texts), `${where}: breadcrumb ${JSON.stringify(shown.crumbs)}`);
          if (shortened) check(shown.crumbs[1]?.title === parts[n - 11], `${where}: the ellipsis is titled "${shown.crumbs[1]?.title}"`);
          for (let i = 0; i + 1 < shown.crumbs.length; ++i) {
            const want = path.join(tree.root, ...parts.slice(1, shownAt[i] + 1), 'Index.html');
            check((await view.target(shown.crumbs[i].href)) === want, `${where}: breadcrumb ${i} leads to ${shown.crumbs[i].href}`);
          }
          check(shown.styled, `${where}: the style sheet did not load`);
          check(JSON.stringify(shown.rows.map((r) => r.name).sort()) === JSON.stringify(files),
            `${where}: rows ${JSON.stringify(shown.rows.map((r) => r.name))}, expected ${JSON.stringify(files)}`);
          check(JSON.stringify(shown.folders.map((f) => f.text).sort()) === JSON.stringify(subdirs),
            `${where}: folders ${JSON.stringify(shown.folders.map((f) => f.text))}, expected ${JSON.stringify(subdirs)}`);
          for (const row of shown.rows) {
            check((await view.target(row.href)) === path.join(dir, row.name), `${where}: the row "${row.name}" leads to ${row.href}`);
            const t = tree.tags[[...parts.slice(1), row.name].join('/')];
            if (t) {
              const cells = row.cells.slice(3, 7);
              check(JSON.stringify(cells) === JSON.stringify([t.artist, t.title, t.album, t.year]),
                `${where}: the row "${row.name}" shows the tags ${JSON.stringify(cells)}, expected ${JSON.stringify(t)}`);
            }
          }
          for (const f of shown.folders) {
            check((await view.target(f.href)) === path.join(dir, f.text, 'Index.html'), `${where}: the folder "${f.text}" leads to ${f.href}`);
          }
          for (const href of shown.links) check((await view.target(href)) !== null || href.endsWith('/_tamblo/search.html'), `${where}: the link ${href} reaches nothing`);
          for (const img of shown.images) {
            check((await view.target(img.src)) !== null && img.width > 0, `${where}: the picture ${img.src} did not load`);
          }
          for (const a of shown.audio) {
            check(a.preload === 'none' && (await view.target(a.src)) !== null, `${where}: the audio source ${a.src} reaches nothing`);
          }
          if (view.name !== 'file') continue;
          for (const scheme of ['light', 'dark']) {
            await page.emulateMedia({ colorScheme: scheme });
            await page.addScriptTag({ content: axeSource });
            const result = await page.evaluate(async () => {
              const r = await window.axe.run(document, { resultTypes: ['violations'] });
              return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length, help: v.help }));
            });
            for (const v of result) {
              check(!['serious', 'critical'].includes(v.impact), `${where} (${scheme}): axe ${v.id} (${v.impact}): ${v.help}, ${v.nodes} node(s)`);
            }
          }
          await page.emulateMedia({ colorScheme: 'light' });
          await page.setViewportSize({ width: 390, height: 800 });
          const narrow = await page.evaluate(readPage);
          check(narrow.scrollWidth <= narrow.innerWidth, `${where}: at 390 px the page is ${narrow.scrollWidth} px wide`);
          await page.setViewportSize({ width: 1280, height: 800 });
        }
      }
      console.log(`modern: ${tree.name}: ${dirs.length} pages checked 2 ways`);
    }

    // The file manager's order, sorting and the filter on the generated tree's root.
    const root = trees[1].root;
    await page.goto(pathToFileURL(path.join(root, 'Index.html')).href);
    let shown = await page.evaluate(readPage);
    const names = shown.rows.map((r) => r.name);
    const before = (a, b) => check(names.indexOf(a) >= 0 && names.indexOf(a) < names.indexOf(b), `order: "${a}" not before "${b}" in ${JSON.stringify(names)}`);
    before('Sänger.mp3', 'Straßenmusik.mp3');
    before('Zahl 9.txt', 'zahl 10.txt');
    const quiet = path.join(root, 'Björk', '1983 - Quiet', 'Index.html');
    await page.goto(pathToFileURL(quiet).href);
    const quietNames = (await page.evaluate(readPage)).rows.map((r) => r.name);
    check(JSON.stringify(quietNames) === JSON.stringify(['Cover.JPG', 'track 1.mp3', 'Track 2.mp3', 'Track 10.mp3']), `order in Quiet: ${JSON.stringify(quietNames)}`);
    // The cover loads lazily: wait for it rather than read it the moment the page is open.
    const coverLoaded = await page.waitForFunction(() => {
      const img = document.querySelector('img.cover');
      return img !== null && img.complete && img.naturalWidth > 0;
    }, null, { timeout: 15000 }).then(() => true, () => false);
    check(coverLoaded, 'the cover of Quiet did not load');

    await page.goto(pathToFileURL(path.join(root, 'Index.html')).href);
    shown = await page.evaluate(readPage);
    const collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });
    const numeric = await page.evaluate(() => [...document.querySelectorAll('#files thead th')].map((th) => th.classList.contains('n')));
    for (let col = 0; col < shown.heads.length; ++col) {
      // The table comes sorted by name: its first click reverses it.
      for (const direction of col === 0 ? ['descending', 'ascending'] : ['ascending', 'descending']) {
        await page.locator('#files thead th').nth(col).locator('button').click();
        const state = await page.evaluate((c) => ({
          sort: document.querySelectorAll('#files thead th')[c].getAttribute('aria-sort'),
          keys: [...document.getElementById('files').tBodies[0].rows].map((tr) => {
            const cell = tr.cells[c];
            return { v: cell.hasAttribute('data-v') ? Number(cell.getAttribute('data-v')) : cell.textContent, name: tr.cells[0].textContent };
          }),
        }), col);
        check(state.sort === direction, `sort by ${shown.heads[col]}: aria-sort ${state.sort}, expected ${direction}`);
        check(state.keys.length === shown.rows.length, `sort by ${shown.heads[col]}: rows lost`);
        const keys = col === 0 ? state.keys.map((k) => names.indexOf(k.name)) : state.keys.map((k) => k.v);
        for (let i = 0; i + 1 < keys.length; ++i) {
          const c = typeof keys[i] === 'number' ? keys[i] - keys[i + 1] : collator.compare(keys[i], keys[i + 1]);
          check(direction === 'ascending' ? c <= 0 : c >= 0,
            `sort by ${shown.heads[col]} ${direction}: ${JSON.stringify(keys[i])} before ${JSON.stringify(keys[i + 1])}`);
        }
        check(!numeric[col] || keys.every((k) => typeof k === 'number'), `sort by ${shown.heads[col]}: not by number`);
      }
    }
    // The filter, reached by the keyboard: case and accents folded.
    await page.reload();
    await page.locator('#filter').focus();
    await page.keyboard.type('SANGER');
    let rows = (await page.evaluate(readPage)).rows.filter((r) => !r.hidden).map((r) => r.name);
    check(JSON.stringify(rows) === JSON.stringify(['Sänger.mp3']), `filter "SANGER" shows ${JSON.stringify(rows)}`);
    const folders = await page.evaluate(() => [...document.querySelectorAll('.folders li')].filter((li) => !li.hidden).length);
    check(folders === 0, `filter "SANGER" leaves ${folders} folders`);
    for (let i = 0; i < 6; ++i) await page.keyboard.press('Backspace');
    await page.keyboard.type('txt');
    rows = (await page.evaluate(readPage)).rows.filter((r) => !r.hidden).map((r) => r.name);
    const txt = shown.rows.map((r) => r.name).filter((n) => n.includes('txt'));
    check(JSON.stringify(rows) === JSON.stringify(txt), `filter "txt" shows ${JSON.stringify(rows)}, expected ${JSON.stringify(txt)}`);
    check(errors.length === 0, `script errors: ${errors.join('; ')}`);

    // Without JavaScript every row and link is there, in name order.
    const noScript = await browser.newContext({ javaScriptEnabled: false });
    const plain = await noScript.newPage();
    for (const dir of walk(root).filter((d) => ownPage(path.join(d, 'Index.html')))) {
      await plain.goto(pathToFileURL(path.join(dir, 'Index.html')).href);
      const s = await plain.evaluate(readPage);
      const { files, dirs: subdirs } = expectedListing(dir, dir === root);
      check(s.rows.length === files.length && s.folders.length === subdirs.length,
        `without script ${path.relative(root, dir) || '(root)'}: ${s.rows.length} rows, ${s.folders.length} folders`);
      check(s.links.length >= files.length + subdirs.length, `without script: links missing`);
    }
    await noScript.close();

    // Screenshots of a page with tags and a cover.
    fs.mkdirSync(opts.shots, { recursive: true });
    const shotPage = path.join(trees[0].root, 'Anna & Ben', 'Erste Töne', 'Index.html');
    for (const [width, height] of [[1280, 720], [390, 844]]) {
      for (const scheme of ['light', 'dark']) {
        const ctx = await browser.newContext({ viewport: { width, height }, colorScheme: scheme });
        const p = await ctx.newPage();
        await p.goto(pathToFileURL(shotPage).href);
        const shot = path.join(opts.shots, `modern-${width}-${scheme}.png`);
        await p.screenshot({ path: shot, fullPage: true });
        await ctx.close();
        console.log(`modern: screenshot ${shot}`);
      }
    }
  } finally {
    await browser.close();
    server.stop();
  }
  if (failures.length) {
    for (const f of failures) console.error(`FAIL: ${f}`);
    process.exit(1);
  }
  console.log('modern: all checks passed');
}

main().catch((e) => {
  console.error(`FAIL: ${e.stack ?? e}`);
  process.exit(1);
});
