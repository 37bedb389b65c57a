// Facets, exports and Z39.50 targets in a real browser: a reader narrows a
// search by a facet (a new set of the history), exports three marked
// records as RIS, and searches a real Zebra (on loopback, over the same
// Library of Congress sample) together with a local database.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSite, launchBrowser, withPage, seriousViolations, fitsTheWidth, sourceDir } from './support/site.mjs';

let site;
let zebra;
const zebraDir = mkdtempSync(join(tmpdir(), 'nimbal-zebra-'));

function rawGet(url) {
  return new Promise((done, fail) => {
    const chunks = [];
    const socket = connect(Number(url.port), url.hostname, () => {
      socket.write(`GET ${url.pathname}${url.search} HTTP/1.0\r\n\r\n`);
    });
    socket.on('data', (d) => chunks.push(d));
    socket.on('end', () => done(Buffer.concat(chunks).toString('utf8')));
    socket.on('error', fail);
    socket.setTimeout(30000, () => socket.destroy(new Error('no answer')));
  });
}

function freePort() {
  return new Promise((done) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => done(port));
    });
  });
}

async function startZebra() {
  mkdirSync(join(zebraDir, 'reg'));
  mkdirSync(join(zebraDir, 'shadow'));
  writeFileSync(join(zebraDir, 'zebra.cfg'),
                'profilePath: /usr/share/idzebra-2.0/tab\n' +
                'modulePath: /usr/lib/x86_64-linux-gnu/idzebra-2.0/modules:/usr/lib/idzebra-2.0/modules\n' +
                'attset: bib1.att\nattset: explain.att\nrecordType: grs.marcxml.marc21\n' +
                'register: reg:100M\nshadow: shadow:100M\nencoding: utf-8\n');
  const sample = execFileSync('/bin/gzip', ['-dc', '/usr/share/doc/idzebra-2.0/examples/marc21/sample-marc.gz']);
  writeFileSync(join(zebraDir, 'sample.mrc'), sample);
  execFileSync('/usr/bin/zebraidx', ['-c', 'zebra.cfg', 'update', 'sample.mrc'], { cwd: zebraDir, stdio: 'ignore' });
  execFileSync('/usr/bin/zebraidx', ['-c', 'zebra.cfg', 'commit'], { cwd: zebraDir, stdio: 'ignore' });
  const port = await freePort();
  zebra = spawn('/usr/bin/zebrasrv', ['-c', 'zebra.cfg', `tcp:127.0.0.1:${port}`], { cwd: zebraDir, stdio: 'ignore' });
  await new Promise((r) => setTimeout(r, 500));
  return port;
}

before(async () => {
  const port = await startZebra();
  site = await startSite({
    prepare: async (runDir) => {
      const databases = join(sourceDir, 'site', 'databases');
      mkdirSync(join(runDir, 'targets'));
      writeFileSync(join(runDir, 'targets', 'zebra.target'),
                    `[target]\nhost = 127.0.0.1\nport = ${port}\ndatabase = Default\ntimeout = 5\n` +
                    `fieldmap = ${join(databases, 'loc-marc.fieldmap')}\n` +
                    'use.TI = 4\nuse.AU = 1003\nuse.SU = 21\nuse.PY = 31\n' +
                    '[database]\nid = ZEBRA\nname = Zebra Sample Records\n' +
                    readFileSync(join(databases, 'loc-fields.inc'), 'utf8'));
      appendFileSync(join(runDir, 'nimbal_user.cfg'), `\nQDB.TARGETPATH=${join(runDir, 'targets')}\n`);
    },
  });
});

after(async () => {
  if (site) {
    // Session processes may still be writing in the run directory for a
    // moment after the daemon ended: try the clean-up again once.
    try {
      await site.stop();
    } catch {
      await new Promise((r) => setTimeout(r, 2000));
      rmSync(join(site.runDir, '..'), { recursive: true, force: true });
    }
  }
  if (zebra && zebra.exitCode === null) zebra.kill('SIGTERM');
  rmSync(zebraDir, { recursive: true, force: true });
});

async function checkPage(page, what) {
  assert.equal(await seriousViolations(page, ['.fullrecord']), '', `${what}: accessibility`);
  assert.ok(await fitsTheWidth(page), `${what}: wider than the window`);
}

async function logIn(page) {
  await page.goto(site.url);
  await page.getByRole('button', { name: 'Start: log in' }).click();
  await page.getByLabel('User name').fill('demo');
  await page.getByLabel('Password').fill(site.password);
  await page.getByRole('button', { name: 'Log in' }).click();
  await page.getByRole('heading', { name: 'Choose databases' }).waitFor();
}

async function results(page, dbids, text) {
  const user = await page.locator('input[name="qx.usernumber.p"]').first().getAttribute('value');
  const query = new URLSearchParams({
    'qx.usernumber.p': user, url: 'yes', 'qx.nextform': 'results.htm', 'QX.DBID.P': dbids,
    'QX.RECORD.HOWMANY.P': '50', 'qx.search.value.p': text,
  });
  await page.goto(site.url + '?' + query.toString());
  await page.getByRole('heading', { name: 'Records', exact: true }).waitFor();
}

for (const width of [1280, 360]) {
  test(`a facet narrows the search as a new set at ${width} px`, async () => {
    const browser = await launchBrowser({ viewport: { width, height: 900 } });
    try {
      await withPage(browser.context, `facets-${width}`, async (page) => {
        await logIn(page);
        await results(page, 'OPERA', 'opera');
        const facet = page.locator('ul.facet[data-field="SU"] li').first();
        await facet.waitFor();
        const count = Number(await facet.locator('.facetcount').innerText());
        const value = (await facet.locator('a').innerText()).trim();
        assert.ok(count > 0, value);
        await checkPage(page, 'records with facets');
        await facet.locator('a').click();
        // The narrowed search is the newest set of the history, with at
        // least the records the facet counted.
        await page.locator('#hits').waitFor();
        const narrowed = Number(await page.locator('#hits').innerText());
        assert.ok(narrowed >= count && narrowed > 0, `${value}: ${narrowed} records, the facet said ${count}`);
        const texts = await page.locator('#history td.searchtext').allInnerTexts();
        assert.ok(texts.some((t) => t.startsWith('(opera) AND')), texts.join(' | '));
      });
    } finally {
      await browser.stop();
    }
  });
}

test('three marked records export as RIS', async () => {
  const browser = await launchBrowser({ viewport: { width: 1280, height: 900 } });
  try {
    await withPage(browser.context, 'export-ris', async (page) => {
      await logIn(page);
      await results(page, 'OPERA', 'opera');
      for (const n of [1, 2, 3]) await page.getByLabel(`Mark record ${n}`, { exact: true }).check();
      await page.getByRole('button', { name: 'Show the marked records' }).click();
      await page.getByRole('heading', { name: 'Marked records' }).waitFor();
      await checkPage(page, 'marked records with exports');
      const href = await page.getByRole('link', { name: 'RIS', exact: true }).getAttribute('href');
      // The daemon ends header lines with a bare line feed, which node's own
      // HTTP client refuses: the file is fetched over a plain socket.
      const answer = await rawGet(new URL(href, page.url()));
      const split = answer.indexOf('\n\n');
      assert.match(answer.slice(0, split), /Content-disposition: inline; filename=records\.ris/);
      const ris = answer.slice(split + 2);
      assert.equal((ris.match(/^TY {2}- BOOK\r$/gm) || []).length, 3, ris);
      assert.equal((ris.match(/^ER {2}- \r$/gm) || []).length, 3, ris);
    });
  } finally {
    await browser.stop();
  }
});

test('a Zebra target and a local database searched together', async () => {
  const browser = await launchBrowser({ viewport: { width: 1280, height: 900 } });
  try {
    await withPage(browser.context, 'zebra-target', async (page) => {
      await logIn(page);
      // The target is listed beside the local databases.
      await page.getByLabel('Zebra Sample Records', { exact: false }).waitFor();
      await results(page, 'MARCS,ZEBRA', 'computer');
      const both = Number(/of (\d+)/.exec(await page.locator('#count').innerText())[1]);
      const dbs = await page.locator('ol.records span.db').allInnerTexts();
      await results(page, 'MARCS', 'computer in *F OR computer');
      const local = Number(/of (\d+)/.exec(await page.locator('#count').innerText())[1]);
      assert.ok(local > 0);
      assert.equal(both, 2 * local, `${local} local, ${both} together`);
      assert.ok(dbs.some((d) => d.includes('Zebra Sample Records')), dbs.join(', '));
      assert.ok(dbs.some((d) => d.includes('MARC Sample Records')), dbs.join(', '));

    });
  } finally {
    await browser.stop();
  }
});
