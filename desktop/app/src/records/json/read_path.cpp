/*
 * Joins the path segments, outermost first, into the text that tells where an error lies.
 */
#include "records/json/read_path.hpp"

namespace quirevane::records {

std::string ReadPath::render() const {
    std::string text;
    for (const auto& segment : segments_) {
        if (segment.is_index) {
            text += '[';
            text += std::to_string(segment.index);
            text += ']';
        } else {
            // A leading key gets no dot.
            if (!text.empty()) text += '.';
            text += segment.key;
        }
    }
    return text;
}

}  // namespace quirevane::records
