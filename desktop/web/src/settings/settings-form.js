// The settings form: its starting values, the dirty check and the port rules it checks itself.

export const DEFAULT_HTTP_PORT = 8765;
export const PORT_WARNING = 'Port number must be between 1000-65535';

/** The values of Reset, in the key order of `UiSettings`. */
export function defaultUiSettings(defaultFolder) {
  return {
    httpPort: DEFAULT_HTTP_PORT,
    defaultAuthor: 'Quirevane User',
    outputFormat: 'epub',
    kindleEmail: '',
    senderEmail: '',
    autoSendToKindle: false,
    outputDirectory: defaultFolder,
    openFolderAfterConversion: true,
    keepTempFiles: false,
    networkTimeout: 60,
    enableImageOptimization: true,
    enableDebugMode: false,
  };
}

/** Both records keep the key order of `UiSettings`, so equal values give equal texts. */
export const isDirty = (edited, saved) => JSON.stringify(edited) !== JSON.stringify(saved);

/** An emptied number field (not a number) counts as below the range. */
export const portOutOfRange = (port) => typeof port !== 'number' || Number.isNaN(port) || port < 1000 || port > 65535;

/** Why the form refuses the port before the native side is asked, or '' when it does not. */
export function portFormProblem(port) {
  if (portOutOfRange(port)) return PORT_WARNING;
  return Number.isInteger(port) ? '' : 'Port number must be a whole number';
}
