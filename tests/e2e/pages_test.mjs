// End-to-end checks of the pages as a user sees them: tamblo indexes a copy of the sample tree
// and headless Chromium opens every page it wrote.
//
//   node pages_test.mjs pages   --tamblo PATH [--sample DIR] [--work DIR] [--shots DIR] [--program-dir DIR]
//   node pages_test.mjs autorun --tamblo PATH [--sample DIR] [--work DIR] [--shots DIR] [--program-dir DIR]
//   further options: --cwd DIR (the folder tamblo runs in), --pictures-in DIR (every picture of
//   a page must lie there, for an installed program), --wine-prefix DIR (--tamblo is a Windows
//   program, run through Wine in that prefix; addresses with a drive letter are read as Windows
//   reads them, through the prefix's drives), --tree DIR (check the pages already written in
//   DIR instead of indexing a copy of the sample)
//
// pages:   tamblo -r; every page opened as a file:// URL.
// autorun: tamblo -r -a; the disc folder served as the web root on 127.0.0.1, every page opened
//          through http://, so the root-relative links and pictures resolve as they would on a disc.
// relative, relative-autorun: tamblo -r --relative (and -a); the tree is then moved to another
//          folder and every page opened there as a file:// URL, and again through http:// with
//          the tree served under a sub-path; every picture must come from the tree's Autorun.
// Both check, for every page: one table row per listed file and one link per subdirectory; every
// link and picture resolves to the file it names; every picture has loaded; the tag lines of each
// MP3 row show what mp3info reports. Each writes a screenshot of one page into --shots.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { fileTarget, findOnPath, serve } from './browser.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const EXCLUDED = new Set(['index.html', 'autorun.inf', 'shelexec.exe']);
const SOUND_PICTURE = { '.mp3': 'MP3.gif', '.m3u': 'M3U.gif', '.wav': 'Music.gif', '.mid': 'Music.gif' };
const SCREENSHOT_PAGE = { pages: '', autorun: 'Anna & Ben/Erste Töne' };
const MODES = ['pages', 'autorun', 'relative', 'relative-autorun'];

// A picture shown in several rows fails once per page, not once per row.
const failures = new Set();
function check(ok, message) {
  if (!ok) failures.add(message);
  return ok;
}

function parseArgs(argv) {
  const mode = argv[0];
  if (!MODES.includes(mode)) usage(`unknown mode "${mode ?? ''}"`);
  const opts = { mode, sample: path.resolve(HERE, '../../sample/Musik') };
  for (let i = 1; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!['tamblo', 'sample', 'work', 'shots', 'program-dir', 'cwd', 'pictures-in',
      'wine-prefix', 'tree'].includes(key) || argv[i + 1] === undefined) {
      usage(`bad argument "${argv[i]}"`);
    }
    opts[key] = path.resolve(argv[i + 1]);
  }
  if (!opts.tamblo && !opts.tree) usage('--tamblo or --tree is required');
  opts.work ??= fs.mkdtempSync(path.join(os.tmpdir(), `tamblo-e2e-${mode}-`));
  opts.shots ??= opts.work;
  return opts;
}

function usage(why) {
  console.error(`pages_test.mjs: ${why}\n` +
    'usage: node pages_test.mjs pages|autorun|relative|relative-autorun --tamblo PATH [--sample DIR] [--work DIR] [--shots DIR] [--program-dir DIR]');
  process.exit(2);
}

async function loadPlaywright() {
  try {
    return (await import('playwright-core')).chromium;
  } catch (e) {
    console.error(`FAIL: playwright-core is not installed (${e.message}).\n` +
      `Install it with: npm ci --prefix ${HERE}`);
    process.exit(1);
  }
}

// A copy of the sample tree without pages or autorun files of an earlier run in place.
function copySample(sample, target) {
  if (!fs.existsSync(sample)) {
    console.error(`FAIL: sample tree ${sample} not found`);
    process.exit(1);
  }
  fs.rmSync(target, { recursive: true, force: true });
  fs.cpSync(sample, target, {
    recursive: true,
    preserveTimestamps: true,
    filter: (src) => {
      const name = path.basename(src).toLowerCase();
      return src === sample || !['index.html', 'autorun.inf', 'autorun'].includes(name);
    },
  });
}

// A Unix path as a Windows program under Wine names it: through the drive Z:, Wine's "/".
const wineName = (p) => `Z:${p.split('/').join('\\')}`;

function runTamblo(opts, args, config) {
  const extra = opts['program-dir'] ? ['--program-dir', opts['program-dir']] : [];
  const wine = opts['wine-prefix'];
  const command = wine ? 'wine' : opts.tamblo;
  const all = wine ? [opts.tamblo, ...args.map((a) => (a.startsWith('/') ? wineName(a) : a)), ...extra]
    : [...args, ...extra];
  const r = spawnSync(command, all, {
    env: wine
      ? { ...process.env, WINEPREFIX: wine, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=', LC_ALL: 'C.UTF-8' }
      : { ...process.env, XDG_CONFIG_HOME: config },
    cwd: opts.cwd,
    encoding: 'utf8',
  });
  if (r.error || r.status !== 0) {
    console.error(`FAIL: tamblo ${args.join(' ')} ended with status ${r.status}` +
      `${r.error ? ` (${r.error.message})` : ''}\n${r.stderr}`);
    process.exit(1);
  }
}

// What a page must show for one directory: its plain files and its subdirectories as the
// host lists them (names beginning with "." are hidden), less the run's own files.
function expectedListing(dir) {
  const files = [];
  const dirs = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    if (e.name.startsWith('.')) continue;
    if (e.isDirectory() && e.name.toLowerCase() !== 'autorun') dirs.push(e.name);
    else if (e.isFile() && !EXCLUDED.has(e.name.toLowerCase())) files.push(e.name);
  }
  return { files: files.sort(), dirs: dirs.sort() };
}

function walk(root) {
  const out = [root];
  for (const d of expectedListing(root).dirs) out.push(...walk(path.join(root, d)));
  return out;
}

// The four tag fields as mp3info reads them; ID3v1 text is Latin-1.
function mp3infoTag(file) {
  const r = spawnSync('mp3info', ['-p', '%a\x01%t\x01%l\x01%y', file]);
  if (r.error) {
    console.error(`FAIL: mp3info cannot be run (${r.error.message})`);
    process.exit(1);
  }
  const [artist = '', title = '', album = '', year = ''] =
    Buffer.from(r.stdout).toString('latin1').split('\x01').map((s) => s.trim());
  return { artist, title, album, year };
}

// The lines the row of an MP3 file shows for its tag, in the words of the page.
function tagLines({ artist, title, album, year }) {
  const lines = [];
  if (artist) lines.push(`Artist : ${artist}`);
  if (title) lines.push(`Titel : ${title}`);
  if (album) lines.push(year ? `Album : ${album} (${year})` : `Album : ${album}`);
  else if (year) lines.push(`Jahr : ${year}`);
  return lines;
}

const squash = (s) => s.replace(/\u00a0/g, ' ').replace(/\s+/g, ' ').trim();

// Runs in the page: what it shows and where its links and pictures point.
async function readPage() {
  const loads = (url) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth);
    img.onerror = () => resolve(0);
    img.src = url;
  });
  const bg = document.body.getAttribute('background');
  const background = bg === null ? null : new URL(bg, document.baseURI).href;
  return {
    heading: document.querySelector('h1')?.textContent.trim() ?? null,
    tables: document.querySelectorAll('table').length,
    rows: [...document.querySelectorAll('table tr')].map((tr) => ({
      links: [...tr.querySelectorAll('a')].map((a) => ({ href: a.href, raw: a.getAttribute('href'), text: a.textContent })),
      images: [...tr.querySelectorAll('img')].map((i) => i.src),
      rawImages: [...tr.querySelectorAll('img')].map((i) => i.getAttribute('src')),
      lines: tr.innerText.split('\n'),
    })),
    links: [...document.links].map((a) => ({ href: a.href, raw: a.getAttribute('href'), text: a.textContent.trim() })),
    images: [...document.images].map((i) => ({
      src: i.src, raw: i.getAttribute('src'), width: i.naturalWidth, id: i.id, alt: i.alt, attributes: i.getAttributeNames(),
    })),
    background,
    rawBackground: bg,
    backgroundWidth: background === null ? 0 : await loads(background),
  };
}

// Checks one page. `target(url)` maps a link's URL to the local path it reaches, or null when
// it reaches nothing; `where` names the page in messages; every picture must lie in
// `picturesIn` when it is given.
async function checkPage(page, dir, url, target, where, picturesIn, winePrefix) {
  const response = await page.goto(url);
  if (!check(response === null || response.ok(), `${where}: page not served (${response?.status()})`)) return;
  const shown = winePrefix ? await readWinePage(page, winePrefix) : await page.evaluate(readPage);
  const { files, dirs } = expectedListing(dir);

  // The file table: one row per listed file, each linking to that file.
  check(shown.tables === (files.length > 0 ? 1 : 0),
    `${where}: ${shown.tables} tables shown, expected ${files.length > 0 ? 1 : 0} for ${files.length} files`);
  check(shown.rows.length === files.length,
    `${where}: ${shown.rows.length} table rows for ${files.length} files (${files.join(', ')})`);
  const rowNames = shown.rows.map((r) => r.links[0]?.text ?? '(no link)');
  check(JSON.stringify([...rowNames].sort()) === JSON.stringify(files),
    `${where}: rows name ${JSON.stringify(rowNames)}, expected ${JSON.stringify(files)}`);
  for (const row of shown.rows) {
    const name = row.links[0]?.text;
    if (!name) continue;
    const reached = await target(row.links[0].href);
    check(reached === path.join(dir, name),
      `${where}: the row of "${name}" links to ${row.links[0].href}, which reaches ${reached ?? 'nothing'}`);
    const ext = name.slice(-4).toLowerCase();
    const picture = SOUND_PICTURE[ext];
    const pictures = row.images.map((src) => decodeURIComponent(new URL(src).pathname.split('/').pop()));
    check(JSON.stringify(pictures) === JSON.stringify(picture ? [picture] : []),
      `${where}: the row of "${name}" shows the pictures ${JSON.stringify(pictures)}, expected ${picture ?? 'none'}`);
    if (ext === '.mp3') {
      const want = tagLines(mp3infoTag(path.join(dir, name)));
      const got = row.lines.map(squash).filter((l) => /^(Artist|Titel|Album|Jahr) :/.test(l));
      check(JSON.stringify(got) === JSON.stringify(want),
        `${where}: the row of "${name}" shows the tag lines ${JSON.stringify(got)}; mp3info reports ${JSON.stringify(want)}`);
    }
  }

  // One link per subdirectory, to that subdirectory's page.
  const subPages = [];
  for (const link of shown.links) {
    const reached = await target(link.href);
    if (reached !== null && path.basename(reached) === 'Index.html') subPages.push(reached);
  }
  const wantPages = dirs.map((d) => path.join(dir, d, 'Index.html')).sort();
  check(JSON.stringify(subPages.sort()) === JSON.stringify(wantPages),
    `${where}: links to subdirectory pages ${JSON.stringify(subPages)}, expected ${JSON.stringify(wantPages)}`);

  // Every link and picture resolves; every picture has loaded.
  for (const link of shown.links) {
    if (link.href.startsWith('mailto:')) continue;
    check((await target(link.href)) !== null, `${where}: the link "${link.text}" (${link.href}) reaches no file`);
  }
  const inPictures = (p) => !picturesIn || (p !== null && path.dirname(p) === picturesIn);
  for (const img of shown.images) {
    const reached = await target(img.src);
    check(reached !== null, `${where}: the picture ${img.src} reaches no file`);
    check(img.width > 0, `${where}: the picture ${img.src} did not load`);
    check(inPictures(reached), `${where}: the picture ${img.src} is not one of ${picturesIn}`);
    // The id names the picture whole: a path cut at a blank would leave stray attributes.
    check(img.id === img.alt && img.attributes.length === 9,
      `${where}: the picture ${img.src} has the id "${img.id}" and the attributes ${img.attributes.join(' ')}`);
  }
  const background = shown.background === null ? null : await target(shown.background);
  check(background !== null && shown.backgroundWidth > 0,
    `${where}: the background picture ${shown.background} did not load`);
  check(inPictures(background), `${where}: the background ${shown.background} is not one of ${picturesIn}`);
  return shown;
}

// The file URL of an address that begins with a drive letter ("C:\\Program Files\\..."), as
// Windows would open it, found through the Wine prefix's drives; null when it has no drive.
function wineDriveFile(prefix, address) {
  const m = /^([A-Za-z]):[\\/](.*)$/.exec(address ?? '');
  if (!m) return null;
  let root;
  try {
    root = fs.realpathSync(path.join(prefix, 'dosdevices', `${m[1].toLowerCase()}:`));
  } catch {
    return 'about:blank#no-such-drive';
  }
  const parts = m[2].split(/[\\/]/).filter(Boolean).map((part) => {
    try { return decodeURIComponent(part); } catch { return part; }
  });
  return pathToFileURL(path.join(root, ...parts)).href;
}

// Addresses with a drive letter are Windows paths, which Chromium on Linux cannot follow: they
// are replaced by the files they name, and their pictures loaded from there.
async function readWinePage(page, prefix) {
  const shown = await page.evaluate(readPage);
  const load = (url) => page.evaluate((u) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth);
    img.onerror = () => resolve(0);
    img.src = u;
  }), url);
  for (const link of [...shown.links, ...shown.rows.flatMap((r) => r.links)]) {
    link.href = wineDriveFile(prefix, link.raw) ?? link.href;
  }
  for (const row of shown.rows) {
    row.images = row.images.map((src, i) => wineDriveFile(prefix, row.rawImages[i]) ?? src);
  }
  for (const img of shown.images) {
    const file = wineDriveFile(prefix, img.raw);
    if (file) {
      img.src = file;
      img.width = await load(file);
    }
  }
  const background = wineDriveFile(prefix, shown.rawBackground);
  if (background) {
    shown.background = background;
    shown.backgroundWidth = await load(background);
  }
  return shown;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const executablePath = findOnPath('chromium');
  if (!executablePath) {
    console.error('FAIL: chromium not found on PATH (Debian package chromium)');
    process.exit(1);
  }
  const chromium = await loadPlaywright();

  const autorun = opts.mode === 'autorun' || opts.mode === 'relative-autorun';
  const relative = opts.mode.startsWith('relative');
  // With relative addresses the tree is indexed in one place and checked in another.
  const made = path.join(opts.work, relative ? 'made' : '', 'Musik');
  const disc = opts.tree ?? (relative ? path.join(opts.work, 'moved', 'elsewhere', 'Musik') : made);
  if (!opts.tree) {
    copySample(opts.sample, made);
    const flags = [...(autorun ? ['-a'] : []), ...(relative ? ['--relative'] : [])];
    runTamblo(opts, ['-r', ...flags, made], path.join(opts.work, 'config'));
    if (relative) {
      fs.rmSync(path.dirname(path.dirname(disc)), { recursive: true, force: true });
      fs.mkdirSync(path.dirname(disc), { recursive: true });
      fs.renameSync(made, disc);
    }
  }
  if (autorun) {
    for (const f of ['Autorun.inf', 'Autorun/shelexec.exe', 'Autorun/MP3.gif', 'Autorun/M3U.gif',
      'Autorun/Folder_Blue.gif', 'Autorun/background.gif', 'Autorun/Music.gif']) {
      check(fs.existsSync(path.join(disc, f)), `${opts.mode}: ${f} missing from the disc folder`);
    }
  } else if (relative) {
    for (const f of ['Autorun.inf', 'Autorun/shelexec.exe']) {
      check(!fs.existsSync(path.join(disc, f)), `${opts.mode}: ${f} written without -a`);
    }
  }
  const picturesIn = opts['pictures-in'] ?? (relative ? path.join(disc, 'Autorun') : undefined);

  // The ways of opening the pages: by file://, or served over http:// with the tree at `under`
  // below the server's root.
  const servers = [];
  const byFile = {
    name: 'file',
    urlOf: (dir) => pathToFileURL(path.join(dir, 'Index.html')).href,
    target: fileTarget,
  };
  async function byHttp(root) {
    const server = await serve(root);
    servers.push(server);
    const { origin } = server;
    const under = path.relative(root, disc).split(path.sep).filter(Boolean);
    return {
      name: under.length ? `http under /${under.join('/')}` : 'http',
      urlOf: (dir) => {
        const rel = path.relative(disc, dir).split(path.sep).filter(Boolean);
        return `${origin}/${[...under, ...rel, 'Index.html'].map(encodeURIComponent).join('/')}`;
      },
      target: async (href) => {
        const u = new URL(href);
        if (u.origin !== origin) return null;
        const res = await fetch(u, { method: 'HEAD' });
        if (res.status !== 200) return null;
        const p = path.join(root, ...decodeURIComponent(u.pathname).split('/'));
        return fs.existsSync(p) && fs.statSync(p).isFile() ? p : null;
      },
    };
  }
  const views = relative ? [byFile, await byHttp(path.dirname(path.dirname(disc)))]
    : autorun ? [await byHttp(disc)] : [byFile];

  const isRoot = process.getuid?.() === 0;
  fs.mkdirSync(opts.work, { recursive: true });
  const profile = fs.mkdtempSync(path.join(opts.work, 'profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    chromiumSandbox: !isRoot,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport: { width: 820, height: 480 },
  });
  try {
    const page = context.pages()[0] ?? await context.newPage();
    const dirs = walk(disc);
    for (const view of views) {
      for (const dir of dirs) {
        const where = `${opts.mode} page of ${path.relative(disc, dir) || '(root)'}` +
          (views.length > 1 ? ` (${view.name})` : '');
        const shown = await checkPage(page, dir, view.urlOf(dir), view.target, where, picturesIn,
          opts['wine-prefix']);
        // The heading names the directory: its full path, in autorun mode its path on the disc,
        // with relative addresses its path from the tree's own name; a Windows program names it
        // without the drive.
        const sep = opts['wine-prefix'] ? '\\' : '/';
        const below = path.relative(disc, dir).split(path.sep).filter(Boolean);
        const shownPath = relative ? [path.basename(disc), ...below].join(sep)
          : autorun ? `${sep}${below.join(sep)}` : dir.split('/').join(sep);
        const heading = `Inhalt von: ${shownPath}`;
        if (shown) check(shown.heading === heading, `${where}: heading "${shown.heading}", expected "${heading}"`);
      }
    }
    if (opts.mode in SCREENSHOT_PAGE) {
      const shotDir = path.join(disc, SCREENSHOT_PAGE[opts.mode]);
      fs.mkdirSync(opts.shots, { recursive: true });
      const shot = path.join(opts.shots, autorun ? 'sample-autorun.png' : 'sample-page.png');
      await page.goto(views[0].urlOf(shotDir));
      await page.screenshot({ path: shot, fullPage: true });
      console.log(`${opts.mode}: screenshot ${shot}`);
    }
    console.log(`${opts.mode}: ${dirs.length} pages checked ${views.length} way(s)`);
  } finally {
    await context.close();
    for (const server of servers) server.stop();
  }

  if (failures.size) {
    for (const f of failures) console.error(`FAIL: ${f}`);
    process.exit(1);
  }
  console.log(`${opts.mode}: all checks passed`);
}

main().catch((e) => {
  console.error(`FAIL: ${e.stack ?? e}`);
  process.exit(1);
});
