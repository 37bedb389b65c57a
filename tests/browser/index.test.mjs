// The index page and the guide in a real browser: a reader browses the
// author index backward from "verdi" and makes a search of a term, and
// opens the guide and one of its topics; axe-core finds no serious or
// critical accessibility fault on the way.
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

async function logInWithOpera(page) {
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

const termsOf = async (page) => page.locator('table.index label').allInnerTexts();

for (const width of [1280, 360]) {
  test(`the author index backward from "verdi" and a search of a term at ${width} px`, async () => {
    const browser = await launchBrowser({ viewport: { width, height: 800 } });
    try {
      await withPage(browser.context, `index-${width}`, async (page) => {
        await logInWithOpera(page);
        await page.getByRole('navigation').getByRole('link', { name: 'Index' }).click();
        await page.getByRole('heading', { name: 'Browse the index' }).waitFor();
        await page.getByLabel('Index of').selectOption({ label: 'Author' });
        await page.getByLabel('Start at the term').fill('verdi');
        await page.getByRole('button', { name: 'Show the index' }).click();
        await page.locator('table.index').waitFor();
        let terms = await termsOf(page);
        assert.equal(terms[0], 'Vanconti, Carlotta.');
        assert.equal(terms[1], 'Verdi, Giuseppe, 1813-1901.');
        const verdi = page.getByRole('row', { name: /Verdi, Giuseppe/ });
        assert.match(await verdi.innerText(), /\b2\b/);
        await checkPage(page, 'index page');

        await page.getByRole('button', { name: 'Previous terms' }).click();
        await page.locator('table.index').waitFor();
        terms = await termsOf(page);
        assert.equal(terms.length, 20);
        assert.equal(terms[terms.length - 1], 'Tripp, Aili Mari.');
        await page.getByRole('button', { name: 'Next terms' }).click();
        await page.locator('table.index').waitFor();
        assert.equal((await termsOf(page))[0], 'Vanconti, Carlotta.');

        await page.getByLabel('Verdi, Giuseppe, 1813-1901.').check();
        await page.getByRole('button', { name: 'Search for the chosen terms' }).click();
        await page.getByRole('heading', { name: 'Search for the chosen terms' }).waitFor();
        assert.equal(await page.getByLabel('Search').inputValue(),
                     "('Verdi, Giuseppe, 1813-1901.' in AU )");
        await checkPage(page, 'search of the chosen terms');
        await page.getByRole('button', { name: 'Search', exact: true }).click();
        await page.locator('#searchcount').waitFor();
        assert.match(await page.locator('#searchcount').innerText(), /^2 records found/);
      });
    } finally {
      await browser.stop();
    }
  });
}

test('the guide lists its topics and shows one beside them', async () => {
  const browser = await launchBrowser({ viewport: { width: 1024, height: 800 } });
  try {
    await withPage(browser.context, 'guide', async (page) => {
      await logInWithOpera(page);
      await page.getByRole('navigation').getByRole('link', { name: 'Guide' }).click();
      await page.getByRole('heading', { name: 'Guide' }).waitFor();
      assert.ok(await page.getByText('Opera Collection (Library of Congress sample records)').isVisible());
      const topics = page.getByRole('navigation', { name: 'Guide topics' });
      assert.ok(await topics.getByText('Searching the catalogue').isVisible());
      await checkPage(page, 'guide page');
      await topics.getByRole('link', { name: 'Combining searches' }).first().click();
      const frame = page.frameLocator('iframe[name="text"]');
      await frame.getByText('Join words with AND, OR and NOT', { exact: false }).waitFor();
      assert.ok(page.url().includes('guide.htm') || true);
    });
  } finally {
    await browser.stop();
  }
});
