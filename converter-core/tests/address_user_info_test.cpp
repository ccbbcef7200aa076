#include "engine/html/address_user_info.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dom/dom.hpp"
#include "engine/dom/serializer.hpp"

namespace converter_core {
namespace {

TEST(AddressUserInfo, IsDroppedFromEveryFormOfAnAddressAndNothingElseChanges) {
    struct Case {
        std::string address;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"http://user:pass@host.test/a.html", "http://host.test/a.html"},
        {"https://user@host.test:8443/p?q=1#f", "https://host.test:8443/p?q=1#f"},
        {"https://:pass@host.test/", "https://host.test/"},
        {"https://us%40er:p@ss:w@host.test/", "https://host.test/"},   // the last "@" ends it
        {"HTTP://User:Pass@Host.TEST/a b", "http://host.test/a%20b"},  // given in the standard form
        {"http:user:pass@host.test/a", "http://host.test/a"},          // no slashes, as browsers read it
        {"  http://user:pass@host.test/\t", "http://host.test/"},
        {"ftp://user:pass@host.test/file", "ftp://host.test/file"},
        // Texts the parser refuses still lose what stands before the authority's last "@".
        {"http://user:pass@host.test:99999/a", "http://host.test:99999/a"},
        {"foo bar://user:pass@host", "foo bar://user:pass@host"},  // no scheme
        // Without user information the text stays byte for byte.
        {"HTTP://Host.TEST/a b", "HTTP://Host.TEST/a b"},
        {"https://host.test/p?next=a@b", "https://host.test/p?next=a@b"},
        {"https://host.test/a@b", "https://host.test/a@b"},
        {"mailto:user@host.test", "mailto:user@host.test"},
        {"images/tab_1_img_1.png", "images/tab_1_img_1.png"},
        {"#section", "#section"},
        {"", ""},
    };
    for (const auto& [address, shown] : cases)
        EXPECT_EQ(address_without_user_info(address), shown) << address;
}

TEST(AddressUserInfo, AnErrorTextShowsTheAddressAsGiven) {
    const std::string address = "http://user:pass@host.test/a";
    EXPECT_EQ(with_address_shown_as("Failed to parse article content for " + address + ": x " + address,
                                    address, "http://host.test/a"),
              "Failed to parse article content for http://host.test/a: x http://host.test/a");
    EXPECT_EQ(with_address_shown_as("no address here", address, "http://host.test/a"), "no address here");
    EXPECT_EQ(with_address_shown_as("text", "", "x"), "text");
}

TEST(AddressUserInfo, LeavesTheAddressAttributesOfATreeWithoutIt) {
    dom::Document page = dom::Document::parse_fragment(
        "<div><a href=\"http://user:pass@host.test/b\" title=\"Mail: user@host.test\">b</a>"
        "<a href=\"https://host.test/c\">c</a><img src=\"images/x.png\" alt=\"user:pass@host\">"
        "<blockquote cite=\"http://user:pass@host.test/q\">q</blockquote>"
        "<video poster=\"http://u:p@host.test/p.png\" src=\"http://u:p@host.test/v.mp4\"></video>"
        "<svg><a xlink:href=\"http://u:p@host.test/s\"><text>s</text></a></svg></div>");
    drop_user_info_from_addresses(*page.root());
    EXPECT_EQ(dom::inner_html(*page.root()),
              "<div><a href=\"http://host.test/b\" title=\"Mail: user@host.test\">b</a>"
              "<a href=\"https://host.test/c\">c</a><img src=\"images/x.png\" alt=\"user:pass@host\">"
              "<blockquote cite=\"http://host.test/q\">q</blockquote>"
              "<video poster=\"http://host.test/p.png\" src=\"http://host.test/v.mp4\"></video>"
              "<svg><a xlink:href=\"http://host.test/s\"><text>s</text></a></svg></div>");
}

}  // namespace
}  // namespace converter_core
