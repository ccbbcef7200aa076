#pragma once

// The engine as the desktop program uses it: the conversions of tabs, URL lists and Markdown files
// into EPUB books, their configuration and errors, the names books are written under, and the
// clean-up of what conversions that never ended left behind, the end of the drawing processes when
// the program exits, and libxml2 kept from reading outside a document.

#include "engine/book_names.hpp"
#include "engine/books_in_progress.hpp"
#include "engine/conversion_config.hpp"
#include "engine/converter_error.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/svg/drawing_process.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "engine/urls/work_dirs.hpp"
#include "engine/xml/xml_loading.hpp"
