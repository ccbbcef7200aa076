#include "engine/markdown/extension_characters.hpp"

#include <cmark-gfm-extension_api.h>
#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace {

using ManageCharacters = void (*)(cmark_parser*, int);

std::atomic<bool> library_calls_arrive{false};
std::atomic<bool> table_fixed{false};

// The library's own definition.
ManageCharacters library_definition() {
    static const auto found =
        reinterpret_cast<ManageCharacters>(dlsym(RTLD_NEXT, "cmark_manage_extensions_special_characters"));
    return found;
}

}  // namespace

// The library's adding and taking out of extension characters at the start and end of each inline
// pass: passed on until the table is fixed, held off after.
extern "C" void cmark_manage_extensions_special_characters(cmark_parser* parser, int add) {
    library_calls_arrive.store(true);
    if (table_fixed.load()) return;
    if (const ManageCharacters library = library_definition()) library(parser, add);
}

namespace converter_core {

void fix_extension_characters(cmark_parser* parser) {
    // An empty document's pass shows whether the library's calls arrive above.
    cmark_node_free(cmark_parser_finish(parser));
    const ManageCharacters library = library_definition();
    if (!library_calls_arrive.load() || !library) return;
    library(parser, 1);
    table_fixed.store(true);
}

bool inline_passes_run_side_by_side() {
    return table_fixed.load();
}

cmark_node* finish_parse(cmark_parser* parser) {
    if (inline_passes_run_side_by_side()) return cmark_parser_finish(parser);
    static std::mutex turn;
    const std::lock_guard one_at_a_time(turn);
    return cmark_parser_finish(parser);
}

}  // namespace converter_core
