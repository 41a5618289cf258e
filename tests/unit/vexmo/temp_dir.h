// SPDX-License-Identifier: MIT
// A fresh folder for one test, named after it and removed with it.
#ifndef VEXMO_TEST_TEMP_DIR_H
#define VEXMO_TEST_TEMP_DIR_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Owns a folder under the system's temporary path for the object's lifetime. The path depends only
// on seed, suite and test name, so two instances in one test would share, and delete, the same
// folder.
struct temp_dir {
    std::filesystem::path path;
    temp_dir() {
        const auto *unit = ::testing::UnitTest::GetInstance();
        path = std::filesystem::temp_directory_path() /
               ("vexmo_" + std::to_string(unit->random_seed()) + "_" +
                unit->current_test_info()->test_suite_name() + "_" +
                unit->current_test_info()->name());
        // Clears leftovers of a run that ended before its destructor.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~temp_dir() { std::filesystem::remove_all(path); }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
};

#endif
