// SPDX-License-Identifier: MIT
// The request size follows what the instrument delivers and how the link answers; the bytes
// that reach the record are always the file's, at their offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "record_reader.h"
#include "vexmoint.h"

namespace {

constexpr int32_t file_size = 4063;

struct scripted_instrument {
    std::vector<uint8_t> file = std::vector<uint8_t>(file_size);
    int32_t cap = M21_READ_MAX;              // most bytes one answer delivers
    std::vector<int32_t> results;            // consumed one per request; then 0
    int32_t overdeliver_at = -1;             // request number that reports too many bytes
    std::vector<std::pair<int32_t, int32_t>> asked; // offset, length

    scripted_instrument() { std::iota(file.begin(), file.end(), uint8_t{7}); }

    vexmo::file_read_fn fn() {
        return [this](int32_t offset, int32_t length, uint8_t *dest, int32_t &count) {
            int32_t n = int32_t(asked.size());
            asked.emplace_back(offset, length);
            int32_t r = n < int32_t(results.size()) ? results[size_t(n)] : 0;
            if (r != 0)
                return r;
            count = std::min({length, cap, file_size - offset});
            std::copy_n(file.begin() + offset, count, dest);
            if (n == overdeliver_at)
                count = length + 1;
            return 0;
        };
    }
};

TEST(RecordReader, RequestSizeFollowsDeliveriesAndTimeouts) {
    struct row {
        const char *name;
        int32_t first_request, cap;
        std::vector<int32_t> results;
        size_t requests;
        int32_t last_request_size;
    };
    const row rows[] = {
        {"largest answer: two requests", 3996, 3996, {}, 2, 3996},
        {"instrument that delivers 450 at most", 3996, 450, {}, 10, 450},
        {"slow link starts small", 1000, 3996, {}, 5, 1000},
        {"time-out halves the request", 3996, 3996, {255}, 4, 1998},
        {"two time-outs quarter it", 3996, 3996, {255, 255}, 7, 999},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        scripted_instrument inst;
        inst.cap = r.cap;
        inst.results = r.results;
        vexmo::record_reader reader(r.first_request);
        std::vector<uint8_t> out(file_size);
        int32_t offset = 0;
        vexmo::read_failure failure;
        ASSERT_TRUE(reader.read(inst.fn(), out.data(), file_size, offset, failure)) << failure.cause;
        EXPECT_EQ(out, inst.file);
        EXPECT_EQ(offset, file_size);
        EXPECT_EQ(inst.asked.size(), r.requests);
        EXPECT_EQ(reader.request_size(), r.last_request_size);
        for (auto [off, len] : inst.asked)
            EXPECT_LE(off + len, file_size) << "asked past the end of the file";
    }
}

TEST(RecordReader, WrongAnswersFailWithoutTouchingTheRecord) {
    struct row {
        const char *name;
        std::vector<int32_t> results;
        int32_t overdeliver_at;
        int32_t cap;
        int32_t result;
    };
    const row rows[] = {
        {"count above the request", {}, 1, 3996, 0},
        {"empty answer", {}, -1, 0, 0},
        {"instrument refuses", {0, 1}, -1, 3996, 1},
        {"no answer even at the smallest request", std::vector<int32_t>(20, 255), -1, 3996, 255},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        scripted_instrument inst;
        inst.results = r.results;
        inst.overdeliver_at = r.overdeliver_at;
        inst.cap = r.cap;
        vexmo::record_reader reader(3996);
        std::vector<uint8_t> out(file_size + 8, 0xEE);
        int32_t offset = 0;
        vexmo::read_failure failure;
        EXPECT_FALSE(reader.read(inst.fn(), out.data(), file_size, offset, failure));
        EXPECT_EQ(failure.result, r.result);
        EXPECT_FALSE(failure.cause.empty());
        // Only whole, accepted answers were copied, and nothing past the record.
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + offset, inst.file.begin()));
        EXPECT_TRUE(std::all_of(out.begin() + file_size, out.end(), [](uint8_t b) { return b == 0xEE; }));
    }
}

TEST(RecordReader, GoesOnWhereALostLinkStoppedIt) {
    scripted_instrument inst;
    inst.results = {0, -1002};
    vexmo::record_reader reader(1500);
    std::vector<uint8_t> out(file_size);
    int32_t offset = 0;
    vexmo::read_failure failure;
    ASSERT_FALSE(reader.read(inst.fn(), out.data(), file_size, offset, failure));
    EXPECT_EQ(failure.result, -1002);
    EXPECT_EQ(offset, 1500);
    ASSERT_TRUE(reader.read(inst.fn(), out.data(), file_size, offset, failure));
    EXPECT_EQ(out, inst.file);
    EXPECT_EQ(inst.asked[2].first, 1500) << "the read after the loss starts where it stopped";
}

} // namespace
