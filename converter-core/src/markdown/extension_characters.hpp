#pragma once

// cmark-gfm keeps the special characters of its extensions ("~", "|") in one table of the process,
// which its inline pass reads: cmark_parser_finish adds each attached extension's characters
// (cmark_manage_extensions_special_characters) when the pass starts and takes them out when it
// ends, so a pass that ends would take "~" away from one still running beside it, whose struck
// words and table cells would then stay literal text. Here the characters are added once, for
// good, and the library's own calls to add or take them out do nothing (this program defines that
// function, which the library calls through its symbol table), so the table never changes again
// and documents are parsed side by side. Should the library not call this program's definition,
// inline passes run one at a time as before.

#include <cmark-gfm.h>

namespace converter_core {

// Registers the core extensions and fixes the table with the characters of the extensions
// attached to `parser`, which every parser of the program attaches; call it once.
void fix_extension_characters(cmark_parser* parser);

// Whether inline passes run side by side, the table being fixed.
bool inline_passes_run_side_by_side();

// The inline pass of a parser that `fix_extension_characters` has seen the extensions of.
cmark_node* finish_parse(cmark_parser* parser);

}  // namespace converter_core
