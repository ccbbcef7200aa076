// Conversions between the native side's snake_case records and the records the pages use.

const OPTIONAL_SETTINGS_TEXTS = ['kindle_email', 'sender_email', 'output_directory'];

/** `UserSettings` as the native side answers it -> `UiSettings`. */
export function toUiSettings(settings) {
  return {
    httpPort: settings.http_port,
    defaultAuthor: settings.default_author,
    outputFormat: settings.output_format,
    kindleEmail: settings.kindle_email ?? '',
    senderEmail: settings.sender_email ?? '',
    autoSendToKindle: settings.auto_send_to_kindle,
    outputDirectory: settings.output_directory ?? '',
    openFolderAfterConversion: settings.open_folder_after_conversion,
    keepTempFiles: settings.keep_temp_files,
    networkTimeout: settings.network_timeout,
    enableImageOptimization: settings.enable_image_optimization,
    enableDebugMode: settings.enable_debug_mode,
  };
}

// A text that is blank after trimming means "unset"; any other text is sent exactly as entered.
const textOrNull = (text) => (typeof text === 'string' && text.trim() !== '' ? text : null);

/** `UiSettings` -> `UserSettings`, all twelve keys in their fixed order. */
export function toUserSettings(ui) {
  const settings = {
    http_port: ui.httpPort,
    default_author: ui.defaultAuthor,
    output_format: ui.outputFormat,
    kindle_email: ui.kindleEmail,
    sender_email: ui.senderEmail,
    auto_send_to_kindle: ui.autoSendToKindle,
    output_directory: ui.outputDirectory,
    open_folder_after_conversion: ui.openFolderAfterConversion,
    keep_temp_files: ui.keepTempFiles,
    network_timeout: ui.networkTimeout,
    enable_image_optimization: ui.enableImageOptimization,
    enable_debug_mode: ui.enableDebugMode,
  };
  for (const key of OPTIONAL_SETTINGS_TEXTS) settings[key] = textOrNull(settings[key]);
  return settings;
}

/** One `EbookRecord` row -> `LibraryBook`; null optional values become absent keys. */
export function toLibraryBook(row) {
  const book = {
    id: row.id,
    title: row.title,
    source: row.original_format,
    filePath: row.file_path,
    filename: row.filename,
    createdAt: row.created_at,
    tags: row.tags ?? [],
    isFavorite: row.is_favorite,
  };
  const optional = {
    fileSize: row.file_size,
    lastAccessed: row.last_accessed,
    notes: row.notes,
    conversionHistoryId: row.conversion_history_id,
  };
  for (const [key, value] of Object.entries(optional)) {
    if (value !== null && value !== undefined) book[key] = value;
  }
  return book;
}
