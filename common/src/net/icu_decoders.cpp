/*
 * Pairs encoding names with ICU converters and with the corrections that bring ICU's output to the
 * standard's. The corrections are of two sorts: byte sequences the converter cannot map, and code
 * points to swap once it has decoded. They lie in constant tables, most written out and one partly
 * computed at compile time, and the list of decoders refers to them through spans. A lookup copies
 * one entry out of that list; nothing is converted here, so applying the corrections is left to
 * the caller.
 */
#include "common/net/icu_decoders.hpp"

#include <algorithm>
#include <array>

namespace quirevane::common {
namespace {

// ICU's IBM code pages rotate three ASCII controls (0x1A, 0x1C, 0x7F); the standard keeps them.
constexpr ReplacedCodePoint kIbmControls[] = {{0x001A, u"\u007F"}, {0x001C, u"\u001A"}, {0x007F, u"\u001C"}};

// The standard has the Cyrillic short u, small and capital, at the two bytes where ICU gives the
// box drawing characters U+255D and U+256C.
constexpr ReplacedCodePoint kKoi8U[] = {{0x255D, u"\u045E"}, {0x256C, u"\u040E"}};

// Bytes the standard leaves unmapped and ICU maps into the private use area.
constexpr ReplacedCodePoint kWindows874[] = {
    {0xF8C1, u"\uFFFD"}, {0xF8C2, u"\uFFFD"}, {0xF8C3, u"\uFFFD"}, {0xF8C4, u"\uFFFD"},
    {0xF8C5, u"\uFFFD"}, {0xF8C6, u"\uFFFD"}, {0xF8C7, u"\uFFFD"}, {0xF8C8, u"\uFFFD"},
};

// ICU decodes one byte to the feminine ordinal sign U+00AA where the standard has no character, so
// the sign has to end as the error mark U+FFFD.
constexpr ReplacedCodePoint kWindows1253[] = {{0x00AA, u"\uFFFD"}};

// The byte 0xCA is a Hebrew vowel point in the standard. It needs an entry by bytes: ICU yields no
// character for it that could be swapped afterwards.
constexpr UnmappedSequence kWindows1255[] = {{"\xCA", 0x05BA}};

// ICU follows GB18030-2005, which put these characters in the private use area; the standard
// follows GB18030-2022. A lone 0x80 is the euro sign, as in windows-936.
constexpr UnmappedSequence kGb18030Unmapped[] = {{"\x80", 0x20AC}};
// The rows must stay in ascending order of ICU's code point, not of the replacement. That is why
// U+FE12 stands before U+FE11: the private code points 0xE78E and 0xE78F map to them crosswise.
// The first row turns U+E5E5 into the ideographic space.
constexpr ReplacedCodePoint kGb18030[] = {
    {0xE5E5, u"\u3000"}, {0xE78D, u"\uFE10"}, {0xE78E, u"\uFE12"}, {0xE78F, u"\uFE11"}, {0xE790, u"\uFE13"},
    {0xE791, u"\uFE14"}, {0xE792, u"\uFE15"}, {0xE793, u"\uFE16"}, {0xE794, u"\uFE17"}, {0xE795, u"\uFE18"},
    {0xE796, u"\uFE19"}, {0xE81E, u"\u9FB4"}, {0xE826, u"\u9FB5"}, {0xE82B, u"\u9FB6"}, {0xE82C, u"\u9FB7"},
    {0xE832, u"\u9FB8"}, {0xE843, u"\u9FB9"}, {0xE854, u"\u9FBA"}, {0xE864, u"\u9FBB"},
};

// ICU's HKSCS leaves these unmapped (the standard's index also holds them, many as second
// codes of characters it has elsewhere) ...
constexpr UnmappedSequence kBig5Unmapped[] = {
    {"\x87\xA4", 0x9F97}, {"\x87\xAC", 0x9F96}, {"\x8E\x69", 0x7BB8}, {"\x8E\x6F", 0x7C06},
    {"\x8E\x7E", 0x7CCE}, {"\x8E\xAB", 0x7DD2}, {"\x8E\xB4", 0x7E1D}, {"\x8E\xCD", 0x8005},
    {"\x8E\xD0", 0x8028}, {"\x8F\x57", 0x83C1}, {"\x8F\x69", 0x84A8}, {"\x8F\x6E", 0x840F},
    {"\x8F\xCB", 0x89A6}, {"\x8F\xCC", 0x89A9}, {"\x8F\xFE", 0x8D77}, {"\x90\x6D", 0x90FD},
    {"\x90\x7A", 0x92B9}, {"\x90\xDC", 0x975C}, {"\x90\xF1", 0x97FF}, {"\x91\xBF", 0x9F16},
    {"\x92\x44", 0x8503}, {"\x92\xAF", 0x5159}, {"\x92\xB0", 0x515B}, {"\x92\xB1", 0x515D},
    {"\x92\xB2", 0x515E}, {"\x92\xC8", 0x936E}, {"\x92\xD1", 0x7479}, {"\x94\x47", 0x6D67},
    {"\x94\xCA", 0x799B}, {"\x95\xD9", 0x9097}, {"\x96\x44", 0x975D}, {"\x96\xED", 0x701E},
    {"\x96\xFC", 0x5B28}, {"\x9B\x76", 0x7201}, {"\x9B\x78", 0x77D7}, {"\x9B\x7B", 0x7E87},
    {"\x9B\xC6", 0x99D6}, {"\x9B\xDE", 0x91D4}, {"\x9B\xEC", 0x60DE}, {"\x9B\xF6", 0x6FB6},
    {"\x9C\x42", 0x8F36}, {"\x9C\x53", 0x4FBB}, {"\x9C\x62", 0x71DF}, {"\x9C\x68", 0x9104},
    {"\x9C\x6B", 0x9DF0}, {"\x9C\x77", 0x83CF}, {"\x9C\xBC", 0x5C10}, {"\x9C\xBD", 0x79E3},
    {"\x9C\xD0", 0x5A67}, {"\x9D\x57", 0x8F0B}, {"\x9D\x5A", 0x7B51}, {"\x9D\xC4", 0x62D0},
    {"\x9E\xA9", 0x6062}, {"\x9E\xEF", 0x75F9}, {"\x9E\xFD", 0x6C4A}, {"\x9F\x60", 0x9B2E},
    {"\x9F\x66", 0x9F17}, {"\x9F\xCB", 0x50ED}, {"\x9F\xD8", 0x5F0C}, {"\xA0\x63", 0x880F},
    {"\xA0\x77", 0x62CE}, {"\xA0\xD5", 0x7468}, {"\xA0\xDF", 0x7162}, {"\xA0\xE4", 0x7250},
    {"\xA3\xC0", 0x2400}, {"\xA3\xC1", 0x2401}, {"\xA3\xC2", 0x2402}, {"\xA3\xC3", 0x2403},
    {"\xA3\xC4", 0x2404}, {"\xA3\xC5", 0x2405}, {"\xA3\xC6", 0x2406}, {"\xA3\xC7", 0x2407},
    {"\xA3\xC8", 0x2408}, {"\xA3\xC9", 0x2409}, {"\xA3\xCA", 0x240A}, {"\xA3\xCB", 0x240B},
    {"\xA3\xCC", 0x240C}, {"\xA3\xCD", 0x240D}, {"\xA3\xCE", 0x240E}, {"\xA3\xCF", 0x240F},
    {"\xA3\xD0", 0x2410}, {"\xA3\xD1", 0x2411}, {"\xA3\xD2", 0x2412}, {"\xA3\xD3", 0x2413},
    {"\xA3\xD4", 0x2414}, {"\xA3\xD5", 0x2415}, {"\xA3\xD6", 0x2416}, {"\xA3\xD7", 0x2417},
    {"\xA3\xD8", 0x2418}, {"\xA3\xD9", 0x2419}, {"\xA3\xDA", 0x241A}, {"\xA3\xDB", 0x241B},
    {"\xA3\xDC", 0x241C}, {"\xA3\xDD", 0x241D}, {"\xA3\xDE", 0x241E}, {"\xA3\xDF", 0x241F},
    {"\xA3\xE0", 0x2421}, {"\xC6\xCF", 0x5EF4}, {"\xC6\xD3", 0x65E0}, {"\xC6\xD5", 0x7676},
    {"\xC6\xD7", 0x96B6}, {"\xC6\xDE", 0x3003}, {"\xC6\xDF", 0x4EDD}, {"\xFA\x5F", 0x5029},
    {"\xFA\x66", 0x507D}, {"\xFA\xBD", 0x5305}, {"\xFA\xC5", 0x5344}, {"\xFA\xD5", 0x537F},
    {"\xFB\x48", 0x5605}, {"\xFB\xB8", 0x5A77}, {"\xFB\xF3", 0x5E75}, {"\xFB\xF9", 0x5ED0},
    {"\xFC\x4F", 0x5F58}, {"\xFC\x6C", 0x60A4}, {"\xFC\xB9", 0x6490}, {"\xFC\xE2", 0x6674},
    {"\xFC\xF1", 0x675E}, {"\xFD\xB7", 0x6C9C}, {"\xFD\xB8", 0x6E1D}, {"\xFD\xBB", 0x6E2F},
    {"\xFD\xF1", 0x716E}, {"\xFE\x52", 0x732A}, {"\xFE\x6F", 0x745C}, {"\xFE\xAA", 0x74E9},
    {"\xFE\xDD", 0x7809},
};

// ICU gives the byte pairs of the user-defined leads 0x81 to 0x84 with an ASCII trail byte
// code points of the private use area, in order from U+EEB8, 157 to a lead; the standard has no
// characters there and reads the trail byte again as ASCII.
constexpr std::size_t kUserDefinedAsciiPairs = 4 * 63;
// Holds the text of each replacement, U+FFFD and then the ASCII trail byte. It is an array of its
// own because ReplacedCodePoint keeps only a view, which needs characters that outlive it. The 63
// trail bytes 0x40 to 0x7E repeat for each of the four leads: entry 64 has 64 % 63 = 1 and so
// reads as U+FFFD followed by 0x41, "A".
constexpr auto kUserDefinedReadings = [] {
    std::array<std::array<char16_t, 2>, kUserDefinedAsciiPairs> readings{};
    for (std::size_t i = 0; i < readings.size(); ++i)
        readings[i] = {u'\uFFFD', static_cast<char16_t>(0x40 + i % 63)};
    return readings;
}();

// ... and puts these in the private use area, where the standard has the characters Unicode
// added since (CJK strokes, the four syllables written with a combining mark, and others).
constexpr ReplacedCodePoint kBig5Characters[] = {
    {0xF303, u"\u31C0"},       {0xF304, u"\u31C1"},       {0xF305, u"\u31C2"},
    {0xF306, u"\u31C3"},       {0xF307, u"\u31C4"},       {0xF309, u"\u31C5"},
    {0xF30C, u"\u31C6"},       {0xF30D, u"\u31C7"},       {0xF310, u"\u31C8"},
    {0xF312, u"\u31C9"},       {0xF313, u"\u31CA"},       {0xF314, u"\u31CB"},
    {0xF315, u"\u31CC"},       {0xF317, u"\u31CD"},       {0xF318, u"\u31CE"},
    {0xF325, u"\u00CA\u0304"}, {0xF327, u"\u00CA\u030C"}, {0xF344, u"\u00EA\u0304"},
    {0xF346, u"\u00EA\u030C"}, {0xF34A, u"\u23DA"},       {0xF34B, u"\u23DB"},
    {0xF57A, u"\u9FA6"},       {0xF5A4, u"\u9FA7"},       {0xF5AB, u"\u9FA8"},
    {0xF5CC, u"\u9FA9"},       {0xF5CE, u"\u9FAA"},       {0xF5D0, u"\u9FAB"},
    {0xF5D5, u"\u9FAC"},       {0xF5EC, u"\u9FAD"},       {0xF5ED, u"\u9FAE"},
    {0xF5EF, u"\u9FAF"},       {0xF602, u"\u9FB2"},       {0xF61C, u"\u9FB3"},
    {0xF7E5, u"\u31CF"},       {0xF7EB, u"\u9FB0"},       {0xF7ED, u"\u9FB1"},
};

// Joins the computed user-defined pairs and the written-out characters into one table, since a
// decoder has room for a single replacement span. The order by ICU code point holds across the
// seam: the last computed entry is 0xEEB8 + 3 * 157 + 62 = 0xF0CD, below the 0xF303 that opens the
// second part.
constexpr auto kBig5 = [] {
    std::array<ReplacedCodePoint, kUserDefinedAsciiPairs + std::size(kBig5Characters)> all{};
    for (std::size_t i = 0; i < kUserDefinedAsciiPairs; ++i) {
        // Counts from 0 for the lead byte 0x81 to 3 for 0x84.
        const auto lead = static_cast<char16_t>(i / 63);
        // The step is 157 although only 63 entries are made for a lead, because ICU's numbering
        // also counts the trail bytes above ASCII, which are left alone here. For i = 64 the lead
        // is 1 and the code point 0xEEB8 + 157 + 1 = 0xEF56, standing for the bytes 0x82 0x41. The
        // view's length of 2 is given outright, as the readings have no terminating zero.
        all[i] = {static_cast<char16_t>(0xEEB8 + lead * 157 + i % 63),
                  std::u16string_view(kUserDefinedReadings[i].data(), 2)};
    }
    // Has to start right behind the computed entries; any other place would overwrite some of them
    // or leave zeroed rows that break the sort order.
    std::ranges::copy(kBig5Characters, all.begin() + kUserDefinedAsciiPairs);
    return all;
}();

// ICU reads the single bytes 0x80 to 0x8D as C1 controls; the standard has no such characters.
constexpr ReplacedCodePoint kEucJp[] = {
    {0x0080, u"\uFFFD"}, {0x0081, u"\uFFFD"}, {0x0082, u"\uFFFD"}, {0x0083, u"\uFFFD"}, {0x0084, u"\uFFFD"},
    {0x0085, u"\uFFFD"}, {0x0086, u"\uFFFD"}, {0x0087, u"\uFFFD"}, {0x0088, u"\uFFFD"}, {0x0089, u"\uFFFD"},
    {0x008A, u"\uFFFD"}, {0x008B, u"\uFFFD"}, {0x008C, u"\uFFFD"}, {0x008D, u"\uFFFD"}, {0x008E, u"\uFFFD"},
    {0x008F, u"\uFFFD"}, {0x0090, u"\uFFFD"}, {0x0091, u"\uFFFD"}, {0x0092, u"\uFFFD"}, {0x0093, u"\uFFFD"},
    {0x0094, u"\uFFFD"}, {0x0095, u"\uFFFD"}, {0x0096, u"\uFFFD"}, {0x0097, u"\uFFFD"}, {0x0098, u"\uFFFD"},
    {0x0099, u"\uFFFD"}, {0x009A, u"\uFFFD"}, {0x009B, u"\uFFFD"}, {0x009C, u"\uFFFD"}, {0x009D, u"\uFFFD"},
    {0x009E, u"\uFFFD"}, {0x009F, u"\uFFFD"},
};

// The standard passes the byte 0x80 through as the control character U+0080.
constexpr UnmappedSequence kShiftJisUnmapped[] = {{"\x80", 0x0080}};

// windows-949 gives the single bytes 0x80 and 0xFF characters of its own; the standard does not.
constexpr ReplacedCodePoint kEucKr[] = {{0x0080, u"\uFFFD"}, {0xF8F7, u"\uFFFD"}};

// One row of the lookup list: the name to search by, kept apart from the decoder because callers
// receive only the latter.
struct NamedDecoder {
    std::string_view encoding;
    IcuDecoder decoder;
};

// The values of a decoder are the converter, keeps_ascii_trail, the unmapped sequences and the
// replacements. GBK shares its row's contents with gb18030, as the standard decodes both alike;
// ISO-8859-8 and ISO-8859-8-I differ in text direction, not in bytes. ISO-2022-JP leaves the trail
// flag off because its two-byte characters consist of bytes in the ASCII range. Replacements must
// be made in one pass over the decoded text: kIbmControls is a cycle, so a second pass would turn
// U+001A, already changed to U+007F, into U+001C.
const NamedDecoder kDecoders[] = {
    {"UTF-8", {"UTF-8", false, {}, {}}},
    {"IBM866", {"ibm-866_P100-1995", false, {}, kIbmControls}},
    {"ISO-8859-2", {"ibm-912_P100-1995", false, {}, {}}},
    {"ISO-8859-3", {"ibm-913_P100-2000", false, {}, {}}},
    {"ISO-8859-4", {"ibm-914_P100-1995", false, {}, {}}},
    {"ISO-8859-5", {"ibm-915_P100-1995", false, {}, {}}},
    {"ISO-8859-6", {"ibm-1089_P100-1995", false, {}, {}}},
    {"ISO-8859-7", {"ibm-9005_X110-2007", false, {}, {}}},
    {"ISO-8859-8", {"ibm-5012_P100-1999", false, {}, {}}},
    {"ISO-8859-8-I", {"ibm-5012_P100-1999", false, {}, {}}},
    {"ISO-8859-10", {"iso-8859_10-1998", false, {}, {}}},
    {"ISO-8859-13", {"ibm-921_P100-1995", false, {}, {}}},
    {"ISO-8859-14", {"iso-8859_14-1998", false, {}, {}}},
    {"ISO-8859-15", {"ibm-923_P100-1998", false, {}, {}}},
    {"KOI8-R", {"ibm-878_P100-1996", false, {}, {}}},
    {"KOI8-U", {"ibm-1168_P100-2002", false, {}, kKoi8U}},
    {"macintosh", {"macos-0_2-10.2", false, {}, {}}},
    {"windows-874", {"windows-874-2000", false, {}, kWindows874}},
    {"windows-1250", {"ibm-5346_P100-1998", false, {}, {}}},
    {"windows-1251", {"ibm-5347_P100-1998", false, {}, {}}},
    {"windows-1252", {"ibm-5348_P100-1997", false, {}, {}}},
    {"windows-1253", {"ibm-5349_P100-1998", false, {}, kWindows1253}},
    {"windows-1254", {"ibm-5350_P100-1998", false, {}, {}}},
    {"windows-1255", {"ibm-9447_P100-2002", false, kWindows1255, {}}},
    {"windows-1256", {"ibm-9448_X100-2005", false, {}, {}}},
    {"windows-1257", {"ibm-9449_P100-2002", false, {}, {}}},
    {"windows-1258", {"ibm-5354_P100-1998", false, {}, {}}},
    {"x-mac-cyrillic", {"macos-7_3-10.2", false, {}, {}}},
    {"GBK", {"gb18030", true, kGb18030Unmapped, kGb18030}},
    {"gb18030", {"gb18030", true, kGb18030Unmapped, kGb18030}},
    {"Big5", {"ibm-1375_P100-2008", true, kBig5Unmapped, kBig5}},
    {"EUC-JP", {"euc-jp-2007", true, {}, kEucJp}},
    {"ISO-2022-JP", {"ISO_2022,locale=ja,version=0", false, {}, {}}},
    {"Shift_JIS", {"ibm-943_P15A-2003", true, kShiftJisUnmapped, kIbmControls}},
    {"EUC-KR", {"windows-949-2000", true, {}, kEucKr}},
    {"UTF-16BE", {"UTF-16BE", false, {}, {}}},
    {"UTF-16LE", {"UTF-16LE", false, {}, {}}},
};

}  // namespace

// Compares names exactly, case included: "UTF-8" is found and "utf-8" is not. Labels and aliases
// therefore have to be resolved to the standard's name before the call.
std::optional<IcuDecoder> icu_decoder_for(std::string_view encoding) {
    const auto found = std::ranges::find(kDecoders, encoding, &NamedDecoder::encoding);
    if (found == std::end(kDecoders)) return std::nullopt;
    // The copy is shallow, but its pointer and spans lead to string literals and constant arrays,
    // so it stays valid until the program ends.
    return found->decoder;
}

}  // namespace quirevane::common
