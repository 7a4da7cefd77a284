// What the browser checks share: headless Chromium through playwright-core, a loopback web
// server, and the files that addresses reach.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));

export function findOnPath(name) {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch { /* not here */ }
  }
  return null;
}

// A browser of its own, its profile in `work`; the sandbox is left out only for root.
export async function launchChromium(work) {
  let chromium;
  try {
    chromium = (await import('playwright-core')).chromium;
  } catch (e) {
    console.error(`FAIL: playwright-core is not installed (${e.message}).\n` +
      `Install it with: npm ci --prefix ${HERE}`);
    process.exit(1);
  }
  const executablePath = findOnPath('chromium');
  if (!executablePath) {
    console.error('FAIL: chromium not found on PATH (Debian package chromium)');
    process.exit(1);
  }
  fs.mkdirSync(work, { recursive: true });
  return chromium.launch({
    executablePath,
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// Serves `root` on a free loopback port; resolves to { origin, stop }.
export function serve(root) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', root],
      { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    const timer = setTimeout(() => { server.kill(); reject(new Error('the web server did not start')); }, 15000);
    server.on('error', reject);
    server.stdout.on('data', (d) => {
      out += d;
      const m = /port (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ origin: `http://127.0.0.1:${m[1]}`, stop: () => server.kill() });
      }
    });
  });
}

// The plain file a file:// address reaches, or null.
export function fileTarget(href) {
  const u = new URL(href);
  if (u.protocol !== 'file:') return null;
  const p = fileURLToPath(u);
  return fs.existsSync(p) && fs.statSync(p).isFile() ? p : null;
}

// For a server of `root` at `origin`: the plain file an address reaches when the server
// answers it, or null.
export function httpTarget(origin, root) {
  return async (href) => {
    const u = new URL(href);
    if (u.origin !== origin) return null;
    const res = await fetch(u, { method: 'HEAD' });
    if (res.status !== 200) return null;
    const p = path.join(root, ...decodeURIComponent(u.pathname).split('/'));
    return fs.existsSync(p) && fs.statSync(p).isFile() ? p : null;
  };
}
