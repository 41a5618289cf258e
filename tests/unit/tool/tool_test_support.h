// SPDX-License-Identifier: MIT
// Fixture and helpers shared by the download program's tests.
#ifndef TOOL_TEST_SUPPORT_H
#define TOOL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_vexmo.h"

class ToolTest : public testing::Test {
protected:
    void SetUp() override { fake_vexmo::reset(); }

    // Every waited command went to the connected handle with the wait flag set.
    void TearDown() override {
        EXPECT_EQ(fake_vexmo::calls().wrong_handle, 0);
        EXPECT_EQ(fake_vexmo::calls().wrong_wait, 0);
        EXPECT_TRUE(fake_vexmo::calls().params_zeroed);
    }

    static fake_vexmo::Instrument &inst() { return fake_vexmo::instrument(); }
    static fake_vexmo::Calls &calls() { return fake_vexmo::calls(); }

    static std::vector<std::string> read_names() {
        std::vector<std::string> names;
        for (const auto &r : calls().reads)
            names.push_back(r.name);
        return names;
    }

    // One name per record downloaded, in download order.
    static std::vector<std::string> records_read() {
        std::vector<std::string> names;
        for (const auto &r : calls().reads)
            if (r.offset == 0)
                names.push_back(r.name);
        return names;
    }
};

inline log_entry entry(uint32_t value, uint8_t flags = 0) {
    return log_entry{static_cast<int32_t>(value), flags};
}

#endif
