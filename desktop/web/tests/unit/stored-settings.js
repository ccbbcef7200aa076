// settings.json as the native side answers `get_user_settings`, with an output folder set.
export const STORED_SETTINGS = Object.freeze({
  http_port: 8765,
  default_author: 'Quirevane User',
  output_format: 'epub',
  kindle_email: null,
  sender_email: null,
  auto_send_to_kindle: false,
  output_directory: '/books',
  open_folder_after_conversion: true,
  keep_temp_files: false,
  network_timeout: 60,
  enable_image_optimization: true,
  enable_debug_mode: false,
});
