// SPDX-License-Identifier: MIT
// Names beyond ASCII reach the file system and come back as the same UTF-8, on Windows too,
// where a narrow path text is read in the ANSI code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_io.h"
#include "folder_file.h"
#include "saved_folder.h"
#include "temp_dir.h"
#include "utf8_path.h"

namespace {

TEST(Utf8Path, NamesInEveryScriptMakeFilesListedAndSaidAsGiven) {
    temp_dir d;
    const char *const names[] = {"plain", "Łódź", "Süd", "Ωμέγα", "東京", "Profil – Süd €"};
    for (const std::string name : names) {
        const auto folder = d.path / vexmo::utf8_path(name);
        std::string error;
        ASSERT_TRUE(vexmo::file_io::make_folder(folder, error)) << name << ": " << error;
        vexmo::write_text_atomic(folder / vexmo::utf8_path(name + ".txt"), name);
        EXPECT_EQ(vexmo::path_utf8(folder.filename()), name);

        std::vector<std::string> listed;
        ASSERT_TRUE(vexmo::file_io::list_names(folder, listed, error)) << name << ": " << error;
        EXPECT_EQ(listed, std::vector<std::string>{name + ".txt"});
        std::string text;
        EXPECT_EQ(
            vexmo::read_folder_file(folder / vexmo::utf8_path(name + ".txt"), 100, text, error),
            vexmo::file_read::ok)
            << name << ": " << error;
        EXPECT_EQ(text, name);
    }
    std::vector<std::string> listed, want(std::begin(names), std::end(names));
    std::string error;
    ASSERT_TRUE(vexmo::file_io::list_names(d.path, listed, error)) << error;
    std::sort(listed.begin(), listed.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listed, want);
}

} // namespace
