// SPDX-License-Identifier: MIT
// The floor a whole `vexmo download` is measured against: the same requests through the public
// API of libvexmoint (one I/O thread, the library's), and the same files in the folder's format
// written the plainest way, on the caller's thread, without libvexmolog:
//   meas/measNNNN.dat   each record through a temporary renamed into place
//   SHA256SUMS          one line per record, appended as each arrives (kept open), and
//                       written again in the files' order at the end
//   readings.csv, series.csv   rows made by src/records as each record arrives, written 64 KiB
//                       at a time to a temporary renamed at the end; time_utc from the clock
//                       offset and the computer's UTC offset at the download (no zone rules)
//   entries.csv, log.json      at the end (log.json: the instrument, the download and one item
//                       per record, written by hand)
// Records are fetched in the download's order: ascending entry value, then index.
//
//   folder_download CONNECTION OUT_DIR
//
// Prints "records N requests M" on stdout. Exit status 0 when every command and file succeeded,
// 1 on any failure, 2 on bad arguments.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "meas_record.h"
#include "record_csv.h"
#include "vexmoint.h"

namespace {

constexpr int connect_timeout_ms = 5000;
constexpr size_t flush_size = 64 * 1024;

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what); }

void write_all(int fd, const void *data, size_t n, const std::string &what) {
    const auto *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            fail("cannot write " + what);
        p += w;
        n -= size_t(w);
    }
}

// A file made whole under a temporary name, renamed into place when done.
class part_file {
public:
    explicit part_file(std::string path) : path_(std::move(path)), part_(path_ + ".part") {
        fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0)
            fail("cannot create " + part_);
    }
    void write(const void *data, size_t n) { write_all(fd_, data, n, part_); }
    void commit() {
        if (::close(fd_) != 0 || std::rename(part_.c_str(), path_.c_str()) != 0)
            fail("cannot commit " + path_);
        fd_ = -1;
    }
    ~part_file() {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(part_.c_str());
        }
    }

private:
    std::string path_, part_;
    int fd_ = -1;
};

// Text grown by rows and written out a piece at a time.
struct csv_out {
    part_file file;
    std::string text;
    void drain(bool all) {
        if (text.size() >= flush_size || all) {
            file.write(text.data(), text.size());
            text.clear();
        }
    }
};

std::string sha256_hex(const uint8_t *data, size_t n) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (EVP_Digest(data, n, digest, &len, EVP_sha256(), nullptr) != 1)
        fail("SHA-256 failed");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string utc_text(std::time_t t) {
    char text[32];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Seconds since 1970 of a civil time read as UTC; false when it is no valid time.
bool civil_seconds(int y, int mo, int d, int h, int mi, int s, int64_t &out) {
    using namespace std::chrono;
    const year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
    if (!ymd.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    out = int64_t(sys_days(ymd).time_since_epoch().count()) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

struct fetched {
    vexrec::entry_row entry;
    int type;
    std::string sha256;
};

struct instrument_link {
    int32_t handle;
    long requests = 0;
};

// A record in reads of M21_READ_MAX; false when the entry has no whole record file.
bool read_record(instrument_link &l, int32_t index, std::vector<uint8_t> &record) {
    const std::string name = vexrec::record_file_name(index);
    record.assign(vexrec::record_size, 0);
    int32_t got = 0;
    while (got < int32_t(vexrec::record_size)) {
        const int32_t want = std::min<int32_t>(int32_t(vexrec::record_size) - got, M21_READ_MAX);
        int32_t count = 0;
        ++l.requests;
        const int32_t r =
            vexmo_read_file(l.handle, name.c_str(), record.data() + got, got, want, &count, 1);
        if (r == 255)
            fail("no answer reading " + name);
        if (r != 0 || count <= 0 || count > want)
            return false;
        got += count;
    }
    return true;
}

int download(instrument_link &l, const std::string &conn, const std::string &dir) {
    // The firmware's text is not terminated when it fills its 8 bytes.
    char serial[M17_SERIAL_TEXT_SIZE] = {}, firmware[M17_FW_VERSION_SIZE + 1] = {};
    uint8_t revision[M17_MODEL_REV_SIZE] = {};
    M17_time_rec clock{};
    static M21_param_block params;
    l.requests += 5;
    if (vexmo_get_serial(l.handle, serial) != 0 || vexmo_get_fw_version(l.handle, firmware) != 0 ||
        M17_get_model_rev(l.handle, revision, 1) != 0 || vexmo_get_time(l.handle, &clock) != 0 ||
        vexmo_get_params(l.handle, &params, 1) != 0)
        fail("the instrument did not say who it is");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int64_t utc_offset = local.tm_gmtoff;
    int64_t clock_s = 0;
    if (!civil_seconds(clock.year, clock.month, clock.day, clock.hour, clock.minute, clock.second,
                       clock_s))
        fail("the instrument's clock is no valid time");
    const int64_t clock_offset = clock_s - (int64_t(now) + utc_offset);

    const uint8_t *c = params.bytes + M21_PARAM_ENTRY_COUNT_OFFSET;
    const int32_t count = int32_t(c[0] | c[1] << 8 | c[2] << 16 | uint32_t(c[3]) << 24);
    std::vector<vexrec::entry_row> table;
    for (int32_t first = 0; first < count; first += M21_LOG_ENTRIES_PER_SLICE) {
        log_entry slice[M21_LOG_ENTRIES_PER_SLICE];
        ++l.requests;
        if (vexmo_get_meas_log_entry_list(l.handle, first, slice, 1) != 0)
            fail("no entry list at " + std::to_string(first));
        for (int32_t k = 0; k < M21_LOG_ENTRIES_PER_SLICE && first + k < count; ++k)
            table.push_back({first + k, uint32_t(slice[k].value), slice[k].flags});
    }
    std::vector<vexrec::entry_row> order;
    std::copy_if(table.begin(), table.end(), std::back_inserter(order),
                 [](const vexrec::entry_row &e) { return e.value != 0; });
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.value < b.value; });

    if (::mkdir((dir + "/meas").c_str(), 0755) != 0)
        fail("cannot make " + dir + "/meas");
    const int sums =
        ::open((dir + "/SHA256SUMS").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (sums < 0)
        fail("cannot open SHA256SUMS");
    csv_out readings{part_file(dir + "/readings.csv"), {}},
        series{part_file(dir + "/series.csv"), {}};
    vexrec::append_csv_header(readings.text, vexrec::readings_columns());
    vexrec::append_csv_header(series.text, vexrec::series_columns());
    std::vector<fetched> taken;
    std::vector<uint8_t> record;
    std::vector<std::string> fields;
    for (const auto &e : order) {
        if (!read_record(l, e.index, record))
            continue;
        const std::string file = vexrec::record_file_name(e.index);
        part_file out(dir + "/" + file);
        out.write(record.data(), record.size());
        out.commit();
        const std::string sha = sha256_hex(record.data(), record.size());
        const std::string line = sha + "  " + file + "\n";
        write_all(sums, line.data(), line.size(), "SHA256SUMS");
        const vexrec::meas_fields f = vexrec::decode_record(record.data());
        const vexrec::record_ref r{e.index, e.value, bool(e.flags & 1), file, record.data()};
        vexrec::row_extra x;
        int64_t t = 0;
        if (civil_seconds(f.year, f.month, f.day, f.hour, f.minute, f.second, t))
            x.time_utc = utc_text(std::time_t(t - clock_offset - utc_offset));
        if (f.type == 1) {
            vexrec::readings_fields(r, f, x, fields);
            vexrec::append_csv_row(readings.text, fields);
        } else if (f.type == 2) {
            for (int p = 0; p < f.points; ++p) {
                vexrec::series_fields(r, f, p, x, fields);
                vexrec::append_csv_row(series.text, fields);
            }
        }
        readings.drain(false);
        series.drain(false);
        taken.push_back({e, f.type, sha});
    }
    if (::close(sums) != 0)
        fail("cannot close SHA256SUMS");
    // Once whole, the checksums are written again in the files' order, as sha256sum lists them.
    std::vector<std::pair<std::string, std::string>> sorted;
    for (const auto &t : taken)
        sorted.emplace_back(vexrec::record_file_name(t.entry.index), t.sha256);
    std::sort(sorted.begin(), sorted.end());
    std::string all;
    for (const auto &[file, sha] : sorted)
        all += sha + "  " + file + "\n";
    part_file sums_file(dir + "/SHA256SUMS");
    sums_file.write(all.data(), all.size());
    sums_file.commit();
    readings.drain(true);
    series.drain(true);
    readings.file.commit();
    series.file.commit();

    std::ostringstream entries;
    vexrec::write_entries_csv(entries, table);
    part_file entries_file(dir + "/entries.csv");
    entries_file.write(entries.str().data(), entries.str().size());
    entries_file.commit();

    const std::string when = utc_text(now);
    char clock_text[32];
    std::snprintf(clock_text, sizeof clock_text, "%04d-%02d-%02dT%02d:%02d:%02d", clock.year,
                  clock.month, clock.day, clock.hour, clock.minute, clock.second);
    std::string json =
        "{\n  \"complete\": true,\n  \"damaged\": [],\n  \"downloaded\": \"" + when +
        "\",\n  \"downloads\": [\n    {\n      \"clock_offset_s\": " +
        std::to_string(clock_offset) +
        ",\n      \"computer_utc_offset_s\": " + std::to_string(utc_offset) +
        ",\n      \"downloaded\": \"" + when +
        "\"\n    }\n  ],\n  \"entries\": " + std::to_string(table.size()) +
        ",\n  \"instrument\": {\n    \"clock\": \"" + clock_text +
        "\",\n    \"clock_offset_s\": " + std::to_string(clock_offset) + ",\n    \"firmware\": \"" +
        firmware + "\",\n    \"link\": \"" + conn + "\",\n    \"model_revision\": " +
        std::to_string(revision[0] | revision[1] << 8 | revision[2] << 16 |
                       uint32_t(revision[3]) << 24) +
        ",\n    \"serial\": \"" + serial + "\"\n  },\n  \"missing\": [],\n" + "  \"records\": [";
    for (size_t k = 0; k < taken.size(); ++k) {
        const fetched &t = taken[k];
        json += std::string(k ? "," : "") + "\n    {\n      \"download\": 0,\n      \"entry\": " +
                std::to_string(t.entry.index) + ",\n      \"file\": \"" +
                vexrec::record_file_name(t.entry.index) +
                "\",\n      \"note\": " + (t.entry.flags & 1 ? "true" : "false") +
                ",\n      \"sha256\": \"" + t.sha256 +
                "\",\n      \"size\": " + std::to_string(vexrec::record_size) +
                ",\n      \"type\": " + std::to_string(t.type) +
                ",\n      \"value\": " + std::to_string(t.entry.value) + "\n    }";
    }
    json += "\n  ]\n}\n";
    part_file log(dir + "/log.json");
    log.write(json.data(), json.size());
    log.commit();
    std::printf("records %zu requests %ld\n", taken.size(), l.requests);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: folder_download CONNECTION OUT_DIR\n");
        return 2;
    }
    if (vexmo_library_init() == -1) {
        std::fprintf(stderr, "folder_download: the transport did not start\n");
        return 1;
    }
    instrument_link l{-1};
    int rc = 1;
    if (vexmo_connect(argv[1], &l.handle, connect_timeout_ms) != 0) {
        std::fprintf(stderr, "folder_download: connect: %s\n", vexmo_strerror(vexmo_last_error()));
    } else {
        try {
            rc = download(l, argv[1], argv[2]);
        } catch (const std::exception &ex) {
            std::fprintf(stderr, "folder_download: %s\n", ex.what());
        }
        vexmo_disconnect(l.handle);
    }
    vexmo_library_shut();
    return rc;
}
