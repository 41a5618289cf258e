// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "folder_workbook_queued.h"

namespace {

// What the worker hands on, in order; a row whose first field is "bad" fails as a full disk
// would.
struct seen {
    std::vector<std::string> rows;
    bool committed = false;
    std::thread::id commit_thread;
};

class recording_workbook final : public vexmo::folder_workbook {
public:
    explicit recording_workbook(seen &s) : s_(s) {}
    void readings_row(std::span<const std::string> f) override { take("r", f); }
    void series_row(std::span<const std::string> f) override { take("s", f); }
    void commit(const nlohmann::json &info) override {
        s_.committed = info.value("downloaded", "") == "then";
        s_.commit_thread = std::this_thread::get_id();
    }

private:
    void take(const char *sheet, std::span<const std::string> f) {
        if (!f.empty() && f[0] == "bad")
            throw std::runtime_error("cannot write readings.xlsx: no room");
        std::string row = sheet;
        for (const auto &x : f)
            row += "|" + x;
        s_.rows.push_back(row);
    }
    seen &s_;
};

// Rows of both sheets over many batches, of varying widths (an empty one among them), arrive
// whole and in order, and the commit runs on the caller's thread.
TEST(QueuedWorkbook, RowsArriveInOrderAndCommitOnTheCallersThread) {
    seen s;
    std::vector<std::string> expected;
    {
        auto book = vexmo::queued_workbook(std::make_unique<recording_workbook>(s));
        for (int k = 0; k < 5000; ++k) {
            std::vector<std::string> f;
            for (int c = 0; c < k % 4; ++c)
                f.push_back(std::to_string(k) + "." + std::to_string(c));
            std::string row = k % 3 ? "r" : "s";
            for (const auto &x : f)
                row += "|" + x;
            expected.push_back(row);
            k % 3 ? book->readings_row(f) : book->series_row(f);
        }
        book->commit({{"downloaded", "then"}});
    }
    EXPECT_EQ(s.rows, expected);
    EXPECT_TRUE(s.committed);
    EXPECT_EQ(s.commit_thread, std::this_thread::get_id());
}

// A row the worker fails on is thrown to the caller (at a later row or at commit, however far
// the worker is behind) and the workbook is not committed.
TEST(QueuedWorkbook, AFailedRowIsThrownAndNothingIsCommitted) {
    for (const int bad_at : {0, 700, 4999}) {
        SCOPED_TRACE(bad_at);
        seen s;
        auto book = vexmo::queued_workbook(std::make_unique<recording_workbook>(s));
        bool thrown = false;
        try {
            for (int k = 0; k < 5000; ++k)
                book->readings_row(std::vector<std::string>{k == bad_at ? "bad" : "ok"});
            book->commit(nlohmann::json::object());
        } catch (const std::runtime_error &e) {
            thrown = true;
            EXPECT_STREQ(e.what(), "cannot write readings.xlsx: no room");
        }
        EXPECT_TRUE(thrown);
        EXPECT_FALSE(s.committed);
        EXPECT_LE(s.rows.size(), size_t(bad_at));
    }
}

// Let go uncommitted with rows still queued (the rebuild failed elsewhere), it stops without
// committing.
TEST(QueuedWorkbook, LetGoUncommittedItStops) {
    seen s;
    {
        auto book = vexmo::queued_workbook(std::make_unique<recording_workbook>(s));
        for (int k = 0; k < 5000; ++k)
            book->series_row(std::vector<std::string>{"x"});
    }
    EXPECT_FALSE(s.committed);
    EXPECT_LE(s.rows.size(), 5000u);
}

} // namespace
