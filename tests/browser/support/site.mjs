// site.mjs: the default site for the browser tests, as `./nimbal demo`
// sets it up (scripts/demo.sh into a private run directory, served by the
// real nimbald on a port the system chooses), and Debian's Chromium driven
// by playwright-core with a fresh profile.
//
// Everything started here is stopped by the returned stop() functions;
// every directory made here is removed by them.
import { spawn, execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, mkdirSync, accessSync, constants } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, delimiter, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = resolve(here, '..', '..', '..');
export const buildDir = process.env.NIMBAL_BUILD_DIR || join(sourceDir, 'build');
// Where a failing test leaves its screenshot.
export const failureDir = process.env.NIMBAL_BROWSER_OUT || join(buildDir, 'browser-failures');

function run(argv, options = {}) {
  return new Promise((done) => {
    execFile(argv[0], argv.slice(1), { ...options, maxBuffer: 16 << 20 }, (error, stdout, stderr) => {
      done({ status: error ? (error.code ?? 1) : 0, output: String(stdout) + String(stderr) });
    });
  });
}

async function waitFor(check, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const value = check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
  return null;
}

// Sets the demo site up and starts its daemon. Resolves to
// { url, password, runDir, stop }. options.prepare(runDir), when given,
// runs after the set-up and before the daemon starts (settings of a test).
export async function startSite(options = {}) {
  const top = mkdtempSync(join(tmpdir(), 'nimbal-browser-'));
  const runDir = join(top, 'run');
  const setup = await run(['/bin/bash', join(sourceDir, 'scripts', 'demo.sh'), buildDir,
                           '--run-dir', runDir, '--port', '0', '--setup-only']);
  if (setup.status !== 0) {
    rmSync(top, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    throw new Error('the demo set-up failed:\n' + setup.output);
  }
  const match = /log in as "demo" with the password (\S+)/.exec(setup.output);
  if (!match) throw new Error('the set-up printed no demo password:\n' + setup.output);
  if (options.prepare) await options.prepare(runDir);
  const daemon = spawn(join(runDir, 'nimbald'), ['-console'], {
    cwd: runDir, env: { ...process.env, NIMBAL_HOME: runDir }, stdio: 'ignore',
  });
  const portFile = join(runDir, 'nimbald.port');
  const port = await waitFor(() => existsSync(portFile) && readFileSync(portFile, 'utf8').trim(), 20000);
  const stop = async () => {
    if (daemon.exitCode === null) {
      const ended = new Promise((r) => daemon.once('exit', r));
      daemon.kill('SIGTERM');
      await Promise.race([ended, new Promise((r) => setTimeout(r, 10000))]);
      if (daemon.exitCode === null) daemon.kill('SIGKILL');
    }
    // Session processes end on their own after the daemon and may still be
    // closing their files: the removal tries again while the tree changes.
    rmSync(top, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  };
  if (!port) {
    await stop();
    throw new Error('nimbald did not start');
  }
  return { url: `http://127.0.0.1:${port}/`, password: match[1], runDir, stop };
}

// The first "chromium" on PATH.
export function findChromium() {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    const candidate = join(dir, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

// Chromium with a fresh profile; options go to the browser context
// (viewport, javaScriptEnabled). Resolves to { context, stop }.
export async function launchBrowser(options = {}) {
  const executablePath = findChromium();
  if (!executablePath) throw new Error('no chromium on PATH (scripts/deps.sh installs it)');
  const profile = mkdtempSync(join(tmpdir(), 'nimbal-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  // The sandbox needs an unprivileged user; root has to do without.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args, ...options,
  });
  const stop = async () => {
    await context.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, stop };
}

const require = createRequire(import.meta.url);
const axePath = require.resolve('axe-core/axe.min.js');

// The serious and critical accessibility violations axe-core finds on the
// page, as readable lines ("" when there are none); `exclude` lists CSS
// selectors of parts left out of the check.
export async function seriousViolations(page, exclude = []) {
  await page.addScriptTag({ path: axePath });
  const results = await page.evaluate(async (leftOut) =>
    // eslint-disable-next-line no-undef
    axe.run(leftOut.length ? { include: [document], exclude: leftOut.map((s) => [s]) } : document,
            { resultTypes: ['violations'] }), exclude);
  return results.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`)
    .join('\n');
}

// True when nothing of the page lies beyond the window's width.
export async function fitsTheWidth(page) {
  return page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
}

// Runs body(page) in a new page of the context; when it fails, the page's
// screenshot is kept as failureDir/<name>.png before the failure goes on.
export async function withPage(context, name, body) {
  const page = await context.newPage();
  try {
    await body(page);
  } catch (error) {
    mkdirSync(failureDir, { recursive: true });
    const file = join(failureDir, name.replace(/[^A-Za-z0-9_-]+/g, '-') + '.png');
    await page.screenshot({ path: file, fullPage: true }).catch(() => {});
    error.message += `\n(screenshot: ${file})`;
    throw error;
  } finally {
    await page.close().catch(() => {});
  }
}
