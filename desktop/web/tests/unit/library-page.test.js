import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import LibraryPage from '../../src/pages/LibraryPage.vue';
import { formatDate, formatSize } from '../../src/library/format.js';
import { installFakeShell } from './fake-shell.js';
import { mountPage, pageServices } from './page-services.js';

describe('library cell texts', () => {
  it.each([
    [500, '500.00 B'],
    [1536, '1.50 KB'],
    [5242880, '5.00 MB'],
    [1024 ** 3, '1.00 GB'],
    [2 * 1024 ** 4, '2048.00 GB'],
    [1, '1.00 B'],
    [0, 'N/A'],
    [-5, 'N/A'],
    [null, 'N/A'],
    [undefined, 'N/A'],
  ])('size %j is %j', (size, text) => {
    expect(formatSize(size)).toBe(text);
  });

  it.each([
    [1741132800, 'Mar 5, 2025'],
    ['2024-12-31T12:00:00Z', 'Dec 31, 2024'],
    [0, 'Jan 1, 1970'],
    [null, 'Unknown'],
    [undefined, 'Unknown'],
  ])('date %j is %j', (value, text) => {
    expect(formatDate(value)).toBe(text);
  });
});

const row = (index, extra = {}) => ({
  id: `b${index}`,
  title: `Book ${index}`,
  original_format: 'urls',
  file_path: `/out/b${index}.epub`,
  filename: `b${index}.epub`,
  file_size: 1024,
  created_at: 1741132800,
  last_accessed: null,
  tags: [],
  notes: null,
  is_favorite: false,
  conversion_history_id: null,
  ...extra,
});
const rows = (count) => Array.from({ length: count }, (_, index) => row(index + 1));

describe('LibraryPage', () => {
  let shell;
  let services;
  let consoleError;

  beforeEach(() => {
    shell = installFakeShell();
    services = pageServices();
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => consoleError.mockRestore());

  async function mountLibrary(library) {
    shell.reply('get_ebooks_library', () => library());
    const wrapper = mountPage(LibraryPage, services);
    await flushPromises();
    return wrapper;
  }
  const titles = (wrapper) => wrapper.findAll('.book-title').map((cell) => cell.text());

  it('pages 11 books as 10 and 1', async () => {
    const wrapper = await mountLibrary(() => rows(11));
    expect(titles(wrapper)).toHaveLength(10);
    expect(wrapper.find('.showing').text()).toBe('Showing 1 to 10 of 11 books');
    expect(wrapper.find('.page-of').text()).toBe('Page 1 of 2');
    expect(wrapper.find('.previous-page').attributes('disabled')).toBeDefined();

    await wrapper.find('.next-page').trigger('click');
    expect(titles(wrapper)).toEqual(['Book 11']);
    expect(wrapper.find('.showing').text()).toBe('Showing 11 to 11 of 11 books');
    expect(wrapper.find('.next-page').attributes('disabled')).toBeDefined();
  });

  it('shows the empty state when the load fails, without a toast', async () => {
    shell.fail('get_ebooks_library', 'Failed to get ebooks library: locked');
    const wrapper = mountPage(LibraryPage, services);
    await flushPromises();
    expect(wrapper.text()).toContain('No ebooks yet');
    expect(wrapper.text()).toContain('Use the browser plugin or conversion center to create your first ebook');
    expect(wrapper.find('table').exists()).toBe(false);
    expect(services.showStatus).not.toHaveBeenCalled();
  });

  it('shows N/A and Unknown for a book without size and creation time', async () => {
    const wrapper = await mountLibrary(() => [row(1, { file_size: null, created_at: null })]);
    expect(wrapper.find('.book-size').text()).toBe('N/A');
    expect(wrapper.find('.book-created').text()).toBe('Unknown');
  });

  it('deleting the one book of page 2 reloads and returns to page 1', async () => {
    let library = rows(11);
    shell.reply('delete_ebook_from_library', ({ ebookId }) => {
      library = library.filter((book) => book.id !== ebookId);
      return 'Ebook deleted from library successfully';
    });
    const wrapper = await mountLibrary(() => library);
    await wrapper.find('.next-page').trigger('click');
    await wrapper.find('.delete-button').trigger('click');
    expect(wrapper.find('.delete-title').text()).toBe('Book 11');
    // The row goes, the file stays: the dialog says so, and promises nothing it does not do.
    expect(wrapper.find('.delete-question').text()).toBe('Remove from the library? The book file stays on disk.');

    await wrapper.find('.confirm-delete').trigger('click');
    await flushPromises();
    expect(shell.callsOf('delete_ebook_from_library')[0].args).toEqual({ ebookId: 'b11', deleteFile: false });
    expect(wrapper.find('.delete-dialog').exists()).toBe(false);
    expect(wrapper.find('.page-of').text()).toBe('Page 1 of 1');
    expect(titles(wrapper)).toHaveLength(10);
  });

  it('a refused delete shows a toast and keeps the list', async () => {
    shell.fail('delete_ebook_from_library', 'Failed to delete ebook: busy');
    const wrapper = await mountLibrary(() => rows(2));
    const loads = shell.callsOf('get_ebooks_library').length;
    await wrapper.find('.delete-button').trigger('click');
    await wrapper.find('.confirm-delete').trigger('click');
    await flushPromises();
    expect(services.showStatus).toHaveBeenCalledWith('Failed to delete book', 'error');
    expect(shell.callsOf('get_ebooks_library')).toHaveLength(loads);
    expect(wrapper.find('.delete-dialog').exists()).toBe(false);
    expect(titles(wrapper)).toEqual(['Book 1', 'Book 2']);
  });

  it.each([
    ['Cancel', (wrapper) => wrapper.find('.cancel-delete').trigger('click'), false],
    ['the backdrop', (wrapper) => wrapper.find('.delete-backdrop').trigger('click'), false],
    ['inside the dialog', (wrapper) => wrapper.find('.delete-dialog').trigger('click'), true],
  ])('clicking %s: dialog stays open = %s, nothing deleted', async (_name, click, staysOpen) => {
    const wrapper = await mountLibrary(() => rows(1));
    await wrapper.find('.delete-button').trigger('click');
    await click(wrapper);
    expect(wrapper.find('.delete-dialog').exists()).toBe(staysOpen);
    expect(shell.callsOf('delete_ebook_from_library')).toHaveLength(0);
  });

  it.each([
    ['FILE_NOT_FOUND', 'File no longer exists', false],
    ['Failed to reveal file: no file manager', 'Failed to open folder', true],
  ])('show in folder failing with %j toasts %j', async (error, toast, logged) => {
    shell.fail('reveal_file_in_folder', error);
    const wrapper = await mountLibrary(() => rows(1));
    await wrapper.find('.reveal-button').trigger('click');
    await flushPromises();
    expect(shell.callsOf('reveal_file_in_folder')[0].args).toEqual({ filePath: '/out/b1.epub' });
    expect(services.showStatus).toHaveBeenCalledWith(toast, 'error');
    expect(consoleError.mock.calls.some(([text]) => text === 'Failed to reveal file in folder:')).toBe(logged);
    expect(titles(wrapper)).toEqual(['Book 1']);
  });

  it('the refresh button reloads the list', async () => {
    let library = rows(1);
    const wrapper = await mountLibrary(() => library);
    library = rows(3);
    await wrapper.find('.refresh-button').trigger('click');
    await flushPromises();
    expect(titles(wrapper)).toEqual(['Book 1', 'Book 2', 'Book 3']);
  });
});
