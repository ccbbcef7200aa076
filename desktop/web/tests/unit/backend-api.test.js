import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backendApi } from '../../src/api/backend-api.js';
import { installFakeShell } from './fake-shell.js';

let shell;
let consoleError;

beforeEach(() => {
  shell = installFakeShell();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => consoleError.mockRestore());

// method, its parameters, the command and argument object it must send, its failure style,
// the fallback value and the console text.
const METHODS = [
  ['convertTabsToEpub', [{ tabs: [], ebook_title: 'T' }], 'convert_tabs_to_epub', { request: { tabs: [], ebook_title: 'T' } }, 'anew', null, 'Failed to convert tabs to EPUB:'],
  ['convertUrlsToEpub', [{ urls: ['u'], ebook_title: 'T' }], 'convert_urls_to_epub', { request: { urls: ['u'], ebook_title: 'T' } }, 'anew', null, 'Failed to convert URLs to EPUB:'],
  ['convertPdfToEpub', [{ pdf_path: 'p' }], 'convert_pdf_to_epub', { request: { pdf_path: 'p' } }, 'anew', null, 'Failed to convert PDF to EPUB:'],
  ['getAppVersion', [], 'get_app_version', {}, 'anew', null, 'Failed to get app version:'],
  ['healthCheck', [], 'health_check', {}, 'anew', null, 'Health check failed:'],
  ['checkForUpdates', [], 'check_for_updates', {}, 'received', null, 'Failed to check for updates:'],
  ['installUpdate', [], 'install_update', {}, 'received', null, 'Failed to install update:'],
  ['listDraftTabsProjects', [], 'list_draft_tabs_projects', {}, 'fallback', [], 'Failed to list draft tabs projects:'],
  ['listDraftUrlsProjects', [], 'list_draft_urls_projects', {}, 'fallback', [], 'Failed to list draft URLs projects:'],
  ['getDraftTabsProject', ['d1'], 'get_draft_tabs_project', { draftId: 'd1' }, 'fallback', null, 'Failed to get draft tabs project:'],
  ['getDraftUrlsProject', ['d1'], 'get_draft_urls_project', { draftId: 'd1' }, 'fallback', null, 'Failed to get draft URLs project:'],
  ['convertDraftTabsProject', ['d1'], 'convert_draft_tabs_project', { draftId: 'd1' }, 'anew', null, 'Failed to convert draft tabs project:'],
  ['convertDraftUrlsProject', ['d1'], 'convert_draft_urls_project', { draftId: 'd1' }, 'anew', null, 'Failed to convert draft URLs project:'],
  ['deleteDraftTabsProject', ['d1'], 'delete_draft_tabs_project', { draftId: 'd1' }, 'fallback', false, 'Failed to delete draft tabs project:'],
  ['deleteDraftUrlsProject', ['d1'], 'delete_draft_urls_project', { draftId: 'd1' }, 'fallback', false, 'Failed to delete draft URLs project:'],
  ['bringWindowToFront', [], 'bring_window_to_front', {}, 'fallback', false, 'Failed to bring window to front:'],
  ['bringWindowToFrontAndNavigate', ['urls'], 'bring_window_to_front_and_navigate', { page: 'urls' }, 'fallback', false, 'Failed to bring window to front and navigate:'],
  ['getPdfPageCount', ['/a.pdf'], 'get_pdf_page_count', { pdfPath: '/a.pdf' }, 'anew', null, 'Failed to get PDF page count:'],
  ['getUserSettings', [], 'get_user_settings', {}, 'received', null, 'Failed to load user settings:'],
  ['getEbooksLibrary', [], 'get_ebooks_library', { limit: null }, 'fallback', [], 'Failed to load ebooks library:'],
  ['getEbooksLibrary', [5], 'get_ebooks_library', { limit: 5 }, 'fallback', [], 'Failed to load ebooks library:'],
  ['deleteEbookFromLibrary', ['b1'], 'delete_ebook_from_library', { ebookId: 'b1', deleteFile: false }, 'fallback', false, 'Failed to delete ebook:'],
  ['deleteEbookFromLibrary', ['b1', true], 'delete_ebook_from_library', { ebookId: 'b1', deleteFile: true }, 'fallback', false, 'Failed to delete ebook:'],
];

describe('backendApi methods', () => {
  it.each(METHODS)('%s(%j) invokes %s with its argument object', async (method, params, command, args) => {
    shell.reply(command, []);
    await backendApi()[method](...params);
    expect(shell.calls).toEqual([{ command, args }]);
  });

  it.each(METHODS)('%s(%j) on failure: %#', async (method, params, command, _args, style, fallback, consoleText) => {
    shell.fail(command, 'Boom: raw text');
    const call = backendApi()[method](...params);
    if (style === 'anew') {
      const error = await call.catch((caught) => caught);
      expect(error).toBeInstanceOf(Error);
      expect(error.message).toBe('Boom: raw text');
    } else if (style === 'received') {
      await expect(call).rejects.toBe('Boom: raw text');
    } else {
      await expect(call).resolves.toEqual(fallback);
    }
    expect(consoleError).toHaveBeenCalledWith(consoleText, 'Boom: raw text');
  });

  it.each([
    ['deleteDraftTabsProject', 'delete_draft_tabs_project', ['d'], 'Draft deleted successfully', true],
    ['bringWindowToFront', 'bring_window_to_front', [], 'Window brought to front successfully', true],
    ['deleteEbookFromLibrary', 'delete_ebook_from_library', ['b'], 'Ebook deleted from library successfully', true],
    ['getAppVersion', 'get_app_version', [], '1.0.3', '1.0.3'],
  ])('%s answers %j on success', async (method, command, params, reply, expected) => {
    shell.reply(command, reply);
    await expect(backendApi()[method](...params)).resolves.toEqual(expected);
  });

  it('revealFileInFolder hands the raw error up without a console line', async () => {
    shell.fail('reveal_file_in_folder', 'FILE_NOT_FOUND');
    await expect(backendApi().revealFileInFolder('/gone.epub')).rejects.toBe('FILE_NOT_FOUND');
    expect(shell.calls).toEqual([{ command: 'reveal_file_in_folder', args: { filePath: '/gone.epub' } }]);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('exposes the shell invoke itself', async () => {
    shell.reply('send_epub_to_kindle', 'ok');
    await backendApi().invoke('send_epub_to_kindle', { epubPath: '/b.epub', bookTitle: 'B' });
    expect(shell.calls).toEqual([{ command: 'send_epub_to_kindle', args: { epubPath: '/b.epub', bookTitle: 'B' } }]);
  });
});

const NATIVE_SETTINGS = {
  http_port: 8765,
  default_author: 'Quirevane User',
  output_format: 'epub',
  kindle_email: null,
  sender_email: 'me@example.com',
  auto_send_to_kindle: false,
  output_directory: null,
  open_folder_after_conversion: true,
  keep_temp_files: false,
  network_timeout: 60,
  enable_image_optimization: true,
  enable_debug_mode: false,
};

describe('settings conversions', () => {
  it('getUserSettings turns null texts into empty texts and keeps the rest', async () => {
    shell.reply('get_user_settings', NATIVE_SETTINGS);
    expect(await backendApi().getUserSettings()).toEqual({
      httpPort: 8765,
      defaultAuthor: 'Quirevane User',
      outputFormat: 'epub',
      kindleEmail: '',
      senderEmail: 'me@example.com',
      autoSendToKindle: false,
      outputDirectory: '',
      openFolderAfterConversion: true,
      keepTempFiles: false,
      networkTimeout: 60,
      enableImageOptimization: true,
      enableDebugMode: false,
    });
  });

  it.each([
    ['   ', null],
    ['', null],
    [' /books/out ', ' /books/out '],
    ['/books', '/books'],
  ])('saveUserSettings sends outputDirectory %j as %j, keys in order', async (entered, sent) => {
    shell.reply('get_user_settings', NATIVE_SETTINGS);
    shell.reply('save_user_settings', 'Settings saved successfully');
    const api = backendApi();
    const settings = { ...(await api.getUserSettings()), outputDirectory: entered };
    await expect(api.saveUserSettings(settings)).resolves.toBeUndefined();
    const { settings: saved } = shell.callsOf('save_user_settings')[0].args;
    expect(Object.keys(saved)).toEqual(Object.keys(NATIVE_SETTINGS));
    expect(saved).toEqual({ ...NATIVE_SETTINGS, output_directory: sent });
  });
});

describe('library conversion', () => {
  it('maps rows to LibraryBook, dropping null optionals and defaulting tags', async () => {
    shell.reply('get_ebooks_library', [
      {
        id: 'a', title: 'A', original_format: 'tabs', file_path: '/o/a.epub', filename: 'a.epub', file_size: null,
        created_at: 100, last_accessed: null, tags: null, notes: null, is_favorite: false, conversion_history_id: null,
      },
      {
        id: 'b', title: 'B', original_format: 'urls', file_path: '/o/b.epub', filename: 'b.epub', file_size: 2048,
        created_at: 50, last_accessed: 60, tags: ['x'], notes: 'n', is_favorite: true, conversion_history_id: 'h',
      },
    ]);
    expect(await backendApi().getEbooksLibrary()).toEqual([
      { id: 'a', title: 'A', source: 'tabs', filePath: '/o/a.epub', filename: 'a.epub', createdAt: 100, tags: [], isFavorite: false },
      {
        id: 'b', title: 'B', source: 'urls', filePath: '/o/b.epub', filename: 'b.epub', fileSize: 2048, createdAt: 50,
        lastAccessed: 60, tags: ['x'], notes: 'n', isFavorite: true, conversionHistoryId: 'h',
      },
    ]);
  });
});
