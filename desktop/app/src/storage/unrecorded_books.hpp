#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/json/record_descriptor.hpp"

namespace quirevane::storage {

// A written book whose closing rows could not all be made when its conversion ended: its history
// row is still "processing" unless `history_closed`, and no library row names it unless
// `in_library`. Kept as a note beside the database until a later start makes the rows (the
// library row first), and while its conversion tries to make them.
struct UnrecordedBook {
    std::string history_id;
    std::string title;
    std::string kind;       // conversion_type and original_format
    std::string file_path;  // absolute
    std::string filename;
    bool history_closed = false;
    bool in_library = false;
};

// What DatabaseManager::record_kept_books did with the notes.
struct KeptBooksOutcome {
    std::size_t recorded = 0;  // every row made, the note forgotten
    // Nothing to record (the book is gone or is no EPUB file, or the conversion is not running):
    // the note forgotten.
    std::size_t gone = 0;
    // The book does not lie in the output folder (a path with "..", a link out of it): the note
    // forgotten, nothing recorded.
    std::size_t refused = 0;
    std::size_t kept = 0;  // rows still missing, or a note that cannot be read: kept for the next start
    // The conversions among the kept whose history row is still "processing": their book exists,
    // so they were not interrupted.
    std::vector<std::string> still_processing;
};

}  // namespace quirevane::storage

namespace quirevane::records {

template <>
struct RecordDescription<storage::UnrecordedBook> {
    using Book = storage::UnrecordedBook;
    static constexpr auto descriptor = describe_object_only<Book>(
        "UnrecordedBook", required("history_id", &Book::history_id), required("title", &Book::title),
        required("kind", &Book::kind), required("file_path", &Book::file_path),
        required("filename", &Book::filename), required("history_closed", &Book::history_closed),
        required("in_library", &Book::in_library));
};

}  // namespace quirevane::records
