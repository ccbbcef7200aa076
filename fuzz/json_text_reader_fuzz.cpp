// The strict JSON reader on any text: a tab list (the largest record the bridge reads) and a
// value of any shape. What it reads must be written back and read again to the same text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "oracles.hpp"
#include "records/json/json_io.hpp"
#include "records/json/json_text_reader.hpp"
#include "records/json/json_writer.hpp"
#include "records/tab_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace quirevane;

    if (auto tabs = records::parse_tab_list(text)) {
        const std::string written = records::write_compact(*tabs);
        auto again = records::parse_tab_list(written);
        if (!again) quirevane::fuzz::fail("a written tab list does not read back", written);
        if (records::write_compact(*again) != written)
            quirevane::fuzz::fail("a tab list changes when read back", written);
    }

    records::JsonTextReader reader(text);
    nlohmann::json value;
    if (reader.read_json_value(value) && reader.finish()) (void)value.dump();
    return 0;
}
