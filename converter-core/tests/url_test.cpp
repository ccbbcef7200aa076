/*
 * Checks how Url reads absolute addresses, resolves references against a base and writes the
 * result back in normal form through href. One table of references runs against a single base,
 * while the other tests read the parts of an address and try text that must be refused. Parse and
 * resolve both give a value or an error, so the result is tested before use.
 */
#include "engine/net/url.hpp"

#include <gtest/gtest.h>

namespace converter_core {
namespace {

struct ResolveCase {
    const char* reference;
    const char* expected;
};

class UrlResolve : public testing::TestWithParam<ResolveCase> {};

TEST_P(UrlResolve, FollowsTheBrowserRules) {
    // The base is untidy on purpose: its host must come out in lower case and its default port 80
    // and fragment must vanish.
    auto base = Url::parse("http://Example.COM:80/articles/page.html?x=1#top");
    ASSERT_TRUE(base);
    auto resolved = base->resolve(GetParam().reference);
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->href(), GetParam().expected);
}

// Surplus ".." steps stop at the root, backslashes count as slashes, and an empty reference keeps
// the query but not the fragment.
INSTANTIATE_TEST_SUITE_P(
    References, UrlResolve,
    testing::Values(ResolveCase{"img.png", "http://example.com/articles/img.png"},
                    ResolveCase{"./a/../b.png", "http://example.com/articles/b.png"},
                    ResolveCase{"../../../up.png", "http://example.com/up.png"},
                    ResolveCase{"/root.png", "http://example.com/root.png"},
                    ResolveCase{"//cdn.example.org/a.png", "http://cdn.example.org/a.png"},
                    ResolveCase{"?q=2", "http://example.com/articles/page.html?q=2"},
                    ResolveCase{"#frag", "http://example.com/articles/page.html?x=1#frag"},
                    ResolveCase{"", "http://example.com/articles/page.html?x=1"},
                    ResolveCase{"a b.png", "http://example.com/articles/a%20b.png"},
                    ResolveCase{"caf\xC3\xA9.png", "http://example.com/articles/caf%C3%A9.png"},
                    ResolveCase{" \n img.png\t", "http://example.com/articles/img.png"},
                    ResolveCase{"\\\\other.org\\x.png", "http://other.org/x.png"},
                    ResolveCase{"http:same-scheme.png", "http://example.com/articles/same-scheme.png"},
                    ResolveCase{"HTTPS://Other.org:443", "https://other.org/"},
                    ResolveCase{"https://other.org:8443/p?a=b c", "https://other.org:8443/p?a=b%20c"},
                    ResolveCase{"data:image/png;base64,AAA", "data:image/png;base64,AAA"},
                    ResolveCase{"mailto:someone@example.com", "mailto:someone@example.com"}));

TEST(UrlParse, ReadsTheParts) {
    auto url = Url::parse(
        "https://user:pw@B\xC3\xBC"
        "cher.example/a/b?q=1#f");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->scheme(), "https");
    // The non-ASCII host is turned into its ASCII form.
    EXPECT_EQ(url->host(), "xn--bcher-kva.example");
    EXPECT_EQ(url->path(), "/a/b");
    EXPECT_EQ(url->query().value_or(""), "q=1");
    EXPECT_EQ(url->fragment().value_or(""), "f");
    EXPECT_EQ(url->href(), "https://user:pw@xn--bcher-kva.example/a/b?q=1#f");
}

TEST(UrlParse, RefusesWhatIsNoAbsoluteAddress) {
    // Among them are a missing host, a port above 65535 and a port with letters.
    for (const char* text : {"word", "/just/a/path", "http://", "http://host:99999/", "http://exa mple.com/",
                             "http://host:12ab/"}) {
        EXPECT_FALSE(Url::parse(text)) << text;
    }
}

}  // namespace
}  // namespace converter_core
