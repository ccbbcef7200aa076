#include "engine/pdf/chapter_labels.hpp"

#include <re2/re2.h>

namespace converter_core::pdf {
namespace {

// The words that name a chapter, a part, a section or a book.
const std::string label_word =
    "(?:chapter|part|section|book|kapitel|teil|abschnitt|chapitre|partie|capítulo|parte|capitolo|hoofdstuk|"
    "глава)";

const std::string roman = "m{0,3}(?:cm|cd|d?c{0,3})(?:xc|xl|l?x{0,3})(?:ix|iv|v?i{0,3})";

// Numbers written as words, one to twenty and the tens with their units, and the ordinals, in
// English, German, Spanish, Portuguese, French, Italian, Dutch and Russian.
const std::string english_units = "(?:one|two|three|four|five|six|seven|eight|nine)";
const std::string english_ordinal_units = "(?:first|second|third|fourth|fifth|sixth|seventh|eighth|ninth)";
const std::string english_tens = "(?:twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety)";
const std::string english_ordinal_tens =
    "(?:twentieth|thirtieth|fortieth|fiftieth|sixtieth|seventieth|eightieth|ninetieth)";
const std::string number_word =
    "(?:" + english_tens + "[- ]" + english_units + "|" + english_tens + "[- ]" + english_ordinal_units +
    "|" + english_tens + "|" + english_ordinal_tens + "|" + english_units + "|" + english_ordinal_units +
    "|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen"
    "|tenth|eleventh|twelfth|thirteenth|fourteenth|fifteenth|sixteenth|seventeenth|eighteenth|nineteenth"
    // German
    "|eins|zwei|drei|vier|fünf|sechs|sieben|acht|neun|zehn|elf|zwölf|dreizehn|vierzehn|fünfzehn|sechzehn"
    "|siebzehn|achtzehn|neunzehn|zwanzig"
    // Spanish and Portuguese
    "|uno|dos|tres|cuatro|cinco|seis|siete|ocho|nueve|diez|once|doce|trece|catorce|quince|dieciséis"
    "|diecisiete|dieciocho|diecinueve|veinte|um|dois|três|quatro|sete|oito|nove|dez|onze|doze|treze"
    "|quatorze|dezesseis|dezessete|dezoito|dezenove|vinte"
    "|(?:primer|segund|tercer|cuart|quint|sext|séptim|sétim|octav|oitav|noven|non|décim)[oa]"
    // French
    "|un|deux|trois|quatre|cinq|six|sept|huit|neuf|dix|seize|dix-sept|dix-huit|dix-neuf|vingt"
    "|premier|première|(?:deux|trois|quatr|cinqu|six|sept|huit|neuv|dix)ième"
    // Italian
    "|due|tre|cinque|sei|sette|otto|dieci|undici|dodici|tredici|quattordici|quindici|sedici"
    "|diciassette|diciotto|diciannove|venti|primo|secondo|terzo|quarto|sesto|settimo|ottavo|nono|decimo"
    // Dutch
    "|een|twee|vijf|zes|zeven|negen|tien|twaalf|dertien|veertien|vijftien|zestien|zeventien|achttien"
    "|negentien|twintig"
    // Russian
    "|один|два|три|четыре|пять|шесть|семь|восемь|девять|десять|двадцать"
    "|первая|вторая|третья|четвёртая|четвертая|пятая|шестая|седьмая|восьмая|девятая|десятая)";

// Ordinals that stand before the label word: "Erstes Kapitel", "Eerste hoofdstuk", "First Part".
const std::string ordinal_before =
    "(?:" + english_ordinal_units +
    "|(?:erst|zweit|dritt|viert|fünft|sechst|siebt|acht|neunt|zehnt)(?:e|er|es)"
    "|eerste|tweede|derde|vierde|vijfde|zesde|zevende|achtste|negende|tiende)";

}  // namespace

std::string without_label(const std::string& title) {
    static const RE2 chinese("(第[〇零一二三四五六七八九十百千两\\d]+[章节回部卷篇])[ :：]*(.*)");
    static const RE2 label("((?:" + label_word + " +(?:the +)?(?:\\d{1,4}|" + roman + "|" + number_word +
                           ")|" + ordinal_before + " +" + label_word + "|\\d{1,4}|" + roman +
                           "))(?:(?: *[:.\\x{2013}\\x{2014}-] *| +)(.*))?");
    std::string number;
    std::string rest;
    if (RE2::FullMatch(title, chinese, &number, &rest)) return rest;
    // A roman numeral may be empty: a label without its number is none.
    if (!RE2::FullMatch(title, label, &number, &rest) || number.empty() || number.ends_with(' '))
        return title;
    return rest;
}

}  // namespace converter_core::pdf
