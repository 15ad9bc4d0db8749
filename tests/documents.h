#pragma once

// The project's documents as the document tests read them: the commands they show, block by
// block, with the example output shown after a block; the links between them; and the version
// that the manual page and the changelog carry.
//
// The commands of a Markdown document are the lines of its sh blocks (a trailing "# ..."
// comment dropped) and its inline code that begins with "lithours "; those of the manual page
// are the indented lines of EXAMPLES as man renders it.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Command lines, as a document shows them one after another.
using Lines = std::vector<std::string>;

/// One block of a document's commands, and the output shown right after it: a text block that
/// follows an sh block with nothing but blank lines between is the output of its last command.
struct Block {
  Lines lines;
  std::optional<std::string> output;  ///< with its final line feed
};

/// The lines of text, split at line feeds.
std::vector<std::string> linesOf(const std::string& text);

/// text without the blanks at its ends.
std::string trimmed(const std::string& text);

/// The command blocks of a Markdown text, in order; each inline command is a block of its own.
///   "```sh\nlithours  # the map\n```\n\n```text\nx\n```\n" -> {{{"lithours"}, "x\n"}}
///   "Run `lithours k.db` or `man x`."                      -> {{{"lithours k.db"}, nullopt}}
std::vector<Block> markdownBlocks(const std::string& text);

/// The manual page as man renders it on an 80-column UTF-8 terminal, overstrikes removed.
std::string renderedManual();

/// Where the manual page's SEE ALSO says that the examiners' guide and its queries lie: in the
/// release archive, from the Debian package, under the prefix of an install and in the source
/// tree, in that order, as the page writes them ("examining.md", "/usr/share/lithours/queries/").
struct GuidePaths {
  std::vector<std::string> guide;
  std::vector<std::string> queries;
};
GuidePaths manualGuidePaths();

/// The command blocks of the rendered manual page: under EXAMPLES, paragraphs are indented by
/// 7 columns and commands by more.
std::vector<Block> manualBlocks(const std::string& rendered);

/// The Markdown documents that show commands, by their path in the source tree.
const std::vector<std::string>& commandDocuments();

/// The Markdown files of the source tree that show no commands to paste, and why.
const std::map<std::string, std::string>& documentsWithoutCommands();

/// The Markdown files of the source tree under root, by their path from it: build folders,
/// the demo, git's folder and npm's modules left out.
std::vector<std::string> markdownFiles(const std::string& root);

/// Every document's command blocks, by the document's name: those of commandDocuments() and
/// the manual page's.
const std::map<std::string, std::vector<Block>>& documentBlocks();

/// The output that a document shows after the block that ends with lines; nullopt where none
/// does.
std::optional<std::string> shownOutput(const Lines& lines);

/// The anchors of a Markdown text's headings, as GitHub makes them: the heading's text in
/// lower case, without what is neither a letter, a digit, a blank, "-" nor "_" (bytes of
/// UTF-8 sequences kept), blanks made "-", and "-1", "-2" ... after a repeated one.
///   "## Its own days and its own zone" -> its-own-days-and-its-own-zone
///   "## One file to carry (Linux)"     -> one-file-to-carry-linux
///   "### `TZ` and Mac's zone"          -> tz-and-macs-zone
std::vector<std::string> headingAnchors(const std::string& text);

/// The links of a Markdown text that name no scheme (http:, mailto:, ...), as written:
/// "doc/x.md", "#anchor", "../README.md#use"; those inside code left out.
std::vector<std::string> relativeLinks(const std::string& text);

/// The relative links of the documents (paths from root) that do not resolve, each as
/// "document: link": a file that does not exist, or an anchor that no heading of the
/// Markdown file it names makes.
std::vector<std::string> brokenLinks(const std::string& root,
                                     const std::vector<std::string>& documents);

/// The fields of a roff request line: blank-separated words, a field in double quotes whole.
///   .TH LITHOURS 1 2026-12-17 "lithours 1.0.0" "User Commands"
///     -> {.TH, LITHOURS, 1, 2026-12-17, lithours 1.0.0, User Commands}
std::vector<std::string> roffFields(std::string_view line);

/// The heading of the newest release in a changelog of Keep a Changelog's form, past the
/// heading of changes not yet released; "" when there is none.
///   "## [Unreleased]\n## [1.0.0] - 2026-12-17\n" -> "## [1.0.0] - 2026-12-17"
std::string newestRelease(const std::string& changelog);
