// SPDX-License-Identifier: MIT
#include "folder_log.h"

#include "folder_stream.h"
#include "log_json.h"
#include "meas_record.h"

namespace vexmo {

namespace {

// value.dump(2) as it reads at depth levels inside the document.
std::string nested(const nlohmann::json &value, int depth) {
    // The padding goes after each newline, so the first line gets none: the caller has already
    // placed it. At depth 2 a member that dump(2) indents by two spaces ends up at six. A newline
    // inside a string value is escaped by dump, so only layout newlines are met here.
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

// Builds a small head document first, then walks its members in name order and streams each one.
// The three record lists are only placeholders in the head, and their items are made one at a time
// from taken and left, whose positions index order and must be within it.
void write_folder_log(const std::filesystem::path &dir, const nlohmann::json &info, size_t entries,
                      bool complete, const std::vector<vexrec::entry_row> &order,
                      const std::vector<logged_record> &taken,
                      const std::vector<unlogged_record> &left, const folder_downloads &downloads) {
    nlohmann::json head = info.is_object() ? info : nlohmann::json::object();
    // Set after info is copied, so these values replace members of the same names in info.
    head[log_member::complete] = complete;
    head[log_member::entries] = entries;
    // The empty arrays hold the keys' places in the sorted order. The loop below recognises the
    // keys and streams the real lists instead of these values.
    head[log_member::records] = head[log_member::missing] = head[log_member::damaged] =
        nlohmann::json::array();
    std::optional<downloads_written> written;
    if (downloads.kept) {
        // One slot for each taken record, in the same order, so that written->index[i] below
        // belongs to taken[i].
        std::vector<std::optional<size_t>> runs;
        runs.reserve(taken.size());
        for (const auto &t : taken)
            runs.push_back(t.run);
        written = write_downloads(downloads, runs);
        // Only the list is moved out; written->index is still read while the records are streamed.
        head[log_member::downloads] = std::move(written->list);
    }
    folder_stream out(dir / "log.json");
    // Writes the items of left whose damaged flag matches, as one array. any chooses between the
    // opening bracket and a comma, and an array with no items comes out as "[]", as dump(2) prints
    // it.
    auto unlogged = [&](bool damaged) {
        bool any = false;
        for (const auto &u : left) {
            if (u.damaged != damaged)
                continue;
            const auto &e = order[u.position];
            nlohmann::json item = {{log_member::entry, e.index},
                                   {log_member::file, vexrec::record_file_name(e.index)},
                                   {log_member::problem, u.problem}};
            if (!u.recorded_sha256.empty())
                item[log_member::sha256] = u.recorded_sha256;
            out.write(any ? ",\n    " : "[\n    ");
            // An item sits two levels down, inside the array inside the document, hence depth 2,
            // or four spaces.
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
        if (key == log_member::records) {
            // By hand, in dump(2)'s form (members sorted): one per record, and no member needs
            // escaping.
            const auto head_of = [](const char *name, const char *quote = "") {
                return std::string("\"") + name + "\": " + quote;
            };
            // The parts that are the same for each record are built once. Each also finishes the
            // value before it: note_key begins with the quote that closes the file name, and
            // size_key with the one that closes the checksum. Changing the order of members means
            // moving those quotes too.
            const std::string download_key = head_of(log_member::download),
                              entry_key = head_of(log_member::entry),
                              file_key = ",\n      " + head_of(log_member::file, "\""),
                              note_key = "\",\n      " + head_of(log_member::note),
                              sha256_key = ",\n      " + head_of(log_member::sha256, "\""),
                              size_key = "\",\n      " + head_of(log_member::size),
                              type_key = ",\n      " + head_of(log_member::type),
                              value_key = ",\n      " + head_of(log_member::value);
            std::string item;
            for (size_t i = 0; i < taken.size(); ++i) {
                const auto &e = order[taken[i].position];
                item = i ? ",\n    {\n      " : "[\n    {\n      ";
                // This optional member comes first, so it brings its own comma and line break, and
                // the rest of the item is the same with or without it.
                if (written && written->index[i])
                    item += download_key + std::to_string(*written->index[i]) + ",\n      ";
                // The note member is bit 0 of flags: flags of 3 give true, flags of 2 give false.
                item += entry_key + std::to_string(e.index) + file_key +
                        vexrec::record_file_name(e.index) + note_key +
                        ((e.flags & 1) ? "true" : "false") + sha256_key + taken[i].sha256 +
                        size_key + std::to_string(vexrec::record_size) + type_key +
                        std::to_string(taken[i].type) + value_key + std::to_string(e.value) +
                        "\n    }";
                out.write(item);
            }
            out.write(taken.empty() ? "[]" : "\n  ]");
        } else if (key == log_member::missing)
            unlogged(false);
        else if (key == log_member::damaged)
            unlogged(true);
        else
            out.write(nested(value, 1));
    }
    out.write(first ? "}\n" : "\n}\n");
    // The temporary takes log.json's place only here, so this must follow the last write.
    out.commit();
}

} // namespace vexmo
