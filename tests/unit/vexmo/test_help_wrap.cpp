// SPDX-License-Identifier: MIT
// The help at a terminal's width: breaks between words, continued lines under the description,
// nothing lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help_wrap.h"

namespace {

std::string words_of(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ' && text[i] != '\n')
            out += text[i];
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    return out;
}

TEST(help_wrap, breaks_long_lines_under_their_description) {
    const struct {
        const char *name;
        std::string text;
        size_t width;
        std::string wrapped;
    } cases[] = {
        {"fits", "  -q,--quiet    no progress\n", 80, "  -q,--quiet    no progress\n"},
        {"option", "  -c,--conn TEXT    the link: a connection string or a port\n", 44,
         "  -c,--conn TEXT    the link: a connection\n"
         "                    string or a port\n"},
        // CLI11 puts a description below a name longer than its column.
        {"description_alone",
         "  --no-clock-correction\n                do not take the offset off the reading times\n",
         40,
         "  --no-clock-correction\n                do not take the offset\n"
         "                off the reading times\n"},
        {"footer", "Exit status: 0 done; 1 failed; 2 bad command line\n", 40,
         "Exit status: 0 done; 1 failed; 2 bad\ncommand line\n"},
        // Characters, not bytes: "±HH:MM" is six columns.
        {"utf8", "  --utc-offset TEXT  offset ±HH:MM from -12:00 to +14:00 zz\n", 60,
         "  --utc-offset TEXT  offset ±HH:MM from -12:00 to +14:00 zz\n"},
        // A word longer than the room stays whole on a line of its own.
        {"long_word", "  -o    " + std::string(50, 'x') + " end\n", 40,
         "  -o    " + std::string(50, 'x') + "\n        end\n"},
        // Below the narrowest width the help is still wrapped at that width.
        {"narrow", "  -v   log each command and its result on stderr\n", 10,
         "  -v   log each command and its result\n       on stderr\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wrapped = vexmo::wrap_help(c.text, c.width);
        EXPECT_EQ(wrapped, c.wrapped);
        EXPECT_EQ(words_of(wrapped), words_of(c.text));
    }
}

// A description column too far right for the width hangs close to the line's indent instead.
TEST(help_wrap, a_far_description_column_hangs_near_the_indent) {
    const std::string line = "  --name" + std::string(26, ' ') + "one two three four five six\n";
    const std::string wrapped = vexmo::wrap_help(line, 40);
    EXPECT_EQ(wrapped, "  --name" + std::string(26, ' ') + "one\n      two three four five six\n");
}

} // namespace
