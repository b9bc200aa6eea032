/*
 * Takes the code out of Markdown pages and finds the console commands and options it names.
 * GuideCodeEverywhere() reads each page of GuidePages() and has CodeOfPage() cut it into block
 * lines and inline spans; each piece can then go to CommandMentions() and OptionMentions(). The
 * `block` field links the two halves: it is empty for a span alone, and CommandMentions() treats
 * spans differently because of it.
 */
#include "tests/common/guide_text.h"

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Text of blanks only has no first character to cut from and gives an empty string.
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string FirstWord(const std::string& text) {
    const std::string trimmed = Trim(text);
    return trimmed.substr(0, trimmed.find_first_of(" \t"));
}

// Words that end like a file name are files, not commands (`engine.ini`).
bool LooksLikeFile(const std::string& word) {
    static const std::set<std::string> kExtensions = {
        "json", "md",  "cpp",  "h",    "lua", "png",   "log",   "txt",  "ini", "pak", "sav", "key",  "sh",
        "kavoproj", "kavoscene", "kavograph", "ndjson", "dmp", "kmesh", "ktx2", "glb", "gltf", "csv", "wav", "py"};
    // Only the part after the last dot counts, and its case matters. This keeps `engine.ini` from
    // passing as a command when `engine` is a family.
    const std::size_t dot = word.rfind('.');
    return dot != std::string::npos && kExtensions.count(word.substr(dot + 1)) != 0;
}

}  // namespace

std::filesystem::path SourceDirectory() {
    const char* root = std::getenv("KAVO_SOURCE_DIR");
    return root != nullptr ? std::filesystem::path(root) : std::filesystem::current_path();
}

std::vector<std::filesystem::path> GuidePages() {
    const std::filesystem::path root = SourceDirectory();
    std::vector<std::filesystem::path> pages = {root / "README.md"};
    std::error_code ec;
    // A missing docs folder or an error on the way ends the walk without throwing, and the pages
    // found so far are kept.
    for (std::filesystem::recursive_directory_iterator it(root / "docs", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".md") {
            pages.push_back(it->path());
        }
    }
    // Directory order is unspecified, so the pages under docs are sorted; README.md stays first.
    std::sort(pages.begin() + 1, pages.end());
    return pages;
}

std::vector<GuideCode> CodeOfPage(const std::string& page, const std::string& markdown) {
    std::vector<GuideCode> code;
    std::istringstream lines(markdown);
    std::string line;
    bool inBlock = false;
    std::string info;
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        // The same test opens and closes a block, and the fence lines themselves are not returned.
        // An opening "```sh" sets the info string to "sh"; the closing fence clears it.
        if (trimmed.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            info = inBlock ? Trim(trimmed.substr(3)) : "";
            continue;
        }
        if (inBlock) {
            // A block without an info string is called "text", because an empty name would mark
            // its lines as inline spans.
            code.push_back({page, line, info.empty() ? "text" : info});
            continue;
        }
        // Inline spans: a run of n backticks up to the next run of exactly n.
        std::size_t at = 0;
        while ((at = line.find('`', at)) != std::string::npos) {
            std::size_t run = line.find_first_not_of('`', at);
            if (run == std::string::npos) {
                break;
            }
            const std::string fence = line.substr(at, run - at);
            std::size_t close = run;
            for (;;) {
                close = line.find(fence, close);
                // The closing run must have exactly the opening length; a longer one is skipped
                // whole. In "`a``b`" the two backticks at 2 are passed over, the one at 5 closes,
                // and the span is "a``b".
                if (close == std::string::npos || line.find_first_not_of('`', close) == close + fence.size() ||
                    close + fence.size() == line.size()) {
                    break;
                }
                close = line.find_first_not_of('`', close);
            }
            // An opening run without a match ends the search in this line, as spans are not
            // followed across lines.
            if (close == std::string::npos) {
                break;
            }
            code.push_back({page, Trim(line.substr(run, close - run)), ""});
            at = close + fence.size();
        }
    }
    return code;
}

std::vector<GuideCode> GuideCodeEverywhere() {
    std::vector<GuideCode> all;
    const std::filesystem::path root = SourceDirectory();
    for (const std::filesystem::path& page : GuidePages()) {
        const std::vector<GuideCode> code =
            CodeOfPage(std::filesystem::relative(page, root).string(), ReadTestFile(page));
        all.insert(all.end(), code.begin(), code.end());
    }
    return all;
}

std::set<std::string> CommandMentions(const GuideCode& code, const std::set<std::string>& families) {
    std::set<std::string> names;
    static const std::regex kDotted(R"(^([a-z_]+)(\.[A-Za-z0-9_]+)+$)");
    const auto consider = [&](const std::string& word) {
        std::smatch match;
        if (std::regex_match(word, match, kDotted) && families.count(match[1].str()) != 0 && !LooksLikeFile(word)) {
            names.insert(word);
        }
    };
    // The first word counts only in inline spans; lines of a block add commands through `--exec=`
    // alone.
    if (code.block.empty()) {
        consider(FirstWord(code.text));
    }
    static const std::regex kExec(R"re(--exec=("([^"]*)"|'([^']*)'|(\S+)))re");
    for (std::sregex_iterator it(code.text.begin(), code.text.end(), kExec), end; it != end; ++it) {
        // Groups 2, 3 and 4 are the double-quoted, single-quoted and bare value. `--exec="a.b 1;
        // c.d"` yields a.b and c.d. These names are not checked against the families, so an
        // unregistered one is returned too.
        const std::string value = (*it)[2].matched ? (*it)[2].str() : (*it)[3].matched ? (*it)[3].str() : (*it)[4].str();
        std::istringstream pieces(value);
        std::string piece;
        while (std::getline(pieces, piece, ';')) {
            const std::string word = FirstWord(piece);
            // A trailing or doubled semicolon leaves an empty piece, which names nothing.
            if (!word.empty()) {
                names.insert(word);
            }
        }
    }
    return names;
}

std::set<std::string> OptionMentions(const GuideCode& code) {
    std::set<std::string> names;
    // The dashes must start the text or follow one of the listed separators, and a lower-case
    // letter must come next. So `[--a|--b]` gives a and b, while a table rule such as `|---|`
    // gives nothing.
    static const std::regex kOption(R"((^|[\s`\[(|])--([a-z][a-z0-9_-]*))");
    for (std::sregex_iterator it(code.text.begin(), code.text.end(), kOption), end; it != end; ++it) {
        names.insert((*it)[2].str());
    }
    return names;
}

}  // namespace kavo::test
