// The page side of our window shell: every call to the native side goes through the global
// `window.quirevane` that the shell injects. It is looked up on each call so tests can swap it.
const shell = () => window.quirevane;

export const invoke = (command, args = {}) => shell().invoke(command, args);

export const listen = (name, handler) => shell().event.listen(name, handler);

export const emit = (name, payload) => shell().event.emit(name, payload);

export const onCloseRequested = (handler) => shell().window.onCloseRequested(handler);

export const showMessage = (text, options) => shell().dialog.message(text, options);

// A Yes/No question is a message with the "YesNo" button set, answered yes on "Yes".
export const askYesNo = async (text, options) =>
  (await showMessage(text, { ...options, buttons: 'YesNo' })) === 'Yes';

export const openUrl = (url) => shell().opener.openUrl(url);

// An OK/Cancel confirmation is a message with the "OkCancel" button set, accepted on "Ok".
export const confirmOkCancel = async (text, options) =>
  (await showMessage(text, { ...options, buttons: 'OkCancel' })) === 'Ok';

/** The native open dialog: the picked path (or paths), null when cancelled. */
export const openDialog = (options) => shell().dialog.open(options);

/** File metadata: { size, isFile, isDirectory, isSymlink, mtime }. */
export const fileStat = (path) => shell().fs.stat(path);
