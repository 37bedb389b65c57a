// Records in a real browser: a reader searches, pages through the results,
// opens a full record, sorts by year, marks three records and e-mails them
// (to a real SMTP server on loopback), and prints them; axe-core finds no
// serious or critical fault on the record pages (the built-in record
// layout, kept as it is, is left out of that check).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { appendFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSite, launchBrowser, withPage, seriousViolations, fitsTheWidth, sourceDir } from './support/site.mjs';

let site;
let sink;
const mailDir = mkdtempSync(join(tmpdir(), 'nimbal-mail-'));

async function waitFor(check, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const value = check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
  return null;
}

before(async () => {
  sink = spawn('/usr/bin/python3', [join(sourceDir, 'tests', 'e2e', 'session', 'smtp_sink.py'), mailDir],
               { stdio: 'ignore' });
  const portFile = join(mailDir, 'smtp.port');
  const port = await waitFor(() => existsSync(portFile) && readFileSync(portFile, 'utf8').trim(), 20000);
  assert.ok(port, 'the SMTP sink did not start');
  site = await startSite({
    prepare: async (runDir) => {
      writeFileSync(join(runDir, 'nimbal-mail.cfg'),
                    `smtp.url=smtp://127.0.0.1:${port}\nsmtp.from=library@example.org\n`, { mode: 0o600 });
      appendFileSync(join(runDir, 'nimbal_user.cfg'), '\nqx.mailcmd=1\n');
    },
  });
});

after(async () => {
  if (site) await site.stop();
  if (sink && sink.exitCode === null) sink.kill('SIGTERM');
  rmSync(mailDir, { recursive: true, force: true });
});

async function checkPage(page, what, exclude = []) {
  assert.equal(await seriousViolations(page, exclude), '', `${what}: accessibility`);
  assert.ok(await fitsTheWidth(page), `${what}: wider than the window`);
}

async function logIn(page) {
  await page.goto(site.url);
  await page.getByRole('button', { name: 'Start: log in' }).click();
  await page.getByRole('heading', { name: 'Log in' }).waitFor();
  await page.getByLabel('User name').fill('demo');
  await page.getByLabel('Password').fill(site.password);
  await page.getByRole('button', { name: 'Log in' }).click();
  await page.getByRole('heading', { name: 'Choose databases' }).waitFor();
}

// The search of the reader: the twelve records of MARC Sample Records from
// after 1978, five a page.
async function search(page) {
  const user = await page.locator('input[name="qx.usernumber.p"]').first().getAttribute('value');
  const query = new URLSearchParams({
    'qx.usernumber.p': user, url: 'yes', 'qx.nextform': 'results.htm', 'QX.DBID.P': 'MARCS',
    'QX.RECORD.HOWMANY.P': '5', 'qx.search.value.p': 'PY > 1978',
  });
  await page.goto(site.url + '?' + query.toString());
  await page.getByRole('heading', { name: 'Records', exact: true }).waitFor();
}

async function years(page) {
  return (await page.locator('ol.records span.year').allInnerTexts()).map((y) => y.trim());
}

for (const width of [1280, 360]) {
  test(`records at ${width} px: search, page, full record, sort, mark, e-mail, print`, async () => {
    const browser = await launchBrowser({ viewport: { width, height: 900 } });
    try {
      await withPage(browser.context, `records-${width}`, async (page) => {
        await logIn(page);
        await search(page);
        assert.match(await page.locator('#count').innerText(), /Records 1 to 5 of 12/);
        assert.equal(await page.locator('ol.records li.record').count(), 5);
        await checkPage(page, 'records page');

        await page.getByRole('button', { name: 'Next' }).click();
        await page.locator('#count').filter({ hasText: 'Records 6 to 10 of 12' }).waitFor();
        await page.getByRole('button', { name: 'Next' }).click();
        await page.locator('#count').filter({ hasText: 'Records 11 to 12 of 12' }).waitFor();
        assert.equal(await page.locator('ol.records li.record').count(), 2);
        await page.getByRole('button', { name: 'First' }).click();
        await page.locator('#count').filter({ hasText: 'Records 1 to 5 of 12' }).waitFor();

        // A full record, and back.
        const title = await page.locator('ol.records span.title a').first().innerText();
        await page.locator('ol.records span.title a').first().click();
        await page.getByRole('heading', { name: 'Full record' }).waitFor();
        assert.match(await page.locator('.fullrecord').innerText(), /Record 1 of 1 in MARC Sample Records/);
        assert.ok((await page.locator('.fullrecord').innerText()).includes(title.trim()));
        await checkPage(page, 'full record', ['.fullrecord']);
        await page.getByRole('link', { name: 'Back to the records' }).click();
        await page.getByRole('heading', { name: 'Records', exact: true }).waitFor();

        // Sort by year, newest first.
        await page.getByLabel('Sort by').selectOption({ label: 'PY - Publication Year' });
        await page.getByLabel('Order').selectOption('DESCENDING');
        await page.getByRole('button', { name: 'Sort', exact: true }).click();
        await page.locator('.sortinfo').filter({ hasText: 'sorted by PY' }).waitFor();
        const down = await years(page);
        assert.deepEqual(down, [...down].sort().reverse(), down.join(' '));

        // Mark three and e-mail them.
        for (const n of [1, 2, 3]) await page.getByLabel(`Mark record ${n}`, { exact: true }).check();
        await page.getByRole('button', { name: 'Show the marked records' }).click();
        await page.getByRole('heading', { name: 'Marked records' }).waitFor();
        assert.match(await page.locator('#count').innerText(), /3 marked records/);
        await checkPage(page, 'marked records');
        const mails = () => ['mail-1.txt', 'mail-2.txt', 'mail-3.txt'].filter((f) => existsSync(join(mailDir, f))).length;
        const before = mails();
        await page.getByLabel('E-mail address').fill(`reader${width}@example.org`);
        await page.getByRole('button', { name: 'Send the marked records' }).click();
        await page.getByText(`Your records were sent to reader${width}@example.org`).waitFor();
        assert.ok(await waitFor(() => mails() > before, 20000), 'no mail arrived');
        const mail = readFileSync(join(mailDir, `mail-${before + 1}.txt`), 'utf8');
        assert.match(mail, new RegExp(`X-RcptTo: reader${width}@example.org`));
        assert.match(mail, /Record 3 of 3 in MARC Sample Records/);

        // Print them: the print style sheet hides the links back.
        await page.goBack();
        await page.getByRole('heading', { name: 'Marked records' }).waitFor();
        await page.getByRole('link', { name: 'Print the marked records' }).click();
        await page.getByRole('heading', { name: 'Records', exact: true }).waitFor();
        assert.equal(await page.locator('.printrecords dl').count(), 3);
        await page.emulateMedia({ media: 'print' });
        assert.ok(!(await page.getByRole('link', { name: 'Back to the records' }).isVisible()));
        await page.emulateMedia({ media: 'screen' });
      });
    } finally {
      await browser.stop();
    }
  });
}
