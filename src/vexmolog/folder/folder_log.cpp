// SPDX-License-Identifier: MIT
#include "folder_log.h"

#include "folder_stream.h"
#include "meas_record.h"

namespace vexmo {

namespace {

// value.dump(2) as it reads at depth levels inside the document.
std::string nested(const nlohmann::json &value, int depth) {
    std::string text = value.dump(2), out;
    const std::string pad(size_t(depth) * 2, ' ');
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += pad;
    }
    return out;
}

} // namespace

void write_folder_log(const std::filesystem::path &dir, const nlohmann::json &info, size_t entries,
                      bool complete, const std::vector<vexrec::entry_row> &order,
                      const std::vector<logged_record> &taken,
                      const std::vector<unlogged_record> &left, const folder_downloads &downloads) {
    nlohmann::json head = info.is_object() ? info : nlohmann::json::object();
    head["complete"] = complete;
    head["entries"] = entries;
    head["records"] = head["missing"] = head["damaged"] = nlohmann::json::array();
    std::optional<downloads_written> written;
    if (downloads.kept) {
        std::vector<std::optional<size_t>> runs;
        runs.reserve(taken.size());
        for (const auto &t : taken)
            runs.push_back(t.run);
        written = write_downloads(downloads, runs);
        head["downloads"] = std::move(written->list);
    }
    folder_stream out(dir / "log.json");
    auto unlogged = [&](bool damaged) {
        bool any = false;
        for (const auto &u : left) {
            if (u.damaged != damaged)
                continue;
            const auto &e = order[u.position];
            nlohmann::json item = {{"entry", e.index},
                                   {"file", vexrec::record_file_name(e.index)},
                                   {"problem", u.problem}};
            if (!u.recorded_sha256.empty())
                item["sha256"] = u.recorded_sha256;
            out.write(any ? ",\n    " : "[\n    ");
            out.write(nested(item, 2));
            any = true;
        }
        out.write(any ? "\n  ]" : "[]");
    };
    out.write("{");
    bool first = true;
    for (const auto &[key, value] : head.items()) {
        out.write(first ? "\n  " : ",\n  ");
        first = false;
        out.write(nlohmann::json(key).dump() + ": ");
        if (key == "records") {
            // By hand, in dump(2)'s form: one per record, and no member needs escaping.
            std::string item;
            for (size_t i = 0; i < taken.size(); ++i) {
                const auto &e = order[taken[i].position];
                item = i ? ",\n    {\n      " : "[\n    {\n      ";
                if (written && written->index[i])
                    item += "\"download\": " + std::to_string(*written->index[i]) + ",\n      ";
                item += "\"entry\": " + std::to_string(e.index) + ",\n      \"file\": \"" +
                        vexrec::record_file_name(e.index) +
                        "\",\n      \"note\": " + ((e.flags & 1) ? "true" : "false") +
                        ",\n      \"sha256\": \"" + taken[i].sha256 +
                        "\",\n      \"size\": " + std::to_string(vexrec::record_size) +
                        ",\n      \"type\": " + std::to_string(taken[i].type) +
                        ",\n      \"value\": " + std::to_string(e.value) + "\n    }";
                out.write(item);
            }
            out.write(taken.empty() ? "[]" : "\n  ]");
        } else if (key == "missing")
            unlogged(false);
        else if (key == "damaged")
            unlogged(true);
        else
            out.write(nested(value, 1));
    }
    out.write(first ? "}\n" : "\n}\n");
    out.commit();
}

} // namespace vexmo
