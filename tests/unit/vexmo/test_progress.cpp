// SPDX-License-Identifier: MIT
// The progress line at terminal widths from wide to absurdly narrow, and COLUMNS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "progress.h"
#include "terminal_width.h"

namespace {

// COLUMNS set, or removed when value is null. Windows has no setenv; "NAME=" removes there.
void set_columns(const char *value) {
#ifdef _WIN32
    _putenv_s("COLUMNS", value ? value : "");
#else
    // The last argument, 1, lets setenv replace a value that is already there; with 0 the earlier
    // COLUMNS would stay.
    value ? setenv("COLUMNS", value, 1) : unsetenv("COLUMNS");
#endif
}

// The numbers come out round in KiB: 48640 / 1024 = 47.5 and 12595.2 / 1024 = 12.3.
const vexmo::progress_state state{"records", 12, 22, 48640, 12595.2, "0:03"};

// As the width shrinks, the byte count goes first, then the rate, the bar, the time left and the
// label; at last the count itself is cut.
TEST(progress_text, fits_every_width_and_gives_up_the_least_needed) {
    const struct {
        size_t columns;
        std::vector<const char *> has, lacks;
    } cases[] = {
        {200,
         {"records [=============           ] 12/22", "47.5 KiB", "12.3 KiB/s", "0:03 left"},
         {}},
        {80, {"records [", "] 12/22", "47.5 KiB", "12.3 KiB/s", "0:03 left"}, {}},
        {50, {"records [", "] 12/22", "12.3 KiB/s", "0:03 left"}, {"47.5"}},
        {40, {"records [", "] 12/22  0:03 left"}, {"KiB"}},
        {30, {"records 12/22  0:03 left"}, {"["}},
        {14, {"records 12/22"}, {"[", "left"}},
        {8, {"12/22"}, {"records"}},
        {4, {"12/"}, {}},
        {1, {}, {}},
    };
    for (const auto &c : cases) {
        const std::string line = vexmo::progress_text(state, c.columns);
        // Strictly less, so one column stays free: 4 columns leave room for "12/", and 1 column
        // only for an empty line.
        EXPECT_LT(line.size(), c.columns) << c.columns << ": \"" << line << "\"";
        for (const char *part : c.has)
            EXPECT_NE(line.find(part), std::string::npos)
                << c.columns << ": \"" << line << "\" lacks " << part;
        for (const char *part : c.lacks)
            EXPECT_EQ(line.find(part), std::string::npos)
                << c.columns << ": \"" << line << "\" has " << part;
    }
}

TEST(progress_text, bar_shows_the_share_done) {
    for (int64_t done : {0, 1, 11, 21, 22}) {
        vexmo::progress_state s = state;
        s.done = done;
        const std::string line = vexmo::progress_text(s, 120);
        // The bar has 24 cells and the division rounds down: 1 of 22 gives 1, 11 give 12, 21 give
        // 22, and only 22 fill all 24.
        EXPECT_EQ(std::count(line.begin(), line.end(), '='), done * 24 / 22) << line;
        EXPECT_NE(line.find("] " + std::to_string(done) + "/22"), std::string::npos) << line;
    }
}

TEST(terminal_columns, columns_wins_when_it_is_a_width) {
    const struct {
        const char *value;
        size_t columns; // 0: not taken
    } cases[] = {{"50", 50}, {"1", 1}, {"0", 0}, {"-3", 0}, {"80x", 0}, {"", 0}, {"wide", 0}};
    for (const auto &c : cases) {
        set_columns(c.value);
        EXPECT_EQ(vexmo::columns_from_env(), c.columns) << c.value;
        // Without a usable COLUMNS the width depends on where the test runs, so no particular
        // value can be expected.
        if (c.columns) {
            EXPECT_EQ(vexmo::terminal_columns(), c.columns) << c.value;
        }
    }
    // Removes the variable for the tests that follow, and checks that some width above zero is
    // found without it.
    set_columns(nullptr);
    EXPECT_GT(vexmo::terminal_columns(), 0u);
}

} // namespace
