// SPDX-License-Identifier: MIT
#include "saved_log.h"

#include "folder_file.h"
#include "folder_text.h"

namespace vexmo {

saved_log read_saved_log(const fs::path &dir, nlohmann::json &doc, std::string &problem) {
    std::string text;
    switch (read_folder_file(dir / "log.json", log_json_max_bytes, text, problem)) {
    case file_read::absent:
        problem.clear();
        return saved_log::absent;
    case file_read::refused:
        return saved_log::unreadable;
    case file_read::ok:
        break;
    }
    if (!parse_folder_json(text, doc, problem))
        return saved_log::unreadable;
    if (!doc.is_object()) {
        problem = "it is not a JSON object as vexmo writes it";
        return saved_log::unreadable;
    }
    return saved_log::ok;
}

checksum_map log_checksums(const nlohmann::json &doc) {
    checksum_map sums;
    for (const char *list : {"records", "damaged"}) {
        auto it = doc.find(list);
        if (it == doc.end() || !it->is_array())
            continue;
        for (const auto &r : *it) {
            if (!r.is_object())
                continue;
            auto file = r.find("file"), sha = r.find("sha256");
            if (file != r.end() && sha != r.end() && file->is_string() && sha->is_string())
                sums[file->get<std::string>()] = sha->get<std::string>();
        }
    }
    return sums;
}

} // namespace vexmo
