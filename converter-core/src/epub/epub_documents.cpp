/*
 * Builds the text of a book's fixed parts: the stylesheet, the title page, the chapter documents
 * and their file names. Each function works from its arguments alone, so no state is shared and no
 * order of calls is needed. Titles are cleaned and escaped before they enter a template, and
 * language values are checked before they become attributes, while the chapter body and the extra
 * CSS go in unchanged. Both page templates link to "stylesheet.css" by a relative name, so the
 * stylesheet has to be stored beside them under that name.
 */
#include "engine/epub/epub_documents.hpp"

#include <fmt/format.h>

#include "engine/html/html_escaping.hpp"
#include "engine/html/xhtml_fixes.hpp"

namespace converter_core {

// The literal is returned as it stands and does not pass through fmt, so its CSS braces stay
// single.
std::string base_stylesheet() {
    return R"(/* EPUB Stylesheet */
body {
    font-family: serif;
    line-height: 1.6;
    margin: 1em;
    text-align: justify;
}

h1, h2, h3, h4, h5, h6 {
    font-family: sans-serif;
    text-align: start;
    margin-top: 1.5em;
    margin-bottom: 0.5em;
    page-break-after: avoid;
}

h1 { font-size: 1.8em; }
h2 { font-size: 1.5em; }
h3 { font-size: 1.3em; }
h4 { font-size: 1.1em; }

p {
    margin: 0.8em 0;
    text-indent: 1.5em;
}

p:first-of-type {
    text-indent: 0;
}

table {
    border-collapse: collapse;
    margin: 1em auto;
    width: 100%;
}

div.table-wrap {
    max-width: 100%;
    overflow-x: auto;
}

th, td {
    border: 1px solid #ccc;
    padding: 0.5em;
    text-align: left;
    overflow-wrap: break-word;
    word-break: break-word;
}

th {
    background-color: #f5f5f5;
    font-weight: bold;
}

img {
    max-width: 100%;
    height: auto;
    object-fit: contain;
}

figure {
    margin: 1em 0;
    max-width: 100%;
}

blockquote {
    margin: 1em 2em;
    padding-left: 1em;
    border-left: 3px solid #ccc;
    font-style: italic;
}

code {
    font-family: monospace;
    background-color: #f5f5f5;
    padding: 0.2em 0.4em;
    border-radius: 3px;
}

pre {
    background-color: #f5f5f5;
    padding: 1em;
    overflow-x: auto;
    border-radius: 5px;
    font-size: 0.9em;
    line-height: 1.4;
    white-space: pre-wrap;
    word-wrap: break-word;
}

pre code {
    background-color: transparent;
    padding: 0;
    font-family: 'Courier New', Consolas, Monaco, monospace;
    display: block;
}

del {
    text-decoration: line-through;
    color: #999;
}

.title-page {
    text-align: center;
    padding-top: 30%;
}

ul.task-list {
    list-style-type: none;
    padding-left: 1em;
}

li.task-list-item {
    margin: 0.3em 0;
}

input[type="checkbox"] {
    margin-right: 0.5em;
}
)";
}

// The selector "div.math-block-row img.math-display" counts two classes and two elements, one
// element more than "img.math-display.short", so a formula beside its number loses its margin
// wherever the two rules stand.
std::string math_stylesheet() {
    return R"(
/* ---- Block-level (display) formulas ---- */
img.math-display {
    display: block;
    margin: 1em auto;
    max-width: 100%;
    height: auto;
}

/* Long formulas: stretch to fill available width */
img.math-display.fill {
    width: 100%;
    height: auto;
}

/* Short formulas: use actual rendered width, centered */
img.math-display.short {
    display: block;
    margin: 1em auto;
}

/* ---- Block formula with equation number ---- */
div.math-block-row {
    display: flex;
    align-items: center;
    justify-content: center;
    margin: 1em 0;
    gap: 0.5em;
}
div.math-block-row img.math-display {
    margin: 0;
}
span.eq-num {
    flex-shrink: 0;
    font-size: 0.9em;
    white-space: nowrap;
}

/* ---- Inline formulas ---- */
img.math-inline {
    display: inline;
    vertical-align: middle;
    margin: 0 0.1em;
    /* height is normally set by the inline style the PDF pipeline writes; 1em is the fallback */
    height: 1em;
}
)";
}

std::string build_stylesheet(bool include_math_css, const std::optional<std::string>& extra_css) {
    std::string css = base_stylesheet();
    if (include_math_css) css += "\n\n/* Math formula styles */\n" + math_stylesheet();
    // Extra rules come last because CSS lets the later of two equally specific rules win: an extra
    // "p { text-indent: 0; }" overrides the base 1.5em.
    if (extra_css) css += "\n\n/* Additional styles */\n" + *extra_css;
    return css;
}

namespace {

// Titles come from outside: escaped, and without characters an XML document cannot hold.
std::string document_title(std::string_view title) {
    // Stripping is needed besides escaping: XML 1.0 forbids most control characters even as
    // character references, so one of them would make the whole page ill-formed.
    return escape_html_text(strip_invalid_xml_chars(title));
}

}  // namespace

std::string title_page_xhtml(std::string_view title) {
    const std::string escaped = document_title(title);
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml">
<head>
    <meta charset="UTF-8"/>
    <title>{0}</title>
    <link rel="stylesheet" type="text/css" href="stylesheet.css"/>
</head>
<body>
    <div class="title-page" style="text-align: center; padding-top: 30%;">
        <h1 style="font-size: 2em; margin-bottom: 1em;">{0}</h1>
        <p style="margin-top: 3em; font-size: 0.85em; color: #666;">
            Converted by Quirevane<br/>
            
        </p>
    </div>
</body>
</html>)",
                       escaped);
}

bool is_language_tag(std::string_view tag) {
    // The loop checks a part's length only when it meets the next hyphen, so a trailing hyphen has
    // to be refused here.
    if (tag.empty() || tag.size() > 64 || tag.front() == '-' || tag.back() == '-') return false;
    std::size_t run = 0;
    for (char c : tag) {
        // A hyphen closes a part, which must hold something: "zh-Hant-TW" has runs of 2, 4 and 2
        // and passes, while "zh--TW" fails at its second hyphen.
        if (c == '-') {
            if (run == 0) return false;
            run = 0;
            continue;
        }
        // The run is counted only for a letter or digit, and the ninth in one part fails the tag.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) || ++run > 8)
            return false;
    }
    return true;
}

bool is_text_direction(std::string_view dir) {
    return dir == "ltr" || dir == "rtl" || dir == "auto";
}

std::string language_attributes(const TextLanguage& language, bool xhtml) {
    std::string out;
    // A tag that passes holds only letters, digits and hyphens, so it can stand inside the quotes
    // without escaping.
    if (is_language_tag(language.lang)) {
        if (xhtml) out += fmt::format(" xml:lang=\"{}\"", language.lang);
        out += fmt::format(" lang=\"{}\"", language.lang);
    }
    if (is_text_direction(language.dir)) out += fmt::format(" dir=\"{}\"", language.dir);
    return out;
}

std::string chapter_xhtml(std::string_view title, std::string_view html, const TextLanguage& language) {
    // The body text goes in as given, so the caller must pass well-formed XHTML. Braces in it stay
    // text, since fmt looks for fields only in the template.
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml">
<head>
    <meta charset="UTF-8"/>
    <title>{}</title>
    <link rel="stylesheet" type="text/css" href="stylesheet.css"/>
</head>
<body{}>
{}
</body>
</html>)",
                       document_title(title), language_attributes(language, true), html);
}

std::string chapter_file_name(std::size_t number) {
    // Three digits are a minimum width, so numbers above 999 grow longer instead of being cut.
    return fmt::format("chapter_{:03}.xhtml", number);
}

}  // namespace converter_core
