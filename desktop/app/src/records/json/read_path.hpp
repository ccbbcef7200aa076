#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quirevane::records {

// Where a reader is inside the value: the keys and element indices that lead to the value being read.
// Rendered only when an error is made, e.g. "tabs[0].images".
class ReadPath {
public:
    void push_key(std::string_view key) { segments_.push_back({key, 0, false}); }
    void push_index(std::size_t index) { segments_.push_back({{}, index, true}); }
    void pop() { segments_.pop_back(); }
    std::string render() const;

private:
    struct Segment {
        std::string_view key;  // points at text that lives while the value under it is read
        std::size_t index;
        bool is_index;
    };
    std::vector<Segment> segments_;
};

}  // namespace quirevane::records
