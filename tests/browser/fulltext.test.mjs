// A full text in a real browser: a reader finds a record of the Coastal
// Notes, opens its full text from the record and moves through its table
// of contents to a section and on to the next text; axe-core finds no
// serious or critical accessibility fault on the way.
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

for (const width of [1280, 360]) {
  test(`a full text from a record and through its contents at ${width} px`, async () => {
    const browser = await launchBrowser({ viewport: { width, height: 900 } });
    try {
      await withPage(browser.context, `fulltext-${width}`, async (page) => {
        await page.goto(site.url);
        await page.getByRole('button', { name: 'Start: log in' }).click();
        await page.getByLabel('User name').fill('demo');
        await page.getByLabel('Password').fill(site.password);
        await page.getByRole('button', { name: 'Log in' }).click();
        await page.getByRole('heading', { name: 'Choose databases' }).waitFor();
        await page.getByLabel('Coastal Notes', { exact: false }).check();
        await page.getByRole('button', { name: 'Show the fields of the chosen databases' }).click();
        await page.getByRole('heading', { name: 'Fields of the chosen databases' }).waitFor();
        await page.getByRole('button', { name: 'Go to the search page' }).click();
        await page.getByLabel('Search for').fill('lighthouse');
        await page.locator('#dosearch').click();
        await page.locator('#showrecords').click();
        await page.getByRole('link', { name: "The lighthouse keeper's year" }).click();
        await page.getByRole('heading', { name: 'Full record' }).waitFor();
        await page.getByRole('link', { name: 'Read the full text' }).click();
        await page.getByRole('heading', { name: 'Full text', exact: true }).waitFor();
        const contents = page.getByRole('navigation', { name: 'Table of contents' });
        const doc = page.frameLocator('iframe[name="doc"]');
        await doc.getByRole('heading', { name: "The lighthouse keeper's year" }).waitFor();
        assert.ok(await doc.getByText('Document type:').isVisible());
        await checkPage(page, 'full-text page');

        await contents.getByRole('link', { name: 'Storms' }).click();
        await doc.getByRole('heading', { name: 'Storms' }).waitFor();
        const frame = page.frame({ name: 'doc' });
        assert.match(frame.url(), /#s5$/);
        assert.ok(await doc.getByText('Autumn brings the gales').isVisible());

        await contents.getByRole('link', { name: 'Next' }).click();
        await page.getByRole('heading', { name: 'Full text', exact: true }).waitFor();
        await page.getByRole('navigation', { name: 'Table of contents' })
          .getByRole('link', { name: 'Reading the tide tables' }).waitFor();
        await doc.getByRole('link', { name: 'ports' }).waitFor();
      });
    } finally {
      await browser.stop();
    }
  });
}
