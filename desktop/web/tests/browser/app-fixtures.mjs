// What browser tests put into the app: eleven library books, a stub whose conversions never end,
// and two received browser tabs.
export const books = Array.from({ length: 11 }, (_, index) => ({
  id: `book-${index + 1}`,
  title: `Book ${index + 1}`,
  original_format: 'urls',
  file_path: `/out/book-${index + 1}.epub`,
  filename: `book-${index + 1}.epub`,
  file_size: 2048,
  created_at: 1741132800,
  last_accessed: null,
  tags: null,
  notes: null,
  is_favorite: false,
  conversion_history_id: null,
}));

export function libraryStub(rows) {
  window.__stub.replies.get_ebooks_library = rows;
  window.__stub.replies.convert_urls_to_epub = () => new Promise(() => {});
  window.__stub.replies.convert_tabs_to_epub = () => new Promise(() => {});
}

/** Delivers two browser tabs as the extension does and waits for their rows. */
export async function receiveTwoTabs(page) {
  await page.evaluate(() =>
    window.__stub.deliver('tabs_received', {
      title: 'Reading',
      tabs: [
        { title: 'One', url: 'https://one.example/a', content: '<p>1</p>', images: [] },
        { title: 'Two', url: 'https://two.example/b', content: '<p>2</p>', images: [] },
      ],
    }),
  );
  await page.locator('.tab-row').first().waitFor();
}
