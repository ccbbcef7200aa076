import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness.mjs';
import { focused } from './keyboard-helpers.mjs';
import { books, libraryStub, receiveTwoTabs } from './app-fixtures.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness.stop());

// Marks the control that has the keyboard, so a test can tell later whether it has it again.
const markFocused = (page, name) => page.evaluate((mark) => document.activeElement.setAttribute('data-mark', mark), name);
const focusedMark = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-mark') ?? document.activeElement?.tagName);

// The control that has the keyboard when it is inside `selector`: its accessible label marked as
// such, else its text. Else what has the keyboard instead.
const focusInside = (page, selector) =>
  page.evaluate((dialog) => {
    const element = document.activeElement;
    const label = element.getAttribute('aria-label');
    const name = label ? `label ${label}` : element.textContent.trim();
    return element.closest(dialog) ? name : `outside the dialog: ${element.tagName} ${element.className}`;
  }, selector);

// What `presses` presses of Tab (step 1) or Shift+Tab (step -1) reach from the first control,
// when the keyboard goes round the dialog's controls.
const round = (controls, step, presses) =>
  Array.from({ length: presses }, (_, press) => controls[(((press + 1) * step) % controls.length + controls.length) % controls.length]);

const UPDATE = {
  success: true,
  message: 'Update available',
  available: true,
  version: '1.0.4',
  body: 'Faster books.',
  date: '2026-12-01T00:00:00Z',
  manual_download_url: null,
};

const DIALOGS = [
  {
    name: 'the delete dialog',
    setup: libraryStub,
    arg: books,
    open: async (page) => {
      await page.locator('.book-row').first().waitFor();
      await page.locator('.delete-button').nth(1).focus();
    },
    dialog: '.delete-dialog',
    controls: ['Cancel', 'Delete'],
  },
  {
    name: 'the release-notes dialog',
    setup: (update) => {
      window.__stub.replies.get_app_version = '1.0.3';
      window.__stub.replies.check_for_updates = update;
    },
    arg: UPDATE,
    open: (page) => page.locator('.whats-new').focus(),
    dialog: '.notes-card',
    controls: ['label Close', 'Close'],
  },
];
const CLOSINGS = [
  { name: 'Escape', close: (page) => page.keyboard.press('Escape') },
  { name: 'Enter on its first control', close: (page) => page.keyboard.press('Enter') },
  { name: 'a click on the backdrop', close: (page) => page.mouse.click(3, 3) },
];

for (const { name, setup, arg, open, dialog, controls } of DIALOGS) {
  test(`Tab and Shift+Tab stay inside ${name}, and closing it gives the keyboard back to its opener`, async () => {
    const page = await harness.openApp(setup, arg);
    for (const { name: closing, close } of CLOSINGS) {
      await open(page);
      await markFocused(page, 'opener');
      await page.keyboard.press('Enter');
      await page.locator(dialog).waitFor();
      assert.equal(await focusInside(page, dialog), controls[0], `${closing}: the dialog does not take the keyboard`);

      const presses = 2 * controls.length;
      for (const [key, step] of [
        ['Tab', 1],
        ['Shift+Tab', -1],
      ]) {
        const reached = [];
        for (let press = 0; press < presses; press += 1) {
          await page.keyboard.press(key);
          reached.push(await focusInside(page, dialog));
        }
        assert.deepEqual(reached, round(controls, step, presses), `${key} in ${name}`);
      }
      assert.ok((await focused(page)).ring, 'the control in the dialog shows no ring');
      await close(page);
      await page.locator(dialog).waitFor({ state: 'detached' });
      assert.equal(await focusedMark(page), 'opener', `${closing} leaves the keyboard elsewhere`);
    }
    assert.deepEqual(await page.evaluate(() => window.__stub.callsOf('delete_ebook_from_library')), []);
    assert.deepEqual(page.scriptErrors, []);
  });
}

for (const key of ['Enter', 'Space']) {
  test(`"Skip Version" pressed with ${key} hides the banner and leaves the keyboard on the nearest control`, async () => {
    const page = await harness.openApp(DIALOGS[1].setup, UPDATE);
    await page.locator('.skip-version').focus();
    await page.keyboard.press(key);
    await page.locator('.update-banner').waitFor({ state: 'detached' });
    // The control that followed the banner, which Tab would have reached next, not the top of the page.
    const now = await focused(page);
    assert.equal(now.page, 'library', `the keyboard is on ${now.className || now.id || 'the page itself'}`);
    assert.ok(now.ring, 'the control shows no ring');
    assert.deepEqual(page.scriptErrors, []);
  });
}

test('after a delete the keyboard goes to the delete button of the row that took its place', async () => {
  const page = await harness.openApp((rows) => {
    const stub = window.__stub;
    stub.library = rows;
    stub.replies.get_ebooks_library = () => stub.library;
    stub.replies.delete_ebook_from_library = ({ ebookId }) => {
      stub.library = stub.library.filter((book) => book.id !== ebookId);
      return 'Ebook deleted successfully';
    };
  }, books.slice(0, 3));
  await page.locator('.book-row').first().waitFor();
  const deleteWithKeyboard = async (rowsLeft) => {
    await page.keyboard.press('Enter');
    await page.locator('.delete-dialog').waitFor();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.waitForFunction((count) => document.querySelectorAll('.book-row').length === count, rowsLeft);
  };
  const focusedRow = () =>
    page.evaluate(() => (document.activeElement.matches('.delete-button') ? document.activeElement.closest('.book-row').querySelector('.book-title').textContent : null));

  await page.locator('.delete-button').nth(1).focus();
  await deleteWithKeyboard(2);
  assert.equal(await focusedRow(), 'Book 3');
  await deleteWithKeyboard(1);
  assert.equal(await focusedRow(), 'Book 1', 'the last row deleted: the keyboard goes to the row above');
  await deleteWithKeyboard(0);
  await page.locator('.empty-library').waitFor();
  assert.ok(await page.evaluate(() => document.activeElement.matches('.refresh-button')), 'the keyboard was lost with the last book');
  assert.deepEqual(page.scriptErrors, []);
});

// Every conversion command answers when the test says so, through `window.__stub.finish`.
function pendingConversions() {
  const stub = window.__stub;
  const pending = () =>
    new Promise((resolve) => {
      stub.finish = resolve;
    });
  stub.replies.convert_urls_to_epub = pending;
  stub.replies.convert_tabs_to_epub = pending;
  stub.replies.convert_pdf_to_epub = pending;
  stub.dialogReply = '/home/reader/paper.pdf';
  stub.files['/home/reader/paper.pdf'] = 1024;
  stub.replies.get_pdf_page_count = 3;
}

const urlList = async (page) => {
  await page.locator('.nav-item[data-page="urls"]').click();
  await page.fill('#urls', 'https://one.example/a\nhttps://two.example/b');
};
const pdfFile = async (page) => {
  await page.locator('.nav-item[data-page="pdf"]').click();
  if ((await page.locator('.file-card').count()) > 0) return;
  await page.locator('.drop-box').click();
  await page.locator('.file-details', { hasText: '• 3 pages' }).waitFor();
};

const STARTERS = [
  { name: 'Enter in the title field of the URL page', show: urlList, control: '#ebook-title', key: 'Enter', command: 'convert_urls_to_epub' },
  { name: 'Enter on a URL row', show: urlList, control: '.url-row >> nth=1', key: 'Enter', command: 'convert_urls_to_epub' },
  { name: 'Space on the Convert button of the URL page', show: urlList, control: '.convert-button', key: 'Space', command: 'convert_urls_to_epub' },
  { name: 'Enter on a tab row', show: receiveTwoTabs, control: '.tab-row >> nth=0', key: 'Enter', command: 'convert_tabs_to_epub' },
  { name: 'Enter on the Convert button of the tab page', show: receiveTwoTabs, control: '.convert-button', key: 'Enter', command: 'convert_tabs_to_epub' },
  { name: 'Enter in the title field of the PDF page', show: pdfFile, control: '#pdf-ebook-title', key: 'Enter', command: 'convert_pdf_to_epub' },
  { name: 'Enter on the Convert button of the PDF page', show: pdfFile, control: '.convert-button', key: 'Enter', command: 'convert_pdf_to_epub' },
];

test('a conversion started from the keyboard keeps the keyboard on the control that started it', async () => {
  const page = await harness.openApp(pendingConversions);
  for (const { name, show, control, key, command } of STARTERS) {
    await show(page);
    await page.locator(control).focus();
    await markFocused(page, 'starter');
    const calls = await page.evaluate((name) => window.__stub.callsOf(name).length, command);
    await page.keyboard.press(key);
    await page.locator('.status-text').waitFor();
    await page.waitForFunction(([name, count]) => window.__stub.callsOf(name).length === count, [command, calls + 1]);
    assert.equal(await focusedMark(page), 'starter', `${name}: the keyboard is lost while the conversion runs`);
    // The control is locked: pressed again, it starts no second conversion. The check comes once
    // the page has handled the key's release and run the work that queued at once.
    await page.evaluate(() => {
      window.__keyHandled = new Promise((resolve) => {
        document.addEventListener('keyup', () => setTimeout(resolve, 0), { once: true });
      });
    });
    await page.keyboard.press(key);
    await page.evaluate(() => window.__keyHandled);
    assert.equal(await page.evaluate((name) => window.__stub.callsOf(name).length, command), calls + 1, `${name} started a second conversion`);
    await page.evaluate(() => window.__stub.finish({ success: true, message: 'ok', file_path: '/out/book.epub', filename: 'book.epub', url_results: [] }));
    await page.locator('.outcome-success').waitFor();
    assert.equal(await focusedMark(page), 'starter', `${name}: the keyboard is lost when the conversion ends`);
    await page.evaluate(() => document.activeElement.removeAttribute('data-mark'));
  }
  assert.deepEqual(page.scriptErrors, []);
});

// How far the ring of the focused control reaches out of a box around it that clips what
// overflows, or null when every such box shows the whole ring.
const clippedRing = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    const style = getComputedStyle(element);
    const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
    const box = element.getBoundingClientRect();
    for (let clip = element.parentElement; clip; clip = clip.parentElement) {
      const { overflowX, overflowY } = getComputedStyle(clip);
      if (overflowX === 'visible' && overflowY === 'visible') continue;
      const outer = clip.getBoundingClientRect();
      const left = outer.left + clip.clientLeft;
      const top = outer.top + clip.clientTop;
      const out = Math.max(left - (box.left - reach), box.right + reach - (left + clip.clientWidth), top - (box.top - reach), box.bottom + reach - (top + clip.clientHeight));
      if (out > 0.5) return `${element.tagName}.${element.classList[0] ?? ''} by ${out}px out of ${clip.tagName}.${clip.classList[0] ?? ''}`;
    }
    return null;
  });

const PAGES = [
  { name: 'the library', show: (page) => page.locator('.book-row').first().waitFor() },
  {
    name: 'the URL page with a long list',
    show: async (page) => {
      await page.locator('.nav-item[data-page="urls"]').click();
      await page.fill('#urls', Array.from({ length: 30 }, (_, index) => `https://site${index}.example/page`).join('\n'));
    },
  },
  { name: 'the tab page', show: receiveTwoTabs },
  { name: 'the PDF page without a file', show: (page) => page.locator('.nav-item[data-page="pdf"]').click() },
  { name: 'the PDF page with a file', show: pdfFile },
  { name: 'the settings page', show: (page) => page.locator('.nav-item[data-page="settings"]').click() },
];

test('the focus ring of every control the keyboard reaches is drawn where no scroll box clips it', async () => {
  for (const { name, show } of PAGES) {
    const page = await harness.openApp((rows) => {
      window.__stub.replies.get_ebooks_library = rows;
      window.__stub.replies.get_app_version = '1.0.3';
      window.__stub.replies.get_default_output_directory = '/home/reader/Downloads';
      window.__stub.dialogReply = '/home/reader/paper.pdf';
      window.__stub.files['/home/reader/paper.pdf'] = 1024;
      window.__stub.replies.get_pdf_page_count = 3;
    }, books);
    await show(page);
    // Round the whole window once: the walk ends where it began.
    const clipped = [];
    for (let presses = 0; presses < 100; presses += 1) {
      await page.keyboard.press('Tab');
      if (await page.evaluate(() => document.activeElement.hasAttribute('data-walked'))) break;
      await page.evaluate(() => document.activeElement.setAttribute('data-walked', ''));
      const problem = await clippedRing(page);
      if (problem && !clipped.includes(problem)) clipped.push(problem);
    }
    assert.deepEqual(clipped, [], name);
    await page.context().close();
  }
});
