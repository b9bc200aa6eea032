#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kavo::test {

/// The repository's root (the tests are run with KAVO_SOURCE_DIR set).
std::filesystem::path SourceDirectory();

/// The guide's pages: README.md and every .md file under docs/, sorted.
std::vector<std::filesystem::path> GuidePages();

/// One piece of code in a page: an inline code span, or one line of a fenced
/// block (`block` names the block's info string, "" for a span).
struct GuideCode {
    std::string page;   // path relative to the repository root
    std::string text;   // the span's text, trimmed, or the block's line
    std::string block;  // the fenced block's info string ("sh", "json path"); "" for a span
};

/// Every code span and code-block line of the given markdown text.
std::vector<GuideCode> CodeOfPage(const std::string& page, const std::string& markdown);

/// Every code span and code-block line of every guide page.
std::vector<GuideCode> GuideCodeEverywhere();

/// The console command names a piece of code mentions: its first word when
/// it looks like a dotted command of one of `families` (the part before the
/// first dot of a registered name), and the first word of each `;`-separated
/// piece of an `--exec=` value in it.
std::set<std::string> CommandMentions(const GuideCode& code, const std::set<std::string>& families);

/// The `--option` names (without dashes) a piece of code mentions.
std::set<std::string> OptionMentions(const GuideCode& code);

}  // namespace kavo::test
