/*
 * Builds the extractor's regular expressions once and hands the same set to each caller. The
 * initialisers fill Patterns by position, so their order must follow the fields in the struct:
 * swapping two still compiles but exchanges their meanings. RE2 supports neither lookaround nor
 * backreferences, so new expressions have to do without them.
 */
#include "engine/readability/patterns.hpp"

namespace converter_core::readability {

const Patterns& patterns() {
    // Built on the first call, once even when several threads arrive together, and then shared by
    // reference, since RE2 objects cannot be copied. RE2 does not throw on a malformed expression;
    // it logs the error and the pattern then matches nothing. The three groups of the last
    // expression (address, size, separator) are read by number in absolute_srcset, so adding or
    // reordering groups there breaks it.
    static const Patterns compiled{
        RE2("(?i)-ad-|ai2html|banner|breadcrumbs|combx|comment|community|cover-wrap|disqus|extra|footer|gdpr|"
            "header|legends|menu|related|remark|replies|rss|shoutbox|sidebar|skyscraper|social|sponsor|"
            "supplemental|ad-break|agegate|pagination|pager|popup|yom-remote"),
        RE2("(?i)and|article|body|column|content|main|mathjax|shadow"),
        RE2("(?i)article|body|content|entry|hentry|h-entry|main|page|pagination|post|text|blog|story"),
        RE2("(?i)-ad-|hidden|^hid$| hid$| hid |^hid |banner|combx|comment|com-|contact|footer|gdpr|masthead|"
            "media|meta|outbrain|promo|related|scroll|share|shoutbox|sidebar|skyscraper|sponsor|shopping|"
            "tags|"
            "widget"),
        RE2("(?i)byline|author|dateline|writtenby|p-author"),
        RE2("(?i)//(www\\.)?((dailymotion|youtube|youtube-nocookie|player\\.vimeo|v\\.qq)\\.com|"
            "(archive|upload\\.wikimedia)\\.org|player\\.twitch\\.tv)"),
        RE2("(?i)(\\b|_)(share|sharedaddy)(\\b|_)"),
        RE2("(?i)^(ad(vertising|vertisement)?|pub(licité)?|werb(ung)?|广告|Реклама|Anuncio)$"),
        RE2("(?i)^((loading|正在加载|Загрузка|chargement|cargando)(…|\\.\\.\\.)?)$"),
        RE2("(?i)^data:\\s*([^\\s;,]+)\\s*;\\s*base64\\s*,"),
        RE2("(?i)\\.(jpg|jpeg|png|webp)"),
        RE2("\\.(jpg|jpeg|png|webp)\\s+\\d"),
        RE2("^\\s*\\S+\\.(jpg|jpeg|png|webp)\\S*\\s*$"),
        RE2("^Article|AdvertiserContentArticle|NewsArticle|AnalysisNewsArticle|AskPublicNewsArticle|"
            "BackgroundNewsArticle|OpinionNewsArticle|ReportageNewsArticle|ReviewNewsArticle|Report|"
            "SatiricalArticle|ScholarlyArticle|MedicalScholarlyArticle|SocialMediaPosting|BlogPosting|"
            "LiveBlogPosting|DiscussionForumPosting|TechArticle|APIReference$"),
        RE2("^https?://schema\\.org/?$"),
        RE2("(?i)\\s*(article|dc|dcterm|og|twitter)\\s*:\\s*(author|creator|description|published_time|title|"
            "site_name)\\s*"),
        RE2("(?i)^\\s*(?:(dc|dcterm|og|twitter|parsely|weibo:(article|webpage))\\s*[-\\.:]\\s*)?"
            "(author|creator|pub-date|description|title|site_name)\\s*$"),
        RE2("(\\S+)(\\s+[\\d.]+[xw])?(\\s*(?:,|$))"),
    };
    return compiled;
}

}  // namespace converter_core::readability
