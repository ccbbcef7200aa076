/*
 * Tests the DOM from parsing through editing, searching and cloning to writing HTML and XHTML.
 * Typically a test parses a short text, changes the tree through Node pointers and compares the
 * serialised result, so a parser or serializer fault can also surface in a tree test. Nodes come
 * from a Document, which each test keeps in scope while it uses them. A node taken out of the tree
 * can be put back later. The serialiser table runs each input through both writers to show where
 * their rules differ.
 */
#include "engine/dom/dom.hpp"

#include <gtest/gtest.h>

#include "engine/dom/depth_cap.hpp"
#include "engine/dom/serializer.hpp"

namespace converter_core::dom {
namespace {

// The text has no html, head or body tags: the parser supplies them, moving title into head and p
// into body.
TEST(DomParse, BuildsHtmlHeadAndBodyAndKeepsAttributesInOrder) {
    Document document = Document::parse("<title>T</title><p class=a id=b>Hi <b>there</b></p>");
    ASSERT_NE(document.head(), nullptr);
    ASSERT_NE(document.body(), nullptr);
    Node* paragraph = document.body()->first_element_child();
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->tag(), "p");
    // Indexing below needs both attributes to exist, so a wrong count has to end the test here.
    ASSERT_EQ(paragraph->attributes().size(), 2u);
    EXPECT_EQ(paragraph->attributes()[0].name, "class");
    EXPECT_EQ(paragraph->attributes()[1].name, "id");
    EXPECT_EQ(paragraph->text_content(), "Hi there");
    EXPECT_EQ(document.head()->find_first("title")->text_content(), "T");
}

TEST(DomParse, NamesUnknownAndForeignElements) {
    Document document = Document::parse(
        "<My-Widget>x</My-Widget><svg viewBox='0 0 1 1'><foreignObject/>"
        "<use xlink:href='#a'/></svg>");
    Node* body = document.body();
    // HTML element names are lower-cased, even unknown ones. Inside svg the mixed-case spellings
    // viewBox and foreignObject are kept, so lookups there use that case.
    EXPECT_EQ(body->first_element_child()->tag(), "my-widget");
    Node* svg = body->find_first("svg");
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(svg->name_space(), Namespace::Svg);
    EXPECT_NE(svg->attribute("viewBox"), nullptr);
    EXPECT_NE(svg->find_first("foreignObject"), nullptr);
    ASSERT_NE(svg->find_first("use"), nullptr);
    EXPECT_EQ(svg->find_first("use")->attribute_or_empty("xlink:href"), "#a");
}

TEST(DomParse, FragmentNodesBecomeRootChildren) {
    Document fragment = Document::parse_fragment("<p>one</p>two<td>cell</td>");
    std::vector<Node*> children = fragment.root()->children();
    ASSERT_EQ(children.size(), 2u);  // a stray <td> is dropped by the HTML rules, its text kept
    EXPECT_TRUE(children[0]->is_element("p"));
    EXPECT_TRUE(children[1]->is_text());
    // Text on both sides of the dropped tag joins into one node, which is why there are two
    // children and not three.
    EXPECT_EQ(children[1]->data(), "twocell");
}

TEST(DomParse, DeepNestingDoesNotOverflowTheStack) {
    std::string html;
    for (int i = 0; i < 20000; ++i) html += "<span>";
    html += "deep";
    // Parsing, reading text, serialising and cloning all have to cope with this input. Flattening
    // during the parse limits the depth that the later steps meet.
    Document document = Document::parse(html);
    EXPECT_EQ(document.body()->text_content(), "deep");
    // Each kept span writes 13 characters, 6 for its start tag and 7 for its end tag, and the word
    // deep adds the last 4. The html and body elements come on top of the kMaxElementDepth spans.
    std::string out = inner_html(*document.body());
    // Nesting beyond the depth bound is flattened into the deepest element kept.
    EXPECT_EQ(out.size(), kMaxElementDepth * std::string_view("<span></span>").size() + 4);
    Node* copy = document.clone(document.body());
    EXPECT_EQ(copy->text_content(), "deep");
}

TEST(DomTree, InsertRemoveReplaceWrapUnwrap) {
    Document document = Document::parse_fragment("<div><a>1</a><b>2</b><i>3</i></div>");
    Node* div = document.root()->first_child();
    Node* a = div->find_first("a");
    Node* b = div->find_first("b");
    Node* i = div->find_first("i");

    // The first argument is the node to place and the second is the reference. Since i is already
    // a child of div, it is moved rather than copied: 1 2 3 becomes 3 1 2.
    div->insert_before(i, a);
    EXPECT_EQ(inner_html(*div), "<i>3</i><a>1</a><b>2</b>");
    div->insert_after(i, b);
    EXPECT_EQ(inner_html(*div), "<a>1</a><b>2</b><i>3</i>");
    div->prepend_child(b);
    EXPECT_EQ(inner_html(*div), "<b>2</b><a>1</a><i>3</i>");

    Node* em = document.create_element("em");
    // The new element takes the exact position of a, which is left without a parent.
    a->replace_with(em);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(inner_html(*div), "<b>2</b><em></em><i>3</i>");

    Node* section = document.create_element("section");
    // The wrapper takes the place of b and b becomes its child; unwrap reverses this by putting
    // the children where the wrapper stood.
    b->wrap(section);
    EXPECT_EQ(inner_html(*div), "<section><b>2</b></section><em></em><i>3</i>");
    section->unwrap();
    EXPECT_EQ(inner_html(*div), "<b>2</b><em></em><i>3</i>");

    // Removal has to join the neighbours in both directions, so the sibling links and the ends of
    // the child list are checked as well as the count.
    em->remove();
    EXPECT_EQ(div->child_count(), 2u);
    EXPECT_EQ(div->first_child(), b);
    EXPECT_EQ(div->last_child(), i);
    EXPECT_EQ(b->next_sibling(), i);
    EXPECT_EQ(i->previous_sibling(), b);

    div->append_child(em);  // a removed node stays usable
    // An empty element gets a new text child here, which the next checks reach through
    // first_child.
    em->set_text_content("x");
    EXPECT_EQ(to_html(*div), "<div><b>2</b><i>3</i><em>x</em></div>");
    EXPECT_TRUE(div->contains(em->first_child()));
    EXPECT_EQ(em->first_child()->closest_ancestor("div"), div);
}

TEST(DomTree, AttributesAndRename) {
    Document document = Document::parse_fragment("<div id=x>t</div>");
    Node* div = document.root()->first_child();
    div->set_attribute("class", "c");
    // Setting an existing name replaces its value in place, so id stays ahead of class; a new name
    // goes to the end.
    div->set_attribute("id", "y");
    EXPECT_EQ(to_html(*div), "<div id=\"y\" class=\"c\">t</div>");
    EXPECT_TRUE(div->remove_attribute("id"));
    EXPECT_FALSE(div->remove_attribute("id"));
    // Renaming keeps the attributes and children of the node.
    div->set_tag("p");
    EXPECT_EQ(to_html(*div), "<p class=\"c\">t</p>");
}

TEST(DomTree, FindAllAndWalkInDocumentOrder) {
    Document document = Document::parse_fragment("<p>a<img src=1></p><div><p><img src=2></p></div>");
    std::vector<Node*> images = document.root()->find_all("img");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->attribute_or_empty("src"), "1");
    // A node matches if its tag is any of those listed: two img and one div give 3.
    EXPECT_EQ(document.root()->find_all({"div", "img"}).size(), 3u);

    std::vector<std::string> visited;
    // Text nodes reach the callback too, hence the is_element test. Remove takes the whole
    // subtree, so the p and img inside div are never visited, while div itself was recorded before
    // it went.
    document.root()->walk([&](Node& node) {
        if (node.is_element()) visited.push_back(node.tag());
        if (node.is_element("div")) return WalkAction::Remove;
        return WalkAction::Continue;
    });
    EXPECT_EQ(visited, (std::vector<std::string>{"p", "img", "div"}));
    EXPECT_EQ(inner_html(*document.root()), "<p>a<img src=\"1\"></p>");
}

TEST(DomTree, CloneCopiesAcrossDocumentsAndSetInnerHtmlParses) {
    Document source = Document::parse_fragment("<ul><li a=1>x</li><li>y</li></ul>");
    Document target;
    // The copy belongs to target but is not yet in its tree, so it has to be appended separately.
    Node* copy = target.clone(source.root()->first_child());
    target.root()->append_child(copy);
    EXPECT_EQ(inner_html(*target.root()), "<ul><li a=\"1\">x</li><li>y</li></ul>");
    // Passing false copies the element without its children.
    EXPECT_EQ(to_html(*target.clone(copy, false)), "<ul></ul>");

    // The old li children are replaced, not added to, and the new text is parsed as markup.
    target.set_inner_html(copy, "<li>z</li>text");
    EXPECT_EQ(to_html(*copy), "<ul><li>z</li>text</ul>");
}

// The name becomes part of the test name, so it must be unique and use only letters, digits and
// underscores.
struct SerialiseCase {
    const char* name;
    const char* input;
    const char* html;
    const char* xhtml;
};

// Its tests are registered with the Cases prefix, which keeps them apart from the plain
// DomSerialise tests below.
class DomSerialise : public testing::TestWithParam<SerialiseCase> {};

TEST_P(DomSerialise, WritesHtmlAndXhtml) {
    Document document = Document::parse(GetParam().input);
    // HTML output leaves script text unescaped, because an HTML parser reads it raw, and it keeps
    // odd names as they were parsed.
    EXPECT_EQ(inner_html(*document.body()), GetParam().html);
    // XHTML must be well-formed XML: script text is escaped, attributes with unusable names are
    // dropped, and an element with such a name is left out while its content stays.
    EXPECT_EQ(inner_xhtml(*document.body()), GetParam().xhtml);
}

// XML has no predefined nbsp entity, so the character itself is written. An empty div keeps its
// end tag in XHTML, since HTML parsers ignore a closing slash there, but empty SVG elements are
// self-closed. A double hyphen is not allowed inside an XML comment and is split by a space. The
// svg and math roots declare their namespace, and descendants do not repeat it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DomSerialise,
    testing::Values(
        SerialiseCase{"void_elements", "a<br>b<img src=x.png alt='&quot;q&quot;'><hr>",
                      "a<br>b<img src=\"x.png\" alt=\"&quot;q&quot;\"><hr>",
                      "a<br />b<img src=\"x.png\" alt=\"&quot;q&quot;\" /><hr />"},
        SerialiseCase{"text_escapes", "<p>1 &lt; 2 &amp;&amp; 3 &gt; 2&nbsp;x</p>",
                      "<p>1 &lt; 2 &amp;&amp; 3 &gt; 2&nbsp;x</p>",
                      "<p>1 &lt; 2 &amp;&amp; 3 &gt; 2\u00a0x</p>"},
        SerialiseCase{"attribute_angle_brackets", "<a title='a<b>'>x</a>", "<a title=\"a&lt;b&gt;\">x</a>",
                      "<a title=\"a&lt;b&gt;\">x</a>"},
        SerialiseCase{"raw_text", "<p></p><script>if (a < b && c) {}</script>",
                      "<p></p><script>if (a < b && c) {}</script>",
                      "<p></p><script>if (a &lt; b &amp;&amp; c) {}</script>"},
        SerialiseCase{"empty_html_element", "<div></div><p></p>", "<div></div><p></p>", "<div></div><p></p>"},
        SerialiseCase{"bad_attribute_names", "<p \"x\"=1 @click=go data-ok=2 xmlns=foo>t</p>",
                      "<p \"x\"=\"1\" @click=\"go\" data-ok=\"2\" xmlns=\"foo\">t</p>",
                      "<p data-ok=\"2\">t</p>"},
        SerialiseCase{"bad_element_name", "<a:b>in</a:b>", "<a:b>in</a:b>", "in"},
        SerialiseCase{
            "names_outside_xml_name_characters",
            "<pre\u009fcode>x</pre\u009fcode><p t\u00d7=1 \u00e9t\u00e9=2>y</p><x\u00e9>z</x\u00e9>",
            "<pre\u009fcode>x</pre\u009fcode><p t\u00d7=\"1\" \u00e9t\u00e9=\"2\">y</p><x\u00e9>z</x\u00e9>",
            "x<p \u00e9t\u00e9=\"2\">y</p><x\u00e9>z</x\u00e9>"},
        SerialiseCase{"comments", "<p></p><!-- a -- b -->", "<p></p><!-- a -- b -->",
                      "<p></p><!-- a - - b -->"},
        SerialiseCase{
            "svg_namespace", "<svg><use xlink:href='#i'/><circle r=1></circle></svg>",
            "<svg><use xlink:href=\"#i\"></use><circle r=\"1\"></circle></svg>",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
            "<use xlink:href=\"#i\"/><circle r=\"1\"/></svg>"},
        SerialiseCase{"math_namespace", "<math><mi>x</mi></math>", "<math><mi>x</mi></math>",
                      "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi></math>"}),
    [](const testing::TestParamInfo<SerialiseCase>& info) { return info.param.name; });

TEST(DomSerialise, XhtmlDropsCharactersXmlForbids) {
    Document document;
    Node* paragraph = document.create_element("p");
    // The literal is split because a hex escape takes in every hex digit that follows, so a joined
    // b would change the character. U+FFFE is forbidden in XML but U+FFFD is allowed, although
    // their UTF-8 forms differ only in the last byte.
    paragraph->append_child(
        document.create_text("a\x01\x0b"
                             "b\xEF\xBF\xBE"
                             "c\xEF\xBF\xBD"));
    // Attribute values go through the same filtering as text.
    paragraph->set_attribute("title", "t\x02");
    EXPECT_EQ(to_xhtml(*paragraph), "<p title=\"t\">abc\xEF\xBF\xBD</p>");
}

TEST(DomSerialise, WholeDocumentWritesDoctypeOnlyInHtml) {
    Document document = Document::parse("<!DOCTYPE html><p>x</p>");
    EXPECT_EQ(inner_html(*document.root()), "<!DOCTYPE html><html><head></head><body><p>x</p></body></html>");
    // The html element carries the XHTML namespace, which the HTML form leaves out.
    EXPECT_EQ(inner_xhtml(*document.root()),
              "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head></head><body><p>x</p></body></html>");
}

}  // namespace
}  // namespace converter_core::dom
