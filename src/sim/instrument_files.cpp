// SPDX-License-Identifier: MIT
// The log and file system commands of the instrument.
#include <algorithm>
#include <cstring>

#include "instrument.h"
#include "mxx_frame.h"

namespace vexsim {

namespace {

// Answers the log table and file system requests straight from the in-memory log. Each handler
// takes the request payload, then puts either a failure status or the answer's bytes into the
// reply it was given. The file handlers share parse_req, which reads a 40-byte header of name,
// offset and length; in a write the data follows that header. Files live in log_.files by name,
// and reads_ counts read requests per file so that a planned fault can hit a chosen one.
struct file_req {
    std::string name;
    int32_t offset;
    int32_t length;
};

file_req parse_req(const std::vector<uint8_t> &p) {
    const char *name = reinterpret_cast<const char *>(p.data());
    return {std::string(name, strnlen(name, max_name)), int32_t(mxx::get_u32(p.data() + 32)),
            int32_t(mxx::get_u32(p.data() + 36))};
}

} // namespace

void instrument::entry_list(const frame &req, reply &r) {
    int32_t first = int32_t(mxx::get_u32(req.payload.data()));
    if (first < 0) {
        r.status = status::bad_request;
        return;
    }
    // A start at or past the end yields an empty list, not an error. With 100 entries, first = 96
    // gives entries 96 to 99, 20 bytes.
    size_t end = std::min(log_.entries.size(), size_t(first) + entry_slice);
    for (size_t i = size_t(first); i < end; ++i) {
        uint8_t e[5];
        mxx::put_u32(e, log_.entries[i].value);
        e[4] = log_.entries[i].flags;
        r.payload.insert(r.payload.end(), e, e + 5);
    }
}

// Files outside meas/ survive a clear. The read counts restart, so fail_nth applies afresh to the
// new log, and log_no_ must rise before tell_table, or the observer would take the empty table for
// the old log's.
void instrument::clear_logs() {
    log_.entries.clear();
    std::erase_if(log_.files, [](const auto &f) { return f.first.rfind("meas/", 0) == 0; });
    reads_.clear();
    ++log_no_;
    tell_table();
}

void instrument::file_info(const frame &req, reply &r) {
    auto it = log_.files.find(parse_req(req.payload).name);
    if (it == log_.files.end()) {
        r.status = status::no_such_file;
        return;
    }
    r.payload.assign(file_req_size, 0);
    mxx::put_u32(r.payload.data(), uint32_t(it->second.size()));
}

void instrument::read_file(const frame &req, reply &r) {
    file_req q = parse_req(req.payload);
    auto it = log_.files.find(q.name);
    if (it == log_.files.end()) {
        r.status = status::no_such_file;
        return;
    }
    // Counted before the offset and length are checked, so a rejected range still uses up one of
    // the fail_nth reads; a missing file does not.
    int nth = ++reads_[q.name];
    const read_faults &f = cfg_.reads;
    if (f.fail_record && q.name == record_name(*f.fail_record) && nth == f.fail_nth) {
        r.status = f.fail_status;
        return;
    }
    const auto &data = it->second;
    if (q.offset < 0 || q.length < 0) {
        r.status = status::bad_request;
        return;
    }
    // An offset equal to the size is allowed and delivers 0 bytes, which is how a reader meets the
    // end.
    if (size_t(q.offset) > data.size()) {
        r.status = status::out_of_range;
        return;
    }
    size_t count = std::min({size_t(q.length), data.size() - size_t(q.offset), cfg_.read_limit});
    if (f.empty_all || (f.empty_record && q.name == record_name(*f.empty_record)))
        count = 0;
    r.payload.resize(4 + count);
    mxx::put_u32(r.payload.data(), uint32_t(count));
    std::copy_n(data.begin() + q.offset, count, r.payload.begin() + 4);
}

void instrument::write_file(const frame &req, reply &r) {
    const auto &p = req.payload;
    if (p.size() < file_req_size) {
        r.status = status::bad_request;
        return;
    }
    file_req q = parse_req(p);
    size_t n = p.size() - file_req_size;
    if (q.name.empty() || q.offset < 0 || q.length < 0 || size_t(q.length) != n) {
        r.status = status::bad_request;
        return;
    }
    size_t end = size_t(q.offset) + n;
    auto it = log_.files.find(q.name);
    size_t old = it == log_.files.end() ? 0 : it->second.size();
    // Only growth counts against the total, so overwriting existing bytes works even on a full
    // system. For a 100-byte file, 40 bytes at offset 80 end at 120 and grow it by 20.
    if (end > max_file_size || (end > old && fs_bytes() + (end - old) > max_fs_bytes)) {
        r.status = status::no_space;
        return;
    }
    // Creates the file if it is new, even for a write of no data; a gap before the offset is
    // filled with zeros.
    auto &data = log_.files[q.name];
    if (data.size() < end)
        data.resize(end, 0);
    std::copy(p.begin() + long(file_req_size), p.end(), data.begin() + q.offset);
}

} // namespace vexsim
