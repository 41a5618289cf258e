// SPDX-License-Identifier: MIT
// The words a double-click run closes with: someone who typed no command reads them.
#include <gtest/gtest.h>

#include <set>

#include "double_click.h"
#include "exit_codes.h"

namespace {

using namespace vexmo;

TEST(DoubleClick, EachFailureSaysWhatToTryInItsOwnWords) {
    struct case_t {
        int code;
        const char *advice; // what the user is told to do
    };
    const case_t cases[] = {
        {exit_no_instrument, "plug its USB cable"},
        {exit_connect, "Close any other program"},
        {exit_command, "off and on"},
        {exit_incomplete, "records already saved are kept"},
        {exit_failure, "disk is not full"},
    };
    std::set<std::string> seen;
    for (const case_t &c : cases) {
        std::string text = plain_outcome(c.code);
        SCOPED_TRACE(c.code);
        EXPECT_NE(text.find(c.advice), std::string::npos) << text;
        // Plain words: no library names, no internal codes.
        for (const char *jargon : {"vexmolog", "comm_", "MXX_", "COMM_ERR", "errno"})
            EXPECT_EQ(text.find(jargon), std::string::npos) << text;
        EXPECT_TRUE(seen.insert(text).second) << "two failures share the text " << text;
    }
    EXPECT_EQ(plain_outcome(exit_ok), "");
    EXPECT_NE(plain_outcome(42).find("42"), std::string::npos); // a code of no known meaning
}

TEST(DoubleClick, DownloadsGoIntoVexmoUnderDocuments) {
    for (const char *docs : {"C:/Users/Ana/Documents", "C:/Users/Ana/Documents/"}) {
        std::filesystem::path root = downloads_root(docs);
        EXPECT_EQ(root.filename(), "vexmo") << docs;
        EXPECT_EQ(root.parent_path(), std::filesystem::path("C:/Users/Ana/Documents")) << docs;
    }
}

} // namespace
