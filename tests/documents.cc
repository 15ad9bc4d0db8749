/*
 * Turns the project's Markdown documents, manual page and changelog into values that tests can
 * compare: command blocks with example output, links, heading anchors, roff fields and a release
 * heading. The line-based readers cut their text with linesOf and walk it once, carrying a little
 * state such as the current fence or section. documentBlocks gathers the blocks of the listed
 * documents and of the rendered manual page on first use, and shownOutput searches that cache.
 * brokenLinks joins relativeLinks to headingAnchors, which skip fenced code by the same rule.
 * Callers need no setup order, since the cached tables fill themselves.
 */
#include "documents.h"

#include <absl/strings/ascii.h>
#include <absl/strings/str_split.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "fixtures.h"

namespace fs = std::filesystem;

// Empty pieces are kept: "a\n" gives {"a", ""} and an empty text gives one empty line, so callers
// must cope with blank lines.
std::vector<std::string> linesOf(const std::string& text) {
  return absl::StrSplit(text, '\n');
}

std::string trimmed(const std::string& text) {
  return std::string(absl::StripAsciiWhitespace(text));
}

namespace {

/// The spans of inline code in line, each without its backquotes.
std::vector<std::string> inlineCode(const std::string& line) {
  std::vector<std::string> spans;
  // The loop header has no step because the body moves open past the closing backquote; otherwise
  // that one would be taken for the next opening. A backquote without a partner on the line ends
  // the search.
  for (size_t open = line.find('`'); open != std::string::npos;) {
    const size_t close = line.find('`', open + 1);
    if (close == std::string::npos) break;
    spans.push_back(line.substr(open + 1, close - open - 1));
    open = line.find('`', close + 1);
  }
  return spans;
}

/// line with its inline code spans removed.
std::string withoutInlineCode(const std::string& line) {
  std::string out;
  bool inCode = false;
  for (char c : line) {
    if (c == '`') {
      inCode = !inCode;
    } else if (!inCode) {
      out.push_back(c);
    }
  }
  return out;
}

/// Calls each(line) for the lines of a Markdown text outside its fenced code blocks.
template <typename Each>
void forEachProseLine(const std::string& text, Each each) {
  bool inFence = false;
  for (const std::string& line : linesOf(text)) {
    // A fence line toggles the state whatever follows its backquotes, and is itself never passed
    // to each.
    if (line.starts_with("```")) {
      inFence = !inFence;
    } else if (!inFence) {
      each(line);
    }
  }
}

}  // namespace

std::vector<Block> markdownBlocks(const std::string& text) {
  enum class Fence { kNone, kShell, kOutput, kOther };
  std::vector<Block> blocks;
  Fence fence = Fence::kNone;
  // Whether a text fence would be the output of the last block: it is an sh block, and only
  // blank lines have followed it.
  bool awaiting = false;
  std::string output;
  for (const std::string& line : linesOf(text)) {
    // Openings count only outside a fence. Inside one, a line such as "```sh" is content, and only
    // a bare "```" closes the block.
    if (fence == Fence::kNone && line.starts_with("```")) {
      if (line == "```sh") {
        fence = Fence::kShell;
        blocks.emplace_back();
      } else if (line == "```text" && awaiting) {
        fence = Fence::kOutput;
        output.clear();
      } else {
        fence = Fence::kOther;
      }
      // Any opening fence ends the wait, so a second text block after the same sh block is not
      // taken as output.
      awaiting = false;
      continue;
    }
    if (fence != Fence::kNone && line == "```") {
      awaiting = fence == Fence::kShell;
      // back() is still the sh block here: prose, the only other source of blocks, clears awaiting
      // before it could add one. An empty text block stores "", which differs from nullopt.
      if (fence == Fence::kOutput) blocks.back().output = output;
      fence = Fence::kNone;
      continue;
    }
    switch (fence) {
      case Fence::kShell: {
        // Without " #", find gives npos and substr keeps the whole line. In "lithours  # the map"
        // the match is at 9, and trimming removes the blank left before it.
        const std::string command = trimmed(line.substr(0, line.find(" #")));
        if (!command.empty()) blocks.back().lines.push_back(command);
        break;
      }
      case Fence::kOutput:
        output += line + "\n";
        break;
      case Fence::kOther:
        break;
      case Fence::kNone:
        if (!trimmed(line).empty()) awaiting = false;
        for (const std::string& code : inlineCode(line)) {
          if (code.starts_with("lithours ")) blocks.push_back({{code}, std::nullopt});
        }
        break;
    }
  }
  return blocks;
}

std::string renderedManual() {
  RunSpec spec;
  spec.program = "man";
  spec.args = {LITHOURS_SOURCE_DIR "/doc/lithours.1"};
  // The fixed width and locale keep the layout independent of the caller's terminal, and cat as
  // pager keeps man from waiting for keys.
  spec.env = {"PATH=/usr/bin:/bin", "MANWIDTH=80", "LC_ALL=C.UTF-8", "MANPAGER=cat", "PAGER=cat"};
  RunResult r = runProgram(spec);
  // EXPECT_EQ records a failure but does not return, so the output received so far is still
  // processed.
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::string plain;
  for (char c : r.out) {
    // Overstruck text prints a character, a backspace and a character again: "N\bN" becomes "N",
    // and "_\bx" becomes "x".
    if (c == '\b' && !plain.empty()) {
      plain.pop_back();
    } else if (c != '\b') {
      plain.push_back(c);
    }
  }
  return plain;
}

GuidePaths manualGuidePaths() {
  const std::string page = readFile(LITHOURS_SOURCE_DIR "/doc/lithours.1");
  GuidePaths paths;
  // If the SEE ALSO heading is absent, the inner find gives npos, the outer one then fails too,
  // and both lists come back empty.
  const size_t from = page.find("\nThe examiners' guide,", page.find("\n.SH SEE ALSO\n"));
  if (from == std::string::npos) return paths;
  std::vector<std::string>* list = &paths.guide;
  for (const std::string& line : linesOf(page.substr(from + 1))) {
    if (line.starts_with("Beside it,")) list = &paths.queries;
    if (line.starts_with(".SH ")) break;
    // ".I path" or ".IR path ,": a path, where the queries' paragraph names its files too.
    if (!line.starts_with(".I ") && !line.starts_with(".IR ")) continue;
    const std::vector<std::string> words = absl::StrSplit(line, ' ', absl::SkipEmpty());
    if (words.size() < 2) continue;
    // In the queries' paragraph only names ending in "/" are kept, which drops the single files it
    // mentions.
    if (list == &paths.guide || words[1].ends_with('/')) list->push_back(words[1]);
  }
  return paths;
}

std::vector<Block> manualBlocks(const std::string& rendered) {
  std::vector<Block> blocks;
  bool inExamples = false, inBlock = false;
  for (const std::string& line : linesOf(rendered)) {
    // Only a non-blank line starting in the first column changes the section; blank lines leave it
    // as it is.
    if (!line.empty() && line[0] != ' ') inExamples = line == "EXAMPLES";
    // Eight blanks is one more than the paragraph indent. A blank line is no command, so it ends
    // the current block and the next command opens a new one.
    bool command = inExamples && line.starts_with("        ") && !trimmed(line).empty();
    if (command && !inBlock) blocks.emplace_back();
    if (command) blocks.back().lines.push_back(trimmed(line));
    inBlock = command;
  }
  return blocks;
}

const std::vector<std::string>& commandDocuments() {
  static const std::vector<std::string> documents = {
      "README.md", "CONTRIBUTING.md", "doc/examining.md", "doc/packaging.md", "bench/README.md"};
  return documents;
}

const std::map<std::string, std::string>& documentsWithoutCommands() {
  static const std::map<std::string, std::string> documents = {
      {"CHANGELOG.md", "the history: its code names what changed, not commands to paste"},
      {"doc/robustness.md", "written by scripts/robustness-doc.sh from a test run's figures"},
  };
  return documents;
}

std::vector<std::string> markdownFiles(const std::string& root) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename();
    // Not the tree's: git's, npm's, the demo's and what a build folder holds, whatever its
    // name (it holds CMake's cache), as the copies of the README that CPack leaves there.
    if (it->is_directory() &&
        (name == ".git" || name == "node_modules" || fs::exists(it->path() / "CMakeCache.txt") ||
         (it.depth() == 0 && (name.starts_with("build") || name == "demo")))) {
      // This must come before the loop's ++it, which would otherwise descend into the directory.
      it.disable_recursion_pending();
    } else if (it->is_regular_file() && name.ends_with(".md")) {
      files.push_back(it->path().lexically_relative(root));
    }
  }
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::ranges::sort(files);
  return files;
}

const std::map<std::string, std::vector<Block>>& documentBlocks() {
  // The static initializer runs once, so man and the file reads are not repeated for each lookup.
  static const std::map<std::string, std::vector<Block>> blocks = [] {
    std::map<std::string, std::vector<Block>> all;
    for (const std::string& document : commandDocuments()) {
      all[document] = markdownBlocks(readFile(LITHOURS_SOURCE_DIR "/" + document));
    }
    all["the manual page"] = manualBlocks(renderedManual());
    return all;
  }();
  return blocks;
}

std::optional<std::string> shownOutput(const Lines& lines) {
  for (const auto& [document, blocks] : documentBlocks()) {
    for (const Block& block : blocks) {
      // Comparing from the end lets {"b"} match a block {"a", "b"}. The size test must come first,
      // as std::equal would otherwise read past the block's lines.
      if (block.output && block.lines.size() >= lines.size() &&
          std::equal(lines.rbegin(), lines.rend(), block.lines.rbegin())) {
        return block.output;
      }
    }
  }
  return std::nullopt;
}

std::vector<std::string> headingAnchors(const std::string& text) {
  std::vector<std::string> anchors;
  std::map<std::string, int> seen;
  forEachProseLine(text, [&](const std::string& line) {
    const size_t hashes = line.find_first_not_of('#');
    if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') return;
    // Inline code keeps its text: only its backquotes go, as punctuation.
    std::string slug;
    // unsigned char keeps UTF-8 bytes non-negative, which std::isalnum requires and the 0x80 test
    // relies on.
    for (unsigned char c : trimmed(line.substr(hashes))) {
      if (c == ' ') {
        slug.push_back('-');
      } else if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80) {
        slug.push_back(static_cast<char>(std::tolower(c)));
      }
    }
    // The count is read before it is raised: three headings "Use" give use, use-1 and use-2.
    const int repeats = seen[slug]++;
    anchors.push_back(repeats == 0 ? slug : slug + "-" + std::to_string(repeats));
  });
  return anchors;
}

std::vector<std::string> relativeLinks(const std::string& text) {
  std::vector<std::string> links;
  forEachProseLine(text, [&](const std::string& line) {
    const std::string prose = withoutInlineCode(line);
    for (size_t at = prose.find("]("); at != std::string::npos; at = prose.find("](", at + 2)) {
      const size_t end = prose.find(')', at + 2);
      if (end == std::string::npos) break;
      const std::string target = prose.substr(at + 2, end - at - 2);
      const size_t colon = target.find(':');
      // A colon before any "/" or "#" marks a scheme, so "mailto:x" is skipped, while "doc/a:b.md"
      // is kept because its slash comes first.
      if (colon != std::string::npos && target.find_first_of("/#") > colon) continue;
      links.push_back(target);
    }
  });
  return links;
}

std::vector<std::string> brokenLinks(const std::string& root,
                                     const std::vector<std::string>& documents) {
  std::vector<std::string> broken;
  for (const std::string& document : documents) {
    for (const std::string& link : relativeLinks(readFile(root + "/" + document))) {
      const size_t hash = link.find('#');
      const std::string path = link.substr(0, hash);
      const std::string anchor = hash == std::string::npos ? "" : link.substr(hash + 1);
      // A bare "#anchor" points into the document itself. Other paths start from the document's
      // folder: "../README.md" in doc/examining.md becomes "README.md".
      const fs::path target = path.empty()
                                  ? fs::path(document)
                                  : (fs::path(document).parent_path() / path).lexically_normal();
      // A normalized path that still begins with ".." leaves root and counts as broken even if the
      // file exists. The emptiness test guards the dereference of begin().
      bool resolves = !target.empty() && !target.begin()->string().starts_with("..") &&
                      fs::exists(fs::path(root) / target);
      if (resolves && !anchor.empty()) {
        // A target that is not Markdown has no anchors, so a link with an anchor into it is
        // reported.
        const std::vector<std::string> anchors =
            target.extension() == ".md" ? headingAnchors(readFile(root + "/" + target.string()))
                                        : std::vector<std::string>{};
        resolves = std::ranges::find(anchors, anchor) != anchors.end();
      }
      if (!resolves) broken.push_back(document + ": " + link);
    }
  }
  return broken;
}

std::vector<std::string> roffFields(std::string_view line) {
  constexpr size_t npos = std::string_view::npos;
  std::vector<std::string> fields;
  for (size_t at = line.find_first_not_of(' '); at != npos; at = line.find_first_not_of(' ', at)) {
    const bool quoted = line[at] == '"';
    const size_t end = std::min(line.find(quoted ? '"' : ' ', at + 1), line.size());
    // quoted counts as 0 or 1 to step over the quote. In `.TH "a b"` the second field has at 4 and
    // end 8, giving substr(5, 3), "a b". An unclosed quote runs to the end of the line.
    fields.emplace_back(line.substr(at + quoted, end - at - quoted));
    at = std::min(end + quoted, line.size());
  }
  return fields;
}

std::string newestRelease(const std::string& changelog) {
  for (const std::string& line : linesOf(changelog)) {
    // The first match from the top wins, so the changelog must list its newest release first.
    if (line.starts_with("## [") && !line.starts_with("## [Unreleased]")) return line;
  }
  return "";
}
