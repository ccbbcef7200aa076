/*
 * Supplies the SQL text that builds the program's tables and indexes, wrapped as the single entry
 * of a constant migration list. The tables form a chain: a row in ebooks_library may name the
 * conversion_history row it came from, which may name a draft, so each table is created after the
 * one it refers to. The IF NOT EXISTS clauses let the script run over tables and indexes that are
 * already there. Once a database has recorded this entry, an edit to the text makes
 * apply_migrations refuse that database, so a schema change belongs in a further entry.
 */
#include "storage/initial_schema.hpp"

namespace quirevane::storage {

namespace {

// Kept byte for byte, carriage returns included: the recorded checksum is taken over these bytes.
constexpr std::string_view initial_schema_sql =
    "-- Quirevane initial schema\r\n"
    "-- Created: 2025-09-25\r\n"
    "-- Drafts of received input\r\n"
    "CREATE TABLE IF NOT EXISTS drafts (\r\n"
    "    id TEXT PRIMARY KEY,\r\n"
    "    title TEXT NOT NULL,\r\n"
    "    draft_type TEXT NOT NULL, -- 'tabs' or 'urls'\r\n"
    "    source TEXT NOT NULL, -- 'http_api' or 'manual'\r\n"
    "    created_at INTEGER NOT NULL, -- Unix seconds\r\n"
    "    data TEXT NOT NULL -- JSON array of tab records or of web addresses\r\n"
    ");\r\n"
    "\r\n"
    "-- One row per conversion run\r\n"
    "CREATE TABLE IF NOT EXISTS conversion_history (\r\n"
    "    id TEXT PRIMARY KEY,\r\n"
    "    title TEXT NOT NULL,\r\n"
    "    conversion_type TEXT NOT NULL, -- 'tabs', 'urls' or 'pdf'\r\n"
    "    source_draft_id TEXT, -- the draft converted, if any\r\n"
    "    file_path TEXT,\r\n"
    "    filename TEXT,\r\n"
    "    created_at INTEGER NOT NULL, -- Unix seconds\r\n"
    "    completed_at INTEGER, -- NULL while the run is in progress\r\n"
    "    status TEXT NOT NULL, -- 'processing', 'success' or 'failed'\r\n"
    "    error_message TEXT,\r\n"
    "    FOREIGN KEY (source_draft_id) REFERENCES drafts(id)\r\n"
    ");\r\n"
    "\r\n"
    "-- One row per EPUB file a conversion produced\r\n"
    "CREATE TABLE IF NOT EXISTS ebooks_library (\r\n"
    "    id TEXT PRIMARY KEY,\r\n"
    "    title TEXT NOT NULL,\r\n"
    "    original_format TEXT NOT NULL, -- 'tabs', 'urls' or 'pdf'\r\n"
    "    file_path TEXT NOT NULL,\r\n"
    "    filename TEXT NOT NULL,\r\n"
    "    file_size INTEGER, -- bytes\r\n"
    "    created_at INTEGER NOT NULL, -- Unix seconds\r\n"
    "    last_accessed INTEGER,\r\n"
    "    tags TEXT, -- JSON array of tag strings\r\n"
    "    notes TEXT,\r\n"
    "    is_favorite INTEGER DEFAULT 0,\r\n"
    "    conversion_history_id TEXT,\r\n"
    "    FOREIGN KEY (conversion_history_id) REFERENCES conversion_history(id)\r\n"
    ");\r\n"
    "\r\n"
    "-- Indexes serving the newest-first listings\r\n"
    "CREATE INDEX IF NOT EXISTS idx_drafts_type_created ON drafts(draft_type, created_at DESC);\r\n"
    "CREATE INDEX IF NOT EXISTS idx_history_created ON conversion_history(created_at DESC);\r\n"
    "CREATE INDEX IF NOT EXISTS idx_history_status ON conversion_history(status, created_at DESC);\r\n"
    "CREATE INDEX IF NOT EXISTS idx_ebooks_created ON ebooks_library(created_at DESC);\r\n"
    "CREATE INDEX IF NOT EXISTS idx_ebooks_favorite ON ebooks_library(is_favorite, created_at DESC);\r\n"
    "CREATE INDEX IF NOT EXISTS idx_ebooks_format ON ebooks_library(original_format, created_at DESC);\r\n";

// The version is the key under which a database remembers an entry, so it must be unique and stay
// with its text. Dropping an entry makes databases that recorded it fail to open their schema.
// Position in the array does not matter, because the migrator sorts by version.
constexpr Migration migrations[] = {
    {1, "initial", initial_schema_sql},
};

}  // namespace

// The span points at an array with static lifetime, so callers may keep it.
std::span<const Migration> embedded_migrations() {
    return migrations;
}

}  // namespace quirevane::storage
