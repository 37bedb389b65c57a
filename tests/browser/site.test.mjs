// The default site in a real browser: a reader logs in, chooses two
// databases, sees their fields and logs out, on a telephone's width and on
// a desktop's, with and without JavaScript; axe-core finds no serious or
// critical accessibility fault on the pages on the way.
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

// Checks what every page owes its readers: no serious accessibility fault,
// nothing wider than the window.
async function checkPage(page, what) {
  assert.equal(await seriousViolations(page), '', `${what}: accessibility`);
  assert.ok(await fitsTheWidth(page), `${what}: wider than the window`);
}

async function logIn(page, password, { check = true } = {}) {
  await page.goto(site.url);
  await page.getByRole('button', { name: 'Start: log in' }).click();
  await page.getByRole('heading', { name: 'Log in' }).waitFor();
  if (check) await checkPage(page, 'login page');
  await page.getByLabel('User name').fill('demo');
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Log in' }).click();
}

async function visit(page, { check }) {
  await logIn(page, site.password, { check });
  await page.getByRole('heading', { name: 'Choose databases' }).waitFor();
  for (const name of ['Opera Collection', 'MARC Sample Records', 'Coastal Notes']) {
    assert.ok(await page.getByLabel(name, { exact: false }).isVisible(), name);
  }
  assert.ok(await page.getByText('Library of Congress samples').isVisible());
  if (check) await checkPage(page, 'database page');

  await page.getByLabel('Opera Collection', { exact: false }).check();
  await page.getByLabel('Coastal Notes', { exact: false }).check();
  await page.getByRole('button', { name: 'Show the fields of the chosen databases' }).click();
  await page.getByRole('heading', { name: 'Fields of the chosen databases' }).waitFor();
  const chosen = await page.locator('ul.chosen').innerText();
  assert.match(chosen, /Opera Collection/);
  assert.match(chosen, /Coastal Notes/);
  assert.doesNotMatch(chosen, /MARC Sample Records/);
  const fields = page.getByRole('table');
  assert.ok(await fields.getByRole('cell', { name: 'Title', exact: true }).isVisible());
  assert.ok(await fields.getByRole('cell', { name: 'Publication Year', exact: true }).isVisible());
  const searchIn = page.getByLabel('Search in');
  assert.ok((await searchIn.locator('option').allInnerTexts()).includes('AU - Author'));
  if (check) await checkPage(page, 'fields page');

  // The choice stays.
  await page.getByRole('navigation').getByRole('link', { name: 'Databases' }).click();
  await page.getByRole('heading', { name: 'Choose databases' }).waitFor();
  assert.ok(await page.getByLabel('Opera Collection', { exact: false }).isChecked());
  assert.ok(!(await page.getByLabel('MARC Sample Records', { exact: false }).isChecked()));

  await page.getByRole('navigation').getByRole('link', { name: 'Log out' }).click();
  await page.getByRole('heading', { name: 'You have logged out' }).waitFor();
  if (check) await checkPage(page, 'logout page');
}

for (const width of [1280, 360]) {
  test(`a reader's visit at ${width} px`, async () => {
    const browser = await launchBrowser({ viewport: { width, height: 800 } });
    try {
      await withPage(browser.context, `visit-${width}`, (page) => visit(page, { check: true }));
    } finally {
      await browser.stop();
    }
  });
}

test('the visit needs no JavaScript', async () => {
  const browser = await launchBrowser({ viewport: { width: 1024, height: 800 }, javaScriptEnabled: false });
  try {
    await withPage(browser.context, 'no-javascript', (page) => visit(page, { check: false }));
  } finally {
    await browser.stop();
  }
});

test('a wrong password says so, and a word finds its databases with counts', async () => {
  const browser = await launchBrowser({ viewport: { width: 360, height: 800 } });
  try {
    await withPage(browser.context, 'refusal-and-find', async (page) => {
      await logIn(page, 'not-the-password', { check: false });
      await page.getByRole('heading', { name: 'Log in' }).waitFor();
      assert.ok(await page.getByRole('alert').filter({ hasText: 'Invalid User.' }).isVisible());
      await checkPage(page, 'refused login');

      await logIn(page, site.password, { check: false });
      await page.getByLabel('Find the databases that hold').fill('opera');
      await page.getByRole('button', { name: 'Find', exact: true }).click();
      const table = page.locator('table.dbhits');
      await table.waitFor();
      assert.ok(await table.getByRole('columnheader', { name: 'Records found' }).isVisible());
      const rows = await table.locator('tr').allInnerTexts();
      assert.ok(rows.some((r) => /Opera Collection/.test(r) && /\b8\b/.test(r)), rows.join(' | '));
      assert.ok(!rows.some((r) => /Coastal Notes/.test(r)), rows.join(' | '));
      await checkPage(page, 'databases found');
    });
  } finally {
    await browser.stop();
  }
});
