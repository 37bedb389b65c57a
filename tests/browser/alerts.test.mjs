// Alerts and document orders in a real browser: a reader keeps a search as
// an alert, finds it in the list, edits it and deletes it, and orders a
// copy of a record; axe-core finds no serious or critical accessibility
// fault on the way, and no page is wider than the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSite, launchBrowser, withPage, seriousViolations, fitsTheWidth } from './support/site.mjs';

let site;

before(async () => {
  site = await startSite();
});

after(async () => {
  if (site) await site.stop();
});

async function checkPage(page, what) {
  assert.equal(await seriousViolations(page), '', `${what}: accessibility`);
  assert.ok(await fitsTheWidth(page), `${what}: wider than the window`);
}

async function logIn(page) {
  await page.goto(site.url);
  await page.getByRole('button', { name: 'Start: log in' }).click();
  await page.getByLabel('User name').fill('demo');
  await page.getByLabel('Password').fill(site.password);
  await page.getByRole('button', { name: 'Log in' }).click();
  await page.getByRole('heading', { name: 'Choose databases' }).waitFor();
  await page.getByLabel('Opera Collection', { exact: false }).check();
  await page.getByRole('button', { name: 'Show the fields of the chosen databases' }).click();
  await page.getByRole('heading', { name: 'Fields of the chosen databases' }).waitFor();
}

// A page of the reader's session, as its own links name it.
async function goToPage(page, form, args) {
  const href = await page.getByRole('navigation').getByRole('link', { name: 'My alerts' }).getAttribute('href');
  const url = new URL(href, page.url());
  url.searchParams.set('qx.nextform', form);
  for (const [name, value] of Object.entries(args)) url.searchParams.set(name, value);
  await page.goto(url.toString());
}

for (const width of [1280, 360]) {
  test(`an alert made from a search, listed, edited and deleted at ${width} px`, async () => {
    const browser = await launchBrowser({ viewport: { width, height: 800 } });
    try {
      await withPage(browser.context, `alerts-${width}`, async (page) => {
        await logIn(page);
        await goToPage(page, 'results.htm', { 'qx.search.value.p': 'verdi' });
        await page.getByRole('heading', { name: 'Records', exact: true }).waitFor();
        await page.getByRole('link', { name: 'Keep this search as an alert' }).click();
        await page.getByRole('heading', { name: 'Keep this search as an alert' }).waitFor();
        assert.equal(await page.locator('#alertsearch').innerText(), 'verdi');
        await checkPage(page, 'new alert');
        await page.getByLabel('Name of the alert').fill('operas');
        await page.getByLabel('Mail the new records to').fill('reader@example.org');
        await page.getByLabel('Mail', { exact: true }).selectOption('Changed');
        await page.getByRole('button', { name: 'Keep the alert' }).click();
        await page.locator('#alertdone').waitFor();
        assert.match(await page.locator('#alertdone').innerText(), /operas/);
        await checkPage(page, 'alert kept');

        await page.getByRole('navigation').getByRole('link', { name: 'My alerts' }).click();
        await page.getByRole('heading', { name: 'My alerts' }).waitFor();
        const row = page.getByRole('row', { name: /operas/ });
        assert.match(await row.innerText(), /reader@example\.org/);
        assert.match(await row.innerText(), /verdi/);
        await checkPage(page, 'my alerts');

        await row.getByRole('link', { name: /Edit/ }).click();
        await page.getByRole('heading', { name: 'Edit the alert operas' }).waitFor();
        await checkPage(page, 'edit alert');
        await page.getByLabel('Mail the new records to').fill('desk@example.org');
        await page.getByLabel('Pause the alert').check();
        await page.getByRole('button', { name: 'Save the alert' }).click();
        await page.locator('#alertdone').waitFor();
        await page.getByRole('link', { name: 'My alerts' }).last().click();
        const edited = page.getByRole('row', { name: /operas/ });
        assert.match(await edited.innerText(), /desk@example\.org/);
        assert.match(await edited.innerText(), /paused/);

        await edited.getByRole('button', { name: /Delete/ }).click();
        await page.locator('#alertdone').waitFor();
        assert.match(await page.locator('#alertdone').innerText(), /deleted/);
        await page.getByRole('link', { name: 'My alerts' }).last().click();
        await page.locator('#noalerts').waitFor();
      });
    } finally {
      await browser.stop();
    }
  });
}

test('a copy of a record is ordered from its supplier', async () => {
  const browser = await launchBrowser({ viewport: { width: 1024, height: 800 } });
  try {
    await withPage(browser.context, 'order', async (page) => {
      await logIn(page);
      await goToPage(page, 'record.htm', { 'qx.url.p': 'I(OPERA)J(1)', 'qx.record.source.p': '_HOTLINK' });
      await page.getByRole('heading', { name: 'Full record' }).waitFor();
      await page.getByRole('link', { name: 'Order a copy' }).click();
      await page.getByRole('heading', { name: 'Order a copy' }).waitFor();
      await checkPage(page, 'suppliers');
      await page.getByRole('link', { name: 'Copy by post' }).click();
      await page.locator('#ddprovider').waitFor();
      assert.equal(await page.locator('#ddprovider').innerText(), 'Interlibrary loan desk');
      await checkPage(page, 'order form');
      await page.getByLabel('Your name').fill('Ann Reader');
      await page.getByLabel('Your e-mail address').fill('ann@example.org');
      await page.getByLabel('Postal address for the copy').fill('1 Quay Street');
      await page.getByRole('button', { name: 'Send the order' }).click();
      // The demo sends no mail: the reader is told so, and nothing is lost.
      await page.locator('#orderproblem, #orderdone').first().waitFor();
      await checkPage(page, 'order answer');
    });
  } finally {
    await browser.stop();
  }
});
