#pragma once

// The regular expressions the extractor judges class names, ids and addresses by.

#include <re2/re2.h>

namespace converter_core::readability {

struct Patterns {
    RE2 unlikely_candidates;
    RE2 maybe_candidate;
    RE2 positive;
    RE2 negative;
    RE2 byline;
    RE2 videos;
    RE2 share_elements;
    RE2 ad_words;
    RE2 loading_words;
    RE2 base64_data_url;
    RE2 image_extension;  // an image file name anywhere in a value
    RE2 image_in_srcset;  // a source-set value ("a.jpg 2x")
    RE2 image_as_src;     // a whole value that is one image address
    RE2 json_ld_article_type;
    RE2 schema_org_context;
    RE2 meta_property;
    RE2 meta_name;
    RE2 srcset_candidate;
};

const Patterns& patterns();

}  // namespace converter_core::readability
