// The search page of a tree of modern pages, as a user meets it in headless Chromium: tamblo
// indexes a generated tree whose names are in many scripts, the tree is moved, and the page is
// opened by file:// and served under a sub-path. Queries are typed into the box; the rows must
// name exactly the expected files, best first, and every link must reach its file or page.
//
//   node search_test.mjs --tamblo PATH [--work DIR]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { fileTarget, httpTarget, launchChromium, serve } from './browser.mjs';

const failures = [];
function check(ok, message) {
  if (!ok) failures.push(message);
  return ok;
}

function parseArgs(argv) {
  const opts = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!['tamblo', 'work'].includes(key) || argv[i + 1] === undefined) {
      console.error(`search_test.mjs: bad argument "${argv[i]}"\n` +
        'usage: node search_test.mjs --tamblo PATH [--work DIR]');
      process.exit(2);
    }
    opts[key] = path.resolve(argv[i + 1]);
  }
  if (!opts.tamblo) {
    console.error('search_test.mjs: --tamblo is required');
    process.exit(2);
  }
  opts.work ??= fs.mkdtempSync(path.join(os.tmpdir(), 'tamblo-e2e-search-'));
  return opts;
}

// An ID3v1 tag: Latin-1 fields of 30 bytes, the year of 4.
function id3v1({ title = '', artist = '', album = '', year = '' }) {
  const field = (s, n) => {
    const b = Buffer.alloc(n);
    b.write(s, 'latin1');
    return b;
  };
  return Buffer.concat([Buffer.from('TAG'), field(title, 30), field(artist, 30), field(album, 30),
    field(year, 4), field('', 30), Buffer.from([255])]);
}

const HOSTILE = '<img src=x onerror="document.title=1">&amp; \'y\'.mp3';
// The tree: relative path -> the tag of an MP3 file (or null).
const TREE = {
  'Björk/Homogenic/01 Hunter.mp3': { artist: 'Björk', title: 'Hunter', album: 'Homogenic', year: '1997' },
  'Björk/Homogenic/02 Jóga.mp3': { artist: 'Björk', title: 'Jóga', album: 'Homogenic', year: '1997' },
  'Björk/Debut/Human Behaviour.mp3': { artist: 'Björk', title: 'Human Behaviour', album: 'Debut', year: '1993' },
  'Café del Mar/Volumen Uno/01 Energy 52.mp3': { artist: 'Energy 52', title: 'Café del Mar', album: 'Volumen Uno' },
  'Café del Mar/Volumen Uno/cover.jpg': null,
  'Lounge/café del mar (remix).MP3': null,
  'Lounge/CAFE DEL MAR.flac': null,
  'Lounge/Marmelade.txt': null,
  'Sigur Rós/Ágætis byrjun/Svefn-g-englar.ogg': null,
  '東京事変/教育/群青日和.mp3': null,
  'Мумий Тролль/Морская/Утекай.mp3': null,
  'Ελληνικά/Ωραία μέρα.wav': null,
  'Łódź/Straße nach Łódź.txt': null,
  [`Misc/${HOSTILE}`]: { title: '<b>bold</b> & "q"', artist: '</td><td>x' },
  'Misc/100% #1 ?.txt': null,
  'Misc/naïve & Zoë.m4a': null,
  'Misc/Hunter S. Thompson.pdf': null,
  ...Object.fromEntries(Array.from({ length: 320 }, (_, i) => [`Viele/Stück ${String(i).padStart(3, '0')}.txt`, null])),
};

function makeTree(root) {
  fs.rmSync(root, { recursive: true, force: true });
  for (const [rel, tag] of Object.entries(TREE)) {
    const file = path.join(root, ...rel.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, tag ? Buffer.concat([Buffer.alloc(400, 0xaa), id3v1(tag)]) : `${rel}\n`);
  }
}

// Queries as typed, and the files they must give; `first`, when given, leads the rows.
const QUERIES = [
  { query: 'bjork', files: ['Björk/Homogenic/01 Hunter.mp3', 'Björk/Homogenic/02 Jóga.mp3', 'Björk/Debut/Human Behaviour.mp3'] },
  { query: 'BJÖRK homogenic', files: ['Björk/Homogenic/01 Hunter.mp3', 'Björk/Homogenic/02 Jóga.mp3'] },
  { query: 'joga', files: ['Björk/Homogenic/02 Jóga.mp3'] },
  {
    query: 'cafe del mar',
    files: ['Café del Mar/Volumen Uno/01 Energy 52.mp3', 'Café del Mar/Volumen Uno/cover.jpg',
      'Lounge/café del mar (remix).MP3', 'Lounge/CAFE DEL MAR.flac'],
  },
  { query: 'hunter', files: ['Björk/Homogenic/01 Hunter.mp3', 'Misc/Hunter S. Thompson.pdf'], first: 'Björk/Homogenic/01 Hunter.mp3' },
  // A whole word before a part of one: "Mar" before "Marmelade".
  { query: 'mar lounge', files: ['Lounge/café del mar (remix).MP3', 'Lounge/CAFE DEL MAR.flac', 'Lounge/Marmelade.txt'], last: 'Lounge/Marmelade.txt' },
  { query: '東京', files: ['東京事変/教育/群青日和.mp3'] },
  { query: 'утекай', files: ['Мумий Тролль/Морская/Утекай.mp3'] },
  { query: 'МОРСКАЯ', files: ['Мумий Тролль/Морская/Утекай.mp3'] },
  { query: 'ωραια', files: ['Ελληνικά/Ωραία μέρα.wav'] },
  { query: 'lodz strasse', files: ['Łódź/Straße nach Łódź.txt'] },
  { query: 'agaetis ros', files: ['Sigur Rós/Ágætis byrjun/Svefn-g-englar.ogg'] },
  { query: 'naive zoe', files: ['Misc/naïve & Zoë.m4a'] },
  { query: '<b>bold', files: [`Misc/${HOSTILE}`] },
  { query: 'onerror', files: [`Misc/${HOSTILE}`] },
  { query: '100% #1 ?', files: ['Misc/100% #1 ?.txt'] },
  { query: 'bjork zzz', files: [] },
];

// Runs in the page: the rows shown and what their links point at.
function readResults() {
  return {
    status: document.getElementById('status').textContent,
    rows: [...document.querySelectorAll('#results tbody tr')].map((tr) => {
      const [file, folder] = tr.querySelectorAll('a');
      return {
        name: file.textContent, href: file.href, folder: folder.textContent, folderHref: folder.href,
        artist: tr.querySelector('.artist').textContent, title: tr.querySelector('.title').textContent,
        play: tr.querySelectorAll('button.play').length,
      };
    }),
    query: document.getElementById('q').value,
    hash: location.hash,
    elements: document.querySelectorAll('#results img:not([alt=""]), #results img[src=x], #results b, #results script').length,
    title: document.title,
  };
}

async function typeQuery(page, query) {
  const box = page.locator('#q');
  await box.fill('');
  await box.pressSequentially(query);
  // The first rows come at once, the others after the page has been drawn.
  await page.waitForFunction(() => {
    const table = document.getElementById('results');
    return table.tBodies[0].rows.length === Number(table.dataset.rows ?? 0);
  });
  return page.evaluate(readResults);
}

// Checks every query of the table in one view of the tree; `target` maps an address to the
// local file it reaches, or null.
async function checkView(page, view, treeRoot, name) {
  await page.goto(view.urlOf(path.join(treeRoot, '_tamblo', 'search.html')));
  await page.waitForSelector('body[data-ready]', { timeout: 10000 });
  const local = (rel) => path.join(treeRoot, ...rel.split('/'));
  for (const q of QUERIES) {
    const where = `${name}: "${q.query}"`;
    const shown = await typeQuery(page, q.query);
    const got = shown.rows.map((r) => r.name);
    const want = q.files.map((f) => f.split('/').pop());
    check(JSON.stringify([...got].sort()) === JSON.stringify([...want].sort()),
      `${where}: rows ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
    if (q.first) check(got[0] === q.first.split('/').pop(), `${where}: first row ${got[0]}, expected ${q.first}`);
    if (q.last) check(got.at(-1) === q.last.split('/').pop(), `${where}: last row ${got.at(-1)}, expected ${q.last}`);
    check(shown.hash === `#q=${encodeURIComponent(q.query)}`, `${where}: the address keeps ${shown.hash}`);
    check(shown.elements === 0 && shown.title.startsWith('Search'), `${where}: a name or tag became markup`);
    for (const row of shown.rows) {
      const rel = q.files.find((f) => f.split('/').pop() === row.name);
      if (!rel) continue;
      const reached = await view.target(row.href);
      check(reached === local(rel), `${where}: "${row.name}" links to ${row.href}, which reaches ${reached ?? 'nothing'}`);
      const page = await view.target(row.folderHref);
      check(page === path.join(path.dirname(local(rel)), 'Index.html'),
        `${where}: the folder of "${row.name}" links to ${row.folderHref}, which reaches ${page ?? 'nothing'}`);
      check(row.folder === ['Sammlung', ...rel.split('/').slice(0, -1)].join('/'),
        `${where}: the folder of "${row.name}" shows "${row.folder}"`);
      const playable = /\.(mp3|ogg|flac|m4a|wav)$/i.test(row.name);
      check(row.play === (playable ? 1 : 0), `${where}: "${row.name}" has ${row.play} play controls`);
    }
  }
  // The tags are shown as text, exactly.
  const hostile = (await typeQuery(page, 'onerror')).rows[0];
  check(hostile?.title === '<b>bold</b> & "q"' && hostile?.artist === '</td><td>x',
    `${name}: the hostile tags show as ${JSON.stringify(hostile)}`);
  // Many matches: a few hundred rows and the count of all.
  const many = await typeQuery(page, 'stuck');
  check(many.rows.length === 300 && /\b320\b/.test(many.status) && /\b300\b/.test(many.status),
    `${name}: "stuck" shows ${many.rows.length} rows and "${many.status}"`);
}

// The page's markup, as written and with rows shown, by html-validate's recommended rules;
// no serious or critical finding of axe-core, light and dark.
async function checkMarkup(page, view, treeRoot) {
  const require = createRequire(import.meta.url);
  let HtmlValidate;
  try {
    ({ HtmlValidate } = await import('html-validate'));
  } catch (e) {
    console.error(`FAIL: ${e.message}\nInstall the checks with: npm ci --prefix ${path.dirname(require.resolve('./package.json'))}`);
    process.exit(1);
  }
  const validator = new HtmlValidate({ extends: ['html-validate:recommended'] });
  const file = path.join(treeRoot, '_tamblo', 'search.html');
  await page.goto(view.urlOf(file));
  await page.waitForSelector('body[data-ready]');
  await typeQuery(page, 'bjork');
  const shown = await page.evaluate(() => `<!DOCTYPE html>\n${document.documentElement.outerHTML}`);
  for (const [name, report] of [['search.html', await validator.validateFile(file)],
    ['search.html with rows', await validator.validateString(shown)]]) {
    for (const r of report.results) {
      for (const m of r.messages) {
        if (m.severity === 2) check(false, `${name}: html-validate ${m.ruleId}: ${m.message} (line ${m.line})`);
      }
    }
  }
  const axe = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.addScriptTag({ content: axe });
    const found = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] }))
      .violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length, help: v.help })));
    for (const v of found) {
      check(!['serious', 'critical'].includes(v.impact), `search page (${scheme}): axe ${v.id} (${v.impact}): ${v.help}, ${v.nodes} node(s)`);
    }
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

// The query lives in the address: opened with it, back and forward, by hand.
async function checkAddress(page, view, treeRoot, name) {
  const url = view.urlOf(path.join(treeRoot, '_tamblo', 'search.html'));
  await page.goto(`${url}#q=${encodeURIComponent('Björk debut')}`);
  await page.waitForSelector('body[data-ready]');
  let shown = await page.evaluate(readResults);
  check(shown.query === 'Björk debut' && shown.rows.length === 1 && shown.rows[0].name === 'Human Behaviour.mp3',
    `${name}: opened with a query, the page shows "${shown.query}" and ${JSON.stringify(shown.rows.map((r) => r.name))}`);
  await typeQuery(page, 'hunter');
  await page.waitForTimeout(1300);  // a pause ends one search
  await typeQuery(page, 'naive');
  await page.goBack();
  shown = await page.evaluate(readResults);
  check(shown.query === 'hunter' && shown.rows.length === 2, `${name}: back gives "${shown.query}" with ${shown.rows.length} rows`);
  await page.goBack();
  shown = await page.evaluate(readResults);
  check(shown.query === 'Björk debut' && shown.rows.length === 1, `${name}: back again gives "${shown.query}"`);
  await page.goForward();
  shown = await page.evaluate(readResults);
  check(shown.query === 'hunter', `${name}: forward gives "${shown.query}"`);
}

function run(tamblo, args, env = {}) {
  const r = spawnSync(tamblo, args, { encoding: 'utf8', env: { ...process.env, ...env } });
  if (r.status !== 0) {
    console.error(`FAIL: tamblo ${args.join(' ')} ended with status ${r.status}\n${r.stderr}`);
    process.exit(1);
  }
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  fs.mkdirSync(opts.work, { recursive: true });
  const config = path.join(opts.work, 'config');
  const env = { XDG_CONFIG_HOME: config, LC_ALL: 'C.UTF-8', LANG: '', LC_MESSAGES: '' };
  const made = path.join(opts.work, 'made', 'Sammlung');
  makeTree(made);
  const indexOf = (root) => path.join(root, '_tamblo', 'search-index.js');

  // The index is the same for every number of threads.
  run(opts.tamblo, ['-r', '--style', 'modern', '-j', '1', made], env);
  const one = fs.readFileSync(indexOf(made));
  run(opts.tamblo, ['-r', '--style', 'modern', '-j', '8', made], env);
  check(Buffer.compare(one, fs.readFileSync(indexOf(made))) === 0, 'the index of -j 8 differs from that of -j 1');
  check(fs.existsSync(path.join(made, '_tamblo', 'search.html')) && fs.existsSync(path.join(made, '_tamblo', 'search.js')),
    'a whole-tree modern run wrote no search page or script');
  // A run on one level leaves the index alone; a classic run writes none.
  const before = fs.statSync(indexOf(made)).mtimeMs;
  fs.writeFileSync(path.join(made, 'Lounge', 'new.txt'), 'new\n');
  run(opts.tamblo, ['--style', 'modern', made], env);
  check(fs.statSync(indexOf(made)).mtimeMs === before && Buffer.compare(one, fs.readFileSync(indexOf(made))) === 0,
    'a run on one level changed the index');
  fs.rmSync(path.join(made, 'Lounge', 'new.txt'));
  const classic = path.join(opts.work, 'classic', 'Sammlung');
  makeTree(classic);
  run(opts.tamblo, ['-r', classic], env);
  check(!fs.existsSync(path.join(classic, '_tamblo')), 'a classic run wrote the search files');

  // German labels by the locale, as the command line's messages.
  run(opts.tamblo, ['-r', '--style', 'modern', made], { ...env, LC_ALL: 'de_DE.UTF-8' });
  check(/<html lang="de">/.test(fs.readFileSync(path.join(made, '_tamblo', 'search.html'), 'utf8')),
    'with LC_ALL=de_DE.UTF-8 the search page is not German');
  run(opts.tamblo, ['-r', '--style', 'modern', made], env);

  // The tree moved elsewhere, opened by file:// and served under a sub-path.
  const moved = path.join(opts.work, 'moved', 'sub', 'Sammlung');
  fs.rmSync(path.dirname(moved), { recursive: true, force: true });
  fs.mkdirSync(path.dirname(moved), { recursive: true });
  fs.renameSync(made, moved);
  const server = await serve(path.join(opts.work, 'moved'));
  const views = [
    { name: 'file://', urlOf: (p) => pathToFileURL(p).href, target: fileTarget },
    {
      name: 'http under /sub/',
      urlOf: (p) => `${server.origin}/${path.relative(path.join(opts.work, 'moved'), p).split(path.sep).map(encodeURIComponent).join('/')}`,
      target: httpTarget(server.origin, path.join(opts.work, 'moved')),
    },
  ];
  const browser = await launchChromium(opts.work);
  try {
    const page = await browser.newPage();
    const dialogs = [];
    page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
    for (const view of views) {
      await checkView(page, view, moved, view.name);
      await checkAddress(page, view, moved, view.name);
    }
    check(dialogs.length === 0, `a name opened dialogs: ${dialogs.join(', ')}`);
    await checkMarkup(page, views[0], moved);

    // Without a script: the note and a way to the root page.
    const still = await browser.newPage({ javaScriptEnabled: false });
    await still.goto(views[0].urlOf(path.join(moved, '_tamblo', 'search.html')));
    const note = await still.evaluate(() => ({
      text: document.querySelector('noscript')?.textContent ?? '',
      href: document.querySelector('main a')?.href,
      form: document.getElementById('search').hidden,
    }));
    check(/needs JavaScript/.test(note.text) && note.form, `without a script the page shows "${note.text}"`);
    check(fileTarget(note.href ?? 'about:blank') === path.join(moved, 'Index.html'),
      `without a script the page links to ${note.href}`);
    await still.close();
  } finally {
    await browser.close();
    server.stop();
  }
  if (failures.length) {
    for (const f of failures) console.error(`FAIL: ${f}`);
    process.exit(1);
  }
  console.log(`search: ${QUERIES.length} queries, 2 views: ok`);
}

await main();
