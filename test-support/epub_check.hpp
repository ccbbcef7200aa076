#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quirevane::test_support {

// What epubcheck said about one book.
struct EpubCheckReport {
    bool ran = false;  // java and epubcheck could be started
    int exit_code = -1;
    int fatals = 0;
    int errors = 0;
    int warnings = 0;
    std::vector<std::string> problems;  // the FATAL and ERROR lines
    std::string output;                 // everything epubcheck printed
};

// Runs `java -jar /usr/share/java/epubcheck.jar BOOK.epub` (with JVM flags that shorten its
// start-up) and reads its messages. A book passes
// when report.ran and report.fatals + report.errors == 0.
EpubCheckReport run_epubcheck(const std::filesystem::path& book);

// A second reader: unzips the book into a fresh folder and runs `xmllint --noout` on every
// .xhtml, .opf, .ncx and .xml entry. Returns one text per file that does not parse (empty when
// all do), or a single text saying why the book could not be unpacked.
std::vector<std::string> xml_problems_in_epub(const std::filesystem::path& book);

// Runs a program with arguments (no shell) and returns its exit code and combined output.
struct ProgramResult {
    int exit_code = -1;
    std::string output;
};
ProgramResult run_program(const std::vector<std::string>& arguments);

}  // namespace quirevane::test_support
