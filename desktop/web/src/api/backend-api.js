// The command layer: one named method per command the pages use. Each method decides what a
// failed command becomes for the page; see the three failure styles below.
import { invoke as shellInvoke } from '../platform/shell-client.js';
import { toLibraryBook, toUiSettings, toUserSettings } from './records.js';

/** The text of a failure: the shell rejects with a bare string, other code with Error objects. */
export const errorText = (error) => (error instanceof Error ? error.message : String(error));

// Console line, then a new Error whose message is the command's error text.
const rejectsAnew = (consoleText) => (error) => {
  console.error(consoleText, error);
  throw new Error(errorText(error));
};

// Console line, then the command's error exactly as it came.
const rejectsAsReceived = (consoleText) => (error) => {
  console.error(consoleText, error);
  throw error;
};

// Console line, then success with the fallback value.
const fallsBack = (consoleText, fallback) => (error) => {
  console.error(consoleText, error);
  return fallback();
};

const noArguments = () => ({});
const asIs = (value) => value;
const alwaysTrue = () => true;
const nothing = () => undefined;
const byDraftId = (draftId) => ({ draftId });

function commandMethod(invoke, command, { args = noArguments, result = asIs, onFailure }) {
  return async (...params) => {
    try {
      return result(await invoke(command, args(...params)));
    } catch (error) {
      return onFailure(error);
    }
  };
}

/** A fresh object of command methods over the shell's `invoke`; it keeps no state. */
export function backendApi(invoke = shellInvoke) {
  const method = (command, options) => commandMethod(invoke, command, options);
  return {
    invoke,

    convertTabsToEpub: method('convert_tabs_to_epub', {
      args: (request) => ({ request }),
      onFailure: rejectsAnew('Failed to convert tabs to EPUB:'),
    }),
    convertUrlsToEpub: method('convert_urls_to_epub', {
      args: (request) => ({ request }),
      onFailure: rejectsAnew('Failed to convert URLs to EPUB:'),
    }),
    convertPdfToEpub: method('convert_pdf_to_epub', {
      args: (request) => ({ request }),
      onFailure: rejectsAnew('Failed to convert PDF to EPUB:'),
    }),
    getAppVersion: method('get_app_version', {
      onFailure: rejectsAnew('Failed to get app version:'),
    }),
    healthCheck: method('health_check', {
      onFailure: rejectsAnew('Health check failed:'),
    }),
    checkForUpdates: method('check_for_updates', {
      onFailure: rejectsAsReceived('Failed to check for updates:'),
    }),
    installUpdate: method('install_update', {
      onFailure: rejectsAsReceived('Failed to install update:'),
    }),

    listDraftTabsProjects: method('list_draft_tabs_projects', {
      onFailure: fallsBack('Failed to list draft tabs projects:', () => []),
    }),
    listDraftUrlsProjects: method('list_draft_urls_projects', {
      onFailure: fallsBack('Failed to list draft URLs projects:', () => []),
    }),
    getDraftTabsProject: method('get_draft_tabs_project', {
      args: byDraftId,
      onFailure: fallsBack('Failed to get draft tabs project:', () => null),
    }),
    getDraftUrlsProject: method('get_draft_urls_project', {
      args: byDraftId,
      onFailure: fallsBack('Failed to get draft URLs project:', () => null),
    }),
    convertDraftTabsProject: method('convert_draft_tabs_project', {
      args: byDraftId,
      onFailure: rejectsAnew('Failed to convert draft tabs project:'),
    }),
    convertDraftUrlsProject: method('convert_draft_urls_project', {
      args: byDraftId,
      onFailure: rejectsAnew('Failed to convert draft URLs project:'),
    }),
    deleteDraftTabsProject: method('delete_draft_tabs_project', {
      args: byDraftId,
      result: alwaysTrue,
      onFailure: fallsBack('Failed to delete draft tabs project:', () => false),
    }),
    deleteDraftUrlsProject: method('delete_draft_urls_project', {
      args: byDraftId,
      result: alwaysTrue,
      onFailure: fallsBack('Failed to delete draft URLs project:', () => false),
    }),

    bringWindowToFront: method('bring_window_to_front', {
      result: alwaysTrue,
      onFailure: fallsBack('Failed to bring window to front:', () => false),
    }),
    bringWindowToFrontAndNavigate: method('bring_window_to_front_and_navigate', {
      args: (page) => ({ page }),
      result: alwaysTrue,
      onFailure: fallsBack('Failed to bring window to front and navigate:', () => false),
    }),
    // The text to show when the bridge could not take its port at start-up, else null.
    getBridgeStatus: method('get_bridge_status', {
      onFailure: fallsBack('Failed to get the bridge status:', () => null),
    }),
    getPdfPageCount: method('get_pdf_page_count', {
      args: (pdfPath) => ({ pdfPath }),
      onFailure: rejectsAnew('Failed to get PDF page count:'),
    }),

    getUserSettings: method('get_user_settings', {
      result: toUiSettings,
      onFailure: rejectsAsReceived('Failed to load user settings:'),
    }),
    getDefaultOutputDirectory: method('get_default_output_directory', {
      onFailure: rejectsAsReceived('Failed to get the default output directory:'),
    }),
    // Why the port cannot serve the bridge, or null; a failed check lets the save go on.
    checkHttpPort: method('check_http_port', {
      args: (port) => ({ port }),
      onFailure: fallsBack('Failed to check the port:', () => null),
    }),
    saveUserSettings: method('save_user_settings', {
      args: (settings) => ({ settings: toUserSettings(settings) }),
      result: nothing,
      onFailure: rejectsAsReceived('Failed to save user settings:'),
    }),

    getEbooksLibrary: method('get_ebooks_library', {
      args: (limit) => ({ limit: limit ?? null }),
      result: (rows) => rows.map(toLibraryBook),
      onFailure: fallsBack('Failed to load ebooks library:', () => []),
    }),
    deleteEbookFromLibrary: method('delete_ebook_from_library', {
      args: (ebookId, deleteFile = false) => ({ ebookId, deleteFile }),
      result: alwaysTrue,
      onFailure: fallsBack('Failed to delete ebook:', () => false),
    }),
    // The one method whose error reaches the page untouched (the library compares it).
    revealFileInFolder: async (filePath) => {
      await invoke('reveal_file_in_folder', { filePath });
    },
  };
}
