// The words of a line as sh would make them, or nullopt where only sh can run it.

#include <gtest/gtest.h>

#include "shell_line.h"

namespace {

// Checks the parse alone: simpleCommand starts no program, so the commands named need not exist.
TEST(PastedLine, IsRunAsTheShellWouldRunIt) {
  // The cases expand only HOME; PATH is not searched here.
  const std::vector<std::string> env = {"HOME=/home/me", "PATH=/bin"};
  struct Case {
    std::string line;
    std::optional<std::vector<std::string>> assignments, words;  // nullopt: only sh runs it
  };
  using Words = std::vector<std::string>;
  // The two blanks after TZDIR=/z make no empty word. In the sqlite3 case the line holds \"a\"
  // inside double quotes, which becomes "a", while the single quotes around %s stay, being plain
  // characters there. An unquoted $HOME is refused although a quoted one is expanded, since sh
  // would also split its value and match it as a glob. 1x=2 is a word, as a name cannot begin with
  // a digit.
  for (const Case& c : {
           Case{"lithours", Words{}, Words{"lithours"}},
           Case{"lithours \"$HOME/k.db?_pragma=busy_timeout(5000)\"", Words{},
                Words{"lithours", "/home/me/k.db?_pragma=busy_timeout(5000)"}},
           Case{"TZ=:/z/LA TZDIR=/z  /usb/lithours 'file:c/k.db?mode=ro'",
                Words{"TZ=:/z/LA", "TZDIR=/z"}, Words{"/usb/lithours", "file:c/k.db?mode=ro"}},
           Case{"sqlite3 -header \"${HOME}/k.db\" \"SELECT '%s', \\\"a\\\" FROM t\"", Words{},
                Words{"sqlite3", "-header", "/home/me/k.db", "SELECT '%s', \"a\" FROM t"}},
           Case{"x=1", std::nullopt, std::nullopt},
           Case{"lithours | head", std::nullopt, std::nullopt},
           Case{"chmod a-w copy/knowledgeC.db* copy", std::nullopt, std::nullopt},
           Case{"cd build && make", std::nullopt, std::nullopt},
           Case{"lithours $HOME/k.db", std::nullopt, std::nullopt},
           Case{"lithours \"$(pwd)\"", std::nullopt, std::nullopt},
           Case{"lithours 'open", std::nullopt, std::nullopt},
           Case{"ls ~", std::nullopt, std::nullopt},
           Case{"ls k?.db", std::nullopt, std::nullopt},
           Case{"lithours k.db #a comment", std::nullopt, std::nullopt},
           Case{"lithours \"open", std::nullopt, std::nullopt},
           Case{"lithours \"`pwd`/k.db\"", std::nullopt, std::nullopt},
           Case{"1x=2 lithours", Words{}, Words{"1x=2", "lithours"}},
       }) {
    const std::optional<SimpleCommand> command = simpleCommand(c.line, env);
    // Must stop the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(command.has_value(), c.words.has_value()) << c.line;
    if (!command) continue;
    EXPECT_EQ(command->assignments, *c.assignments) << c.line;
    EXPECT_EQ(command->words, *c.words) << c.line;
  }
}

}  // namespace
