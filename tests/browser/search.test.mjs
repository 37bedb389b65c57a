// Searching in a real browser: a reader searches with a field limit and
// sees the count, combines #1 and #2, retypes a search into the search box,
// looks a term up in the thesaurus and searches it, and saves the history
// and runs it again in a new session; axe-core finds no serious or critical
// accessibility fault on the pages on the way.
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
  await page.getByRole('navigation').getByRole('link', { name: 'Search', exact: true }).click();
  await page.getByRole('heading', { name: 'Search', exact: true }).waitFor();
}

async function search(page, words, field = '') {
  await page.getByLabel('Search for').fill(words);
  await page.locator('#searchfield').selectOption(field);
  await page.getByRole('button', { name: 'Search', exact: true }).click();
  await page.locator('#searchcount, #searcherror').first().waitFor();
}

const hits = async (page) => Number(await page.locator('#hits').innerText());
const sets = async (page) => page.locator('#history tr.set label').allInnerTexts();

for (const width of [1280, 360]) {
  test(`search, combine, retype and the thesaurus at ${width} px`, async () => {
    const browser = await launchBrowser({ viewport: { width, height: 800 } });
    try {
      await withPage(browser.context, `search-${width}`, async (page) => {
        await logInWithOpera(page);
        await checkPage(page, 'search page');
        await search(page, 'opera');
        const opera = await hits(page);
        assert.ok(opera > 0);
        await search(page, 'verdi', 'AU');
        const verdi = await hits(page);
        assert.ok(verdi > 0);
        assert.match(await page.locator('#searchcount').innerText(), /records found by “?\(verdi\) in AU/);
        assert.deepEqual(await sets(page), ['#2', '#1']);
        await checkPage(page, 'search page with a history');

        await page.getByLabel('#1', { exact: true }).check();
        await page.getByLabel('#2', { exact: true }).check();
        await page.getByRole('button', { name: 'Combine' }).click();
        await page.locator('#searchcount').waitFor();
        assert.match(await page.locator('#searchcount').innerText(), /#1 AND #2/);
        const both = await hits(page);
        assert.ok(both <= Math.min(opera, verdi));
        assert.deepEqual(await sets(page), ['#3', '#2', '#1']);

        await page.getByLabel('#1', { exact: true }).check();
        await page.getByLabel('#2', { exact: true }).check();
        await page.getByLabel('Join ticked searches with').selectOption('OR');
        await page.getByRole('button', { name: 'Retype in the search box' }).click();
        await page.getByLabel('Search for').waitFor();
        assert.equal(await page.getByLabel('Search for').inputValue(), 'opera OR (verdi) in AU');
        assert.deepEqual(await sets(page), ['#3', '#2', '#1']);

        await page.getByRole('navigation').getByRole('link', { name: 'Thesaurus' }).click();
        await page.getByRole('heading', { name: 'Thesaurus' }).waitFor();
        await page.getByLabel('Look up a word').fill('operas');
        await page.getByRole('button', { name: 'Look up' }).click();
        await page.locator('#permuted').waitFor();
        await checkPage(page, 'thesaurus page');
        await page.locator('#permuted').getByRole('link', { name: 'Operas', exact: true }).click();
        await page.getByRole('heading', { name: 'Operas' }).waitFor();
        assert.ok(await page.getByRole('link', { name: 'Operas -- Excerpts' }).isVisible());
        await checkPage(page, 'term page');
        await page.getByRole('link', { name: 'Search for this term', exact: true }).click();
        await page.locator('#searchcount').waitFor();
        assert.ok((await hits(page)) > 0);
        assert.deepEqual(await sets(page), ['#4', '#3', '#2', '#1']);
      });
    } finally {
      await browser.stop();
    }
  });
}

test('a saved history runs again in a new session', async () => {
  const address = `reader${Date.now()}@example.org`;
  let browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
  try {
    await withPage(browser.context, 'history-save', async (page) => {
      await logInWithOpera(page);
      await search(page, 'opera');
      await search(page, 'excerpts');
      await page.getByRole('link', { name: 'Saved histories' }).click();
      await page.getByRole('heading', { name: 'Saved search histories' }).waitFor();
      await page.getByLabel('Your e-mail address', { exact: false }).fill(address);
      await page.getByRole('button', { name: 'Show my saved histories' }).click();
      await page.getByLabel('Description').fill('Opera excerpts');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await page.locator('#saved').waitFor();
      assert.match(await page.locator('#saved').innerText(), /Opera excerpts/);
      await checkPage(page, 'saved histories page');
    });
  } finally {
    await browser.stop();
  }
  browser = await launchBrowser({ viewport: { width: 360, height: 800 } });
  try {
    await withPage(browser.context, 'history-rerun', async (page) => {
      await logInWithOpera(page);
      await page.getByRole('link', { name: 'Saved histories' }).click();
      await page.getByLabel('Your e-mail address', { exact: false }).fill(address);
      await page.getByRole('button', { name: 'Show my saved histories' }).click();
      await page.locator('#saved').waitFor();
      await page.getByRole('row', { name: /Opera excerpts/ }).getByRole('button', { name: 'Run again' }).click();
      await page.getByRole('heading', { name: 'Search history' }).waitFor();
      assert.deepEqual(await sets(page), ['#2', '#1']);
      assert.match(await page.locator('#history').innerText(), /excerpts/);
      await checkPage(page, 'history page');
    });
  } finally {
    await browser.stop();
  }
});
