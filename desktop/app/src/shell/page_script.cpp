#include "shell/page_script.hpp"

#include "records/json/json_writer.hpp"

namespace quirevane::shell {

// The text of page_script.js, embedded when the program is built.
extern const char page_script_source[];

std::string page_script(const std::string& window_label) {
    // The label is one of the program's own constants, written as a JSON string literal.
    std::string script = page_script_source;
    const std::string placeholder = "__WINDOW_LABEL__";
    std::string label_literal;
    records::append_json_string(label_literal, window_label);
    script.replace(script.find(placeholder), placeholder.size(), label_literal);
    return script;
}

}  // namespace quirevane::shell
