// SPDX-License-Identifier: MIT
// libvexmolog's C ABI against vexmo-sim over TCP: downloads judged by the bytes of every record
// against the simulator's saved log, progress and cancel, two downloads at once on two threads,
// the reads on an open connection, a folder read back (good and damaged), record decoding
// against vexrec's, and bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "meas_record.h"
#include "nlohmann/json.hpp"
#include "run_program.h"
#include "sha256_hex.h"
#include "sim_logs.h"
#include "soak_check.h"
#include "vexmoint.h"
#include "vexmolog.h"

namespace {

namespace fs = std::filesystem;

// Limit in milliseconds, one minute, for each vexmo export that these tests start through
// run_program.
constexpr int run_limit_ms = 60000;
// Both strings are keys into logs. A lookup there uses operator[], so a serial that SetUp did not
// store would quietly yield a new, empty sim_log instead of failing.
const std::string serial_a = "A7305512", serial_b = "A1180046";

// Stays empty until mkdtemp has succeeded, and TearDown takes an empty value to mean that there is
// nothing to remove.
std::string root;

// Filled once in SetUp and shared by all the tests as the expected bytes, so a test that needs a
// changed set of records takes a copy first, as the open-handle test does with held.
std::map<std::string, e2e::sim_log> logs;

// As a global environment its SetUp runs before the first test and its TearDown after the last, so
// the logs are made once and the library is started once for the whole program.
class abi_environment : public testing::Environment {
public:
    void SetUp() override {
        char name[] = "/tmp/e2e-vexmolog-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        // The two seeds give the instruments different logs. The inequality asserted after the
        // loop matters to the two-thread test: with equal logs, a download that mixed up the
        // instruments would still compare equal.
        for (const auto &[serial, seed] : {std::pair{serial_a, "21"}, std::pair{serial_b, "22"}})
            ASSERT_EQ(e2e::save_sim_log(VEXMO_SIM_PATH, serial, seed, root + "/log-" + serial,
                                        logs[serial]),
                      "");
        ASSERT_NE(logs[serial_a].records, logs[serial_b].records);
        ASSERT_EQ(vexmo_library_init(), 0);
    }
    void TearDown() override {
        vexmo_library_shut();
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown. The check for an empty root covers a SetUp that ended before it had a
        // directory.
        std::error_code ec;
        if (!root.empty())
            fs::remove_all(root, ec);
    }
};

// Registered during static initialisation, so it is known before the tests are run. GoogleTest
// takes ownership of the object and deletes it, so nothing here may do so.
const testing::Environment *const env = testing::AddGlobalTestEnvironment(new abi_environment);

std::string case_dir() { return e2e::test_case_dir(root); }

// A simulator of one of the logs, with the library's connection string beside vexmo's.
struct tcp_instrument : e2e::tcp_sim {
    // The string for vexmo_connect, while the inherited conn is what vexmolog_download takes. It
    // stays empty when the simulator gave no port or the library could not build the string; the
    // tests print it when their connect fails.
    std::string full;
    // The base class starts the simulator first, from the directory of the saved log, so port is
    // already known when the body builds the library's string from it. Options in extra reach the
    // simulator through the base class.
    tcp_instrument(const std::string &serial, const std::string &err_path,
                   const std::vector<std::string> &extra = {})
        : tcp_sim(VEXMO_SIM_PATH, logs[serial].dir, serial, err_path, extra) {
        char text[MXX_CONN_STRING_SIZE] = {};
        if (port && MXX_make_net_conn_string(text, "127.0.0.1", uint16_t(port)) == 0)
            full = text;
    }
};

using e2e::saved_records;

// SHA256SUMS names exactly the record files on disk, each with its bytes' checksum.
void expect_sums_true(const std::string &dir) {
    // An assertion that fails in here returns from this helper only; the calling test carries on
    // with its next line.
    const std::string text = e2e::read_file(dir + "/SHA256SUMS");
    ASSERT_TRUE(text.empty() || text.back() == '\n') << "SHA256SUMS ends without a newline";
    // Counting newlines equals counting lines only because the text was just found to end in one:
    // "a\nb" has two lines but one newline. A count above that of the parsed lines means that some
    // line was not understood as a checksum. An empty file passes with 0 on both sides.
    ASSERT_EQ(size_t(std::count(text.begin(), text.end(), '\n')), e2e::checksum_lines(dir).size())
        << "a line of SHA256SUMS is no checksum line";
    std::map<std::string, std::string> listed;
    // Listed paths are cut to their file name so that they have the same keys as saved_records.
    // Comparing the two maps as a whole then finds a file that is not listed, a listed file that
    // is not there and a wrong checksum in one step.
    for (const auto &[file, sha] : e2e::checksum_lines(dir))
        listed[fs::path(file).filename().string()] = sha;
    std::map<std::string, std::string> on_disk;
    for (const auto &[name, bytes] : saved_records(dir))
        on_disk[name] = e2e::sha256_hex(bytes);
    EXPECT_EQ(listed, on_disk);
}

// What the callbacks of one download saw.
struct observed {
    std::vector<std::array<int64_t, 3>> progress; // done, total, bytes
    std::vector<std::pair<int32_t, std::string>> messages;
    int64_t cancel_at = -1; // done at which the progress callback sets cancel; -1: never
    // The library gets this member's address through options(), and on_progress writes it during
    // the download. Nothing sets it back to 0, so an object that has cancelled once would cancel
    // the next download too.
    volatile int32_t cancel = 0;

    // The report is stored before the flag is set, so the report that caused the cancel is in
    // progress as well. With cancel_at at 3, reports of 0, 1 and 2 leave the flag alone and the
    // first report of 3 or more sets it.
    static void on_progress(int64_t done, int64_t total, int64_t bytes, void *user) {
        auto *o = static_cast<observed *>(user);
        o->progress.push_back({done, total, bytes});
        if (o->cancel_at >= 0 && done >= o->cancel_at)
            o->cancel = 1;
    }
    // emplace_back builds a std::string from text, so the checks made after the download do not
    // depend on how long the library keeps its buffer.
    static void on_message(int32_t level, const char *text, void *user) {
        static_cast<observed *>(user)->messages.emplace_back(level, text);
    }
    // The defaults come first because they fill the whole struct and would wipe out the callbacks.
    // The result holds the addresses of this object and of its cancel flag, so the object must
    // stay where it is until the download that uses the options has returned.
    vexmolog_download_options options() {
        vexmolog_download_options o;
        vexmolog_download_defaults(&o);
        o.progress = on_progress;
        o.message = on_message;
        o.user = this;
        o.cancel = &cancel;
        return o;
    }
    // Used as the text of failed assertions, and searched for serial numbers in the two-thread
    // test; each message is put on a line of its own behind its level.
    std::string said() const {
        std::string text;
        for (const auto &[level, line] : messages)
            text += std::to_string(level) + ": " + line + "\n";
        return text;
    }
};

// Checks the rules that hold for a fresh and for a resumed download: the total is the same in each
// report, and neither done nor bytes goes back. Two equal reports in a row pass. What the first
// and last report must say is left to the caller.
void expect_progress_sane(const observed &o, int64_t total) {
    ASSERT_FALSE(o.progress.empty());
    for (size_t i = 0; i < o.progress.size(); ++i) {
        EXPECT_EQ(o.progress[i][1], total);
        if (i > 0) {
            EXPECT_GE(o.progress[i][0], o.progress[i - 1][0]) << "done went back at report " << i;
            EXPECT_GE(o.progress[i][2], o.progress[i - 1][2]) << "bytes went back at report " << i;
        }
    }
}

TEST(vexmolog_download, saves_the_log_exactly_with_progress_to_the_total) {
    const std::string base = case_dir(), dir = base + "/download";
    tcp_instrument inst(serial_a, base + "/sim.err");
    ASSERT_FALSE(inst.conn.empty()) << e2e::read_file(base + "/sim.err");
    observed o;
    auto options = o.options();
    // Receives the folder that was used. As dir is named in the call, the same text must come
    // back.
    char dir_out[512];
    ASSERT_EQ(vexmolog_download(inst.conn.c_str(), dir.c_str(), &options, dir_out, sizeof dir_out),
              VEXMOLOG_OK)
        << o.said();
    EXPECT_EQ(std::string(dir_out), dir);
    EXPECT_EQ(saved_records(dir), logs[serial_a].records);
    expect_sums_true(dir);
    const int64_t total = int64_t(logs[serial_a].records.size());
    expect_progress_sane(o, total);
    EXPECT_EQ(o.progress.back()[0], total);
    // Bytes count what was fetched, so a download into a new folder ends at records times record
    // size: 22 records of 4063 bytes, for example, make 89386.
    EXPECT_EQ(o.progress.back()[2], total * VEXMOLOG_RECORD_SIZE) << "bytes of a fresh download";
    // Notes only, no trace without verbose; the texts are vexmo download's.
    ASSERT_FALSE(o.messages.empty());
    for (const auto &[level, text] : o.messages)
        EXPECT_EQ(level, VEXMOLOG_NOTE) << text;
    // rfind with position 0 can match at the start of the text only, so this is a test for a
    // prefix. Whatever follows the folder name in the message is left open.
    EXPECT_EQ(o.messages.back().second.rfind("saved " + std::to_string(total) + " of " +
                                                 std::to_string(total) + " records in " + dir,
                                             0),
              0u)
        << o.said();
}

TEST(vexmolog_download, cancelled_from_progress_leaves_a_true_folder_then_completes) {
    const std::string base = case_dir(), dir = base + "/download";
    tcp_instrument inst(serial_a, base + "/sim.err");
    ASSERT_FALSE(inst.conn.empty()) << e2e::read_file(base + "/sim.err");
    observed first;
    // The callback sets the flag when done reaches 3, in the middle of the log, so there are
    // records both before and after the cut to check.
    first.cancel_at = 3;
    auto options = first.options();
    ASSERT_EQ(vexmolog_download(inst.conn.c_str(), dir.c_str(), &options, nullptr, 0),
              VEXMOLOG_INCOMPLETE)
        << first.said();
    const e2e::record_files saved = saved_records(dir);
    EXPECT_EQ(saved.size(), 3u) << "the cancel stops after the record in hand";
    // The records saved before the cancel must be exact, not merely present, because the second
    // download counts them as done and does not fetch them again.
    for (const auto &[name, bytes] : saved)
        EXPECT_EQ(bytes, logs[serial_a].records[name]) << name;
    expect_sums_true(dir);
    // A search in the text, so it depends on log.json being written with one blank after the
    // colon.
    const std::string log_json = e2e::read_file(dir + "/log.json");
    EXPECT_NE(log_json.find("\"complete\": false"), std::string::npos) << log_json;
    ASSERT_FALSE(first.messages.empty());
    EXPECT_EQ(first.messages.back().first, VEXMOLOG_ERROR);
    EXPECT_EQ(first.messages.back().second.rfind("interrupted: saved 3 of ", 0), 0u)
        << first.said();

    // A new object is needed here: the flag in first is still 1 and would end this download as
    // well. The options are taken anew so that the callbacks and the cancel pointer lead to
    // second.
    observed second;
    options = second.options();
    ASSERT_EQ(vexmolog_download(inst.conn.c_str(), dir.c_str(), &options, nullptr, 0), VEXMOLOG_OK)
        << second.said();
    EXPECT_EQ(saved_records(dir), logs[serial_a].records);
    expect_sums_true(dir);
    const int64_t total = int64_t(logs[serial_a].records.size());
    expect_progress_sane(second, total);
    // The two counters start differently in a resumed download. Done begins at the 3 records
    // already saved, while bytes counts new transfers only, so with 22 records it ends at 19 times
    // 4063, which is 77197. A larger number would mean that a saved record was read again.
    EXPECT_EQ(second.progress.front()[0], 3) << "the saved records count from the start";
    EXPECT_EQ(second.progress.back()[0], total);
    EXPECT_EQ(second.progress.back()[2], (total - 3) * VEXMOLOG_RECORD_SIZE) << "fetched twice";
}

TEST(vexmolog_download, two_instruments_on_two_threads_at_once) {
    const std::string base = case_dir();
    // All that one thread touches, so the threads share nothing of the test's and need no lock.
    // Result starts at -1 so that a download that stored no result cannot pass for VEXMOLOG_OK.
    struct run {
        std::string serial, dir;
        tcp_instrument *inst;
        observed o;
        int32_t result = -1;
    };
    // Paced reads (about a second a log), so that the two downloads surely overlap.
    const std::vector<std::string> paced = {"--delay-cmd", "8211:20"};
    // Both simulators are declared before the threads and so outlive them; the runs hold plain
    // pointers to them.
    tcp_instrument a(serial_a, base + "/sim-a.err", paced), b(serial_b, base + "/sim-b.err", paced);
    ASSERT_FALSE(a.conn.empty() || b.conn.empty());
    run runs[2] = {{serial_a, base + "/a", &a, {}}, {serial_b, base + "/b", &b, {}}};
    std::vector<std::thread> threads;
    // The capture refers to the element of runs, not to the loop variable, so it stays valid after
    // the loop has moved on. The array must not be left before both threads are joined.
    for (run &r : runs)
        threads.emplace_back([&r] {
            auto options = r.o.options();
            options.verbose = 1; // traces as well, so both threads' messages are many
            r.result = vexmolog_download(r.inst->conn.c_str(), r.dir.c_str(), &options, nullptr, 0);
        });
    for (auto &t : threads)
        t.join();
    // The results are judged only after both joins, on the main thread, when nothing writes to the
    // runs any more.
    for (const run &r : runs) {
        SCOPED_TRACE(r.serial);
        EXPECT_EQ(r.result, VEXMOLOG_OK) << r.o.said();
        EXPECT_EQ(saved_records(r.dir), logs[r.serial].records);
        // Each download's messages are its own: none names the other instrument.
        const std::string other = r.serial == serial_a ? serial_b : serial_a;
        EXPECT_EQ(r.o.said().find(other), std::string::npos) << r.o.said();
        // Without this check the one before it would also pass for a download that said nothing at
        // all.
        EXPECT_NE(r.o.said().find(r.serial), std::string::npos);
    }
}

// The reads on a connection the caller opened, then a download on it that leaves it open.
TEST(vexmolog_connection, reads_entries_records_and_downloads_on_an_open_handle) {
    const std::string base = case_dir(), dir = base + "/download";
    tcp_instrument inst(serial_a, base + "/sim.err");
    ASSERT_FALSE(inst.conn.empty()) << e2e::read_file(base + "/sim.err");
    int32_t handle = -1;
    // The handle belongs to the test from here on: it is used for the reads, lent to the download,
    // and closed at the end.
    ASSERT_EQ(vexmo_connect(inst.full.c_str(), &handle, 5000), 0) << inst.full;

    std::vector<vexmolog_entry> entries(VEXMOLOG_MAX_ENTRIES);
    int32_t count = -1;
    ASSERT_EQ(vexmolog_read_entries(handle, entries.data(), int32_t(entries.size()), &count),
              VEXMOLOG_OK);
    const auto &manifest = logs[serial_a].entries;
    // The manifest lists each slot of the table, with or without a record, so the counts must be
    // equal before the loop below can pair them by position.
    ASSERT_EQ(size_t(count), manifest.size());
    for (size_t i = 0; i < manifest.size(); ++i) {
        EXPECT_EQ(entries[i].index, int32_t(i));
        EXPECT_EQ(entries[i].value, manifest[i].value) << i;
        EXPECT_EQ(entries[i].flags, manifest[i].flags) << i;
    }
    // The table really has room, but the call is told of one slot too few. It must be refused and
    // still report the full count, from which a caller can size its table for a second try.
    int32_t short_count = -1;
    EXPECT_EQ(vexmolog_read_entries(handle, entries.data(), count - 1, &short_count),
              VEXMOLOG_BAD_ARGUMENT);
    EXPECT_EQ(short_count, count) << "a small table says how many slots it needs";

    std::vector<uint8_t> record(VEXMOLOG_RECORD_SIZE);
    size_t read = 0;
    for (int32_t i = 0; i < count; ++i) {
        // A value of 0 marks a slot without a record, so there is nothing to read or to compare.
        // The same test is applied to the other tables of entries in this program.
        if (entries[size_t(i)].value == 0)
            continue;
        ASSERT_EQ(vexmolog_read_record(handle, &entries[size_t(i)], record.data()), VEXMOLOG_OK)
            << i;
        char name[32];
        // The precision of 4 pads the index with zeros, so index 7 gives meas0007.dat, the name
        // under which the saved log keeps that record.
        std::snprintf(name, sizeof name, "meas%.4d.dat", int(i));
        EXPECT_EQ(std::string(record.begin(), record.end()), logs[serial_a].records[name]) << name;
        ++read;
    }
    // The loop proves that each record read is right; this proves that no record of the log was
    // left without an entry leading to it.
    EXPECT_EQ(read, logs[serial_a].records.size());

    // The answer counts readings: two in a row differ by one. Each stores a reading at the
    // next free index, which the download must save too.
    uint32_t first = 0, second = 0;
    EXPECT_EQ(vexmolog_measure(handle, &first), VEXMOLOG_OK);
    EXPECT_EQ(vexmolog_measure(handle, &second), VEXMOLOG_OK);
    EXPECT_EQ(second, first + 1);
    // A copy, because the two new readings belong to this simulator's log only and the shared logs
    // must stay as saved for the other tests.
    e2e::record_files held = logs[serial_a].records;
    int32_t measured = -1;
    // The table is read again because the two measurements added entries after count was taken.
    // Indexes from count up to measured are then the new ones.
    ASSERT_EQ(vexmolog_read_entries(handle, entries.data(), int32_t(entries.size()), &measured),
              VEXMOLOG_OK);
    ASSERT_EQ(measured, count + 2);
    for (int32_t i = count; i < measured; ++i) {
        ASSERT_NE(entries[size_t(i)].value, 0u) << i;
        ASSERT_EQ(vexmolog_read_record(handle, &entries[size_t(i)], record.data()), VEXMOLOG_OK)
            << i;
        char name[32];
        std::snprintf(name, sizeof name, "meas%.4d.dat", int(i));
        held[name] = std::string(record.begin(), record.end());
    }

    // The download takes the handle by address and could put another one there, so the old value
    // is kept to show that the connection went on unchanged.
    const int32_t before = handle;
    ASSERT_EQ(vexmolog_download_on(&handle, inst.full.c_str(), dir.c_str(), nullptr, nullptr, 0),
              VEXMOLOG_OK);
    EXPECT_EQ(handle, before) << "no reconnect was needed";
    EXPECT_EQ(saved_records(dir), held);
    // Asked before the disconnect, since it shows that the download did not close a connection it
    // had not opened.
    EXPECT_EQ(MXX_get_conn_state_id(handle), VEXMO_LINK_CONNECTED) << "the caller's to close";
    EXPECT_EQ(vexmo_disconnect(handle), 0);
}

// The options up to cancel: the struct a caller built before the time options passes.
constexpr size_t first_options_size = offsetof(vexmolog_download_options, utc_offset);

// An options block of size bytes as a caller of another header would hold it: the library's
// defaults for its size, then fill in every byte past that size.
std::vector<unsigned char> options_block(size_t size, unsigned char fill) {
    // The block has at least the size of this header's struct even when the caller's is smaller,
    // so the cast pointer refers to memory of full size. Bytes past size keep the fill value,
    // standing for what happens to lie behind a short struct.
    std::vector<unsigned char> block(std::max(size, sizeof(vexmolog_download_options)), fill);
    auto *o = reinterpret_cast<vexmolog_download_options *>(block.data());
    EXPECT_EQ(vexmolog_download_defaults_sized(o, int32_t(size)), VEXMOLOG_OK);
    return block;
}

TEST(vexmolog_answers, serial_firmware_and_clock_on_an_open_handle_with_the_cause) {
    const std::string base = case_dir();
    tcp_instrument inst(serial_a, base + "/sim.err");
    ASSERT_FALSE(inst.conn.empty()) << e2e::read_file(base + "/sim.err");
    int32_t handle = -1;
    ASSERT_EQ(vexmo_connect(inst.full.c_str(), &handle, 5000), 0) << inst.full;
    char text[VEXMOLOG_TEXT_SIZE];
    // Starts at -1 so that the 0 expected after a success shows that the call wrote it.
    int32_t cause = -1;
    EXPECT_EQ(vexmolog_read_serial(handle, text, sizeof text, &cause), VEXMOLOG_OK);
    EXPECT_EQ(cause, 0);
    EXPECT_EQ(std::string(text), serial_a);
    // Filling the buffer first means that a terminator found below was written by this call. Only
    // then is strlen sure to stop inside the buffer. The null passed for the cause shows that it
    // may be left out.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(vexmolog_read_firmware(handle, text, sizeof text, nullptr), VEXMOLOG_OK);
    EXPECT_NE(std::memchr(text, '\0', sizeof text), nullptr) << "the firmware text is terminated";
    EXPECT_GT(std::strlen(text), 0u);

    // The seconds are set to 6, which leaves 54 s until the minute turns, ample time for the read
    // that follows. The comparison goes down to the minute only.
    const vexmolog_time set{2031, 2, 3, 4, 5, 6};
    ASSERT_EQ(vexmolog_set_clock(handle, &set, &cause), VEXMOLOG_OK);
    vexmolog_time now{};
    ASSERT_EQ(vexmolog_read_clock(handle, &now, &cause), VEXMOLOG_OK);
    // The clock runs on: the minute it was set to, not the second.
    EXPECT_EQ(std::vector<int32_t>({now.year, now.month, now.day, now.hour, now.minute}),
              std::vector<int32_t>({2031, 2, 3, 4, 5}));
    vexmo_disconnect(handle);

    // A refusal is said as a command failure, with libvexmoint's own result beside it.
    tcp_instrument failing(serial_a, base + "/sim-fail.err", {"--fail-fw"});
    ASSERT_FALSE(failing.conn.empty()) << e2e::read_file(base + "/sim-fail.err");
    ASSERT_EQ(vexmo_connect(failing.full.c_str(), &handle, 5000), 0) << failing.full;
    // The result is the general one of this library, and cause carries the particular one from the
    // library below it. A caller needs both to tell a refusal from other failed commands.
    EXPECT_EQ(vexmolog_read_firmware(handle, text, sizeof text, &cause), VEXMOLOG_COMMAND_FAILED);
    EXPECT_EQ(cause, VEXMO_REFUSED);
    vexmo_disconnect(handle);
}

TEST(vexmolog_options, defaults_write_only_the_size_the_caller_gives) {
    const struct {
        const char *name;
        size_t size;
        int32_t result;
    } cases[] = {
        {"this header's", sizeof(vexmolog_download_options), VEXMOLOG_OK},
        {"the first options", first_options_size, VEXMOLOG_OK},
        {"a newer header's", sizeof(vexmolog_download_options) + 16, VEXMOLOG_OK},
        {"below the first options", first_options_size - 4, VEXMOLOG_BAD_ARGUMENT},
        {"zero", 0, VEXMOLOG_BAD_ARGUMENT},
    };
    for (const auto &c : cases) {
        // The block is 32 bytes longer than the struct, and the largest size tried is 16 longer,
        // so at least 16 bytes of 0xa5 remain behind what may be written and would show an
        // overrun.
        std::vector<unsigned char> block(sizeof(vexmolog_download_options) + 32, 0xa5);
        auto *o = reinterpret_cast<vexmolog_download_options *>(block.data());
        ASSERT_EQ(vexmolog_download_defaults_sized(o, int32_t(c.size)), c.result) << c.name;
        // A refused size must leave the whole block alone, so the count of bytes that may have
        // changed is then 0 and the loop below expects 0xa5 from the first byte on.
        const size_t written = c.result == VEXMOLOG_OK ? c.size : 0;
        if (written) {
            EXPECT_EQ(o->size, int32_t(c.size)) << c.name;
        }
        // The size member has its own check above and is skipped. All other defaults are zero
        // bytes up to the given size, and the fill begins right after it. For the first options
        // this shows that no later member was written.
        for (size_t i = written ? sizeof o->size : 0; i < block.size(); ++i)
            ASSERT_EQ(block[i], i < written ? 0 : 0xa5) << c.name << ": byte " << i;
    }
    EXPECT_EQ(vexmolog_download_defaults_sized(nullptr, int32_t(first_options_size)),
              VEXMOLOG_BAD_ARGUMENT);
}

// Options the library cannot read, and time options that cannot be used, are refused before
// anything is connected (nothing listens on the port) or written; the time options in words.
TEST(vexmolog_options, unreadable_sizes_and_bad_time_options_are_refused_before_any_work) {
    const std::string dir = case_dir() + "/download";
    const struct {
        const char *name;
        // Works on the bytes rather than on the struct, so that a case can also make the block
        // longer than this header knows.
        std::function<void(std::vector<unsigned char> &)> change;
        const char *said; // in the error message; null: no message
    } cases[] = {
        {"the layout before size (force 1 first)",
         [](auto &b) { reinterpret_cast<vexmolog_download_options *>(b.data())->size = 1; },
         nullptr},
        {"a size inside the time options",
         [](auto &b) {
             // This size ends where tz begins, so it takes in the first time option and not the
             // second. It is larger than the first options and smaller than the whole struct, and
             // matches neither.
             reinterpret_cast<vexmolog_download_options *>(b.data())->size =
                 int32_t(offsetof(vexmolog_download_options, tz));
         },
         nullptr},
        {"a newer header's option set past this library's",
         [](auto &b) {
             // Eight zero bytes are added, the last is set to 1, and size covers them. A longer
             // struct as such is accepted by the defaults call, so what is refused here is an
             // option that is set and that the library does not know.
             b.resize(sizeof(vexmolog_download_options) + 8, 0);
             b.back() = 1;
             reinterpret_cast<vexmolog_download_options *>(b.data())->size = int32_t(b.size());
         },
         nullptr},
        {"an offset out of range",
         [](auto &b) {
             reinterpret_cast<vexmolog_download_options *>(b.data())->utc_offset = "+14:30";
         },
         "--utc-offset"},
        {"an empty zone",
         [](auto &b) { reinterpret_cast<vexmolog_download_options *>(b.data())->tz = ""; }, "--tz"},
        {"a zone there is not",
         [](auto &b) {
             reinterpret_cast<vexmolog_download_options *>(b.data())->tz = "Mars/Olympus";
         },
         "Mars/Olympus"},
        {"an offset and a zone",
         [](auto &b) {
             auto *o = reinterpret_cast<vexmolog_download_options *>(b.data());
             o->utc_offset = "+01:00";
             o->tz = "Europe/Berlin";
         },
         "not both"},
    };
    for (const auto &c : cases) {
        observed seen;
        // Taken from seen, so that any error message arrives where the checks below look for it.
        const vexmolog_download_options base = seen.options();
        std::vector<unsigned char> block(sizeof base);
        std::memcpy(block.data(), &base, sizeof base);
        c.change(block);
        // The pointer is taken after the change, because a resize in it may have moved the block.
        const auto *o = reinterpret_cast<const vexmolog_download_options *>(block.data());
        // Not a handle that anything opened, just a value to recognise. A refused download_on must
        // leave it as it was.
        int32_t handle = 7;
        EXPECT_EQ(vexmolog_download("127.0.0.1:1", dir.c_str(), o, nullptr, 0),
                  VEXMOLOG_BAD_ARGUMENT)
            << c.name << "\n"
            << seen.said();
        EXPECT_EQ(vexmolog_download_on(&handle, "127.0.0.1:1", dir.c_str(), o, nullptr, 0),
                  VEXMOLOG_BAD_ARGUMENT)
            << c.name;
        EXPECT_EQ(handle, 7) << c.name;
        // The folder is shared by all the cases, so the first call that made it would also fail
        // the cases after it.
        EXPECT_FALSE(fs::exists(dir)) << c.name;
        if (!c.said) {
            EXPECT_TRUE(seen.messages.empty()) << c.name << "\n" << seen.said();
            continue;
        }
        ASSERT_EQ(seen.messages.size(), 2u) << c.name << ": one from each call\n" << seen.said();
        for (const auto &[level, text] : seen.messages) {
            EXPECT_EQ(level, VEXMOLOG_ERROR) << c.name;
            EXPECT_NE(text.find(c.said), std::string::npos) << c.name << "\n" << seen.said();
        }
    }
}

// A caller of the first options gets its download with nothing read past them (the bytes
// there are garbage); time options given write the folder once, as export of it with the same
// options writes it, and are kept in log.json.
TEST(vexmolog_options, a_short_caller_downloads_and_time_options_write_the_folder_once) {
    const std::string base = case_dir(), dir = base + "/download", copy = base + "/copy";
    tcp_instrument inst(serial_a, base + "/sim.err");
    ASSERT_FALSE(inst.conn.empty()) << e2e::read_file(base + "/sim.err");
    // The filling of 0xff would be read as pointers that lead nowhere if the library looked past
    // the size the caller gave.
    std::vector<unsigned char> short_block = options_block(first_options_size, 0xff);
    ASSERT_EQ(vexmolog_download(inst.conn.c_str(), dir.c_str(),
                                reinterpret_cast<vexmolog_download_options *>(short_block.data()),
                                nullptr, 0),
              VEXMOLOG_OK);
    EXPECT_EQ(saved_records(dir), logs[serial_a].records);
    EXPECT_EQ(nlohmann::json::parse(e2e::read_file(dir + "/log.json")).count("time"), 0u);
    // The rows as timed without options, kept to show below that the second download wrote them
    // again.
    const std::string plain = e2e::read_file(dir + "/readings.csv");

    // This download goes into the folder that already holds the whole log, so the time options are
    // what can change the files.
    observed o;
    vexmolog_download_options options = o.options();
    options.utc_offset = "+05:00";
    options.no_clock_correction = 1;
    ASSERT_EQ(vexmolog_download(inst.conn.c_str(), dir.c_str(), &options, nullptr, 0), VEXMOLOG_OK)
        << o.said();
    const auto log = nlohmann::json::parse(e2e::read_file(dir + "/log.json"));
    // The comparison is with the whole object, so an option that was not given must not be listed
    // either.
    EXPECT_EQ(log.at("time"),
              nlohmann::json({{"utc_offset", "+05:00"}, {"clock_correction", false}}));
    EXPECT_NE(e2e::read_file(dir + "/readings.csv"), plain) << "the rows were not timed anew";
    // The export works on a copy, so the files in dir remain just as the download left them. If
    // exporting changes nothing, the download has already written what export would write.
    fs::copy(dir, copy, fs::copy_options::recursive);
    e2e::program_run exported = e2e::run_program(
        {VEXMO_PATH, "-q", "export", copy, "--utc-offset", "+05:00", "--no-clock-correction"},
        run_limit_ms);
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    for (const char *file : {"readings.csv", "series.csv", "log.json", "entries.csv", "SHA256SUMS"})
        EXPECT_EQ(e2e::read_file(dir + "/" + file), e2e::read_file(copy + "/" + file)) << file;
}

// A downloaded folder, downloaded once for every folder case.
std::string good_folder() {
    // Set only after the download and the export have both succeeded. A failure returns an empty
    // string, which each caller asserts against, and leaves the next caller to try again. Tests
    // that harm or rewrite files work on a copy, since this folder is shared.
    static std::string dir;
    if (dir.empty()) {
        const std::string path = root + "/good";
        tcp_instrument inst(serial_a, root + "/good.sim.err");
        if (inst.conn.empty())
            return {};
        if (vexmolog_download(inst.conn.c_str(), path.c_str(), nullptr, nullptr, 0) != VEXMOLOG_OK)
            return {};
        // Run so that the tables in the folder are those that export writes, which the folder
        // tests compare with the library's.
        e2e::program_run exported =
            e2e::run_program({VEXMO_PATH, "-q", "export", path}, run_limit_ms);
        if (exported.exit_code != 0)
            return {};
        dir = path;
    }
    return dir;
}

// Shows the two calls a caller makes. The first has no buffer: it is refused but gives the length.
// The second has a buffer of just that length, with no byte for a terminator, and must succeed
// with the same length.
std::string table_text(const vexmolog_folder *folder, int32_t table) {
    int64_t length = -1;
    EXPECT_EQ(vexmolog_folder_table(folder, table, nullptr, 0, &length), VEXMOLOG_BAD_ARGUMENT);
    // If the first call did not write the length it is still -1, and without the lower bound of 0
    // that would turn into an enormous string size.
    std::string text(size_t(std::max<int64_t>(length, 0)), '\0');
    int64_t again = -1;
    EXPECT_EQ(vexmolog_folder_table(folder, table, text.data(), length, &again), VEXMOLOG_OK);
    EXPECT_EQ(again, length);
    return text;
}

TEST(vexmolog_folder, a_good_folder_is_verified_and_gives_exports_tables) {
    const std::string dir = good_folder();
    ASSERT_FALSE(dir.empty());
    vexmolog_folder *folder = nullptr;
    ASSERT_EQ(vexmolog_folder_open(dir.c_str(), &folder, nullptr, 0), VEXMOLOG_OK);
    EXPECT_EQ(vexmolog_folder_problem_count(folder), 0);
    const int32_t n = vexmolog_folder_entry_count(folder);
    // A folder counts the records only, unlike the instrument's table, whose empty slots count
    // too. So the number is compared with records and not with entries.
    ASSERT_EQ(size_t(n), logs[serial_a].records.size());
    std::vector<uint8_t> record(VEXMOLOG_RECORD_SIZE);
    uint32_t last_value = 0;
    for (int32_t i = 0; i < n; ++i) {
        vexmolog_folder_item item{};
        ASSERT_EQ(vexmolog_folder_entry(folder, i, &item), VEXMOLOG_OK);
        EXPECT_EQ(item.state, VEXMOLOG_VERIFIED) << i;
        // Equal values are allowed, so this is no strict order.
        EXPECT_GE(item.entry.value, last_value) << "download order: ascending value";
        last_value = item.entry.value;
        ASSERT_EQ(vexmolog_folder_record(folder, i, record.data()), VEXMOLOG_OK);
        char name[32];
        // The name comes from the entry's own index. The position i follows the order of values
        // and need not match it.
        std::snprintf(name, sizeof name, "meas%.4d.dat", int(item.entry.index));
        EXPECT_EQ(std::string(record.begin(), record.end()), logs[serial_a].records[name]) << name;
    }
    // The whole list in one call, as one at a time.
    std::vector<vexmolog_folder_item> items(size_t(n) + 1);
    ASSERT_EQ(vexmolog_folder_entries(folder, 0, n, items.data()), VEXMOLOG_OK);
    for (int32_t i = 0; i < n; ++i) {
        vexmolog_folder_item item{};
        ASSERT_EQ(vexmolog_folder_entry(folder, i, &item), VEXMOLOG_OK);
        EXPECT_EQ(std::make_tuple(items[size_t(i)].entry.index, items[size_t(i)].entry.value,
                                  items[size_t(i)].entry.flags, items[size_t(i)].state),
                  std::make_tuple(item.entry.index, item.entry.value, item.entry.flags, item.state))
            << i;
    }
    // Tries the end of the list from both sides. With 22 entries, one starting at 21 ends exactly
    // at the end and is given; two starting at 21 would reach 23 and are refused.
    ASSERT_EQ(vexmolog_folder_entries(folder, n - 1, 1, items.data()), VEXMOLOG_OK);
    EXPECT_EQ(vexmolog_folder_entries(folder, n - 1, 2, items.data()), VEXMOLOG_BAD_ARGUMENT);
    for (const auto &[table, file] : {std::pair{VEXMOLOG_TABLE_READINGS, "readings.csv"},
                                      std::pair{VEXMOLOG_TABLE_SERIES, "series.csv"},
                                      std::pair{VEXMOLOG_TABLE_ENTRIES, "entries.csv"}}) {
        const std::string text = e2e::read_file(dir + "/" + file);
        EXPECT_EQ(table_text(folder, table), text) << file;
        // Known from the open, before the text was asked for or held.
        char sha[VEXMOLOG_SHA256_SIZE];
        int64_t length = -1;
        ASSERT_EQ(vexmolog_folder_table_sha256(folder, table, sha, &length), VEXMOLOG_OK);
        // The checksum is compared with that of the file export wrote, and the length with the
        // file's size, which also shows that no terminator is counted in it.
        EXPECT_EQ(std::string(sha), e2e::sha256_hex(text)) << file;
        EXPECT_EQ(length, int64_t(text.size())) << file;
    }
    vexmolog_folder_close(folder);
}

TEST(vexmolog_folder, a_record_changed_after_the_open_is_not_handed_out) {
    const std::string good = good_folder();
    ASSERT_FALSE(good.empty());
    const std::string dir = case_dir() + "/folder";
    // The record is changed in a copy, as good_folder hands the same folder to other tests.
    fs::copy(good, dir, fs::copy_options::recursive);
    vexmolog_folder *folder = nullptr;
    ASSERT_EQ(vexmolog_folder_open(dir.c_str(), &folder, nullptr, 0), VEXMOLOG_OK);
    char sha[VEXMOLOG_SHA256_SIZE];
    int64_t length = -1;
    ASSERT_EQ(vexmolog_folder_table_sha256(folder, VEXMOLOG_TABLE_READINGS, sha, &length),
              VEXMOLOG_OK);
    vexmolog_folder_item item{};
    ASSERT_EQ(vexmolog_folder_entry(folder, 0, &item), VEXMOLOG_OK);
    char file[32];
    std::snprintf(file, sizeof file, "/meas/meas%.4d.dat", int(item.entry.index));
    std::string bytes = e2e::read_file(dir + file);
    // Flips one bit and keeps the length, so only a check of the contents, not of the size, can
    // notice the change.
    bytes[200] = char(bytes[200] ^ 0x10);
    e2e::write_file(dir + file, bytes);
    std::vector<uint8_t> record(VEXMOLOG_RECORD_SIZE);
    EXPECT_EQ(vexmolog_folder_record(folder, 0, record.data()), VEXMOLOG_INCOMPLETE);
    EXPECT_EQ(vexmolog_folder_record(folder, 1, record.data()), VEXMOLOG_OK) << "the others stay";
    // The text was not asked for before the change, so it has to be made from the record files
    // now, and one of them no longer has the bytes seen at the open. This is a failure, where the
    // single record above is merely incomplete.
    EXPECT_EQ(vexmolog_folder_table(folder, VEXMOLOG_TABLE_READINGS, nullptr, 0, &length),
              VEXMOLOG_FAILED)
        << "no table made from bytes that were not checked";
    // What was learnt at the open stays as it was.
    char after[VEXMOLOG_SHA256_SIZE];
    ASSERT_EQ(vexmolog_folder_table_sha256(folder, VEXMOLOG_TABLE_READINGS, after, &length),
              VEXMOLOG_OK);
    EXPECT_STREQ(after, sha);
    vexmolog_folder_close(folder);
}

struct damage_case {
    const char *name;
    // Gets the full path of the victim's file in the case's own copy.
    std::function<void(const fs::path &record)> harm;
    // The expected state of the entry. A changed byte makes it damaged, while a file that is gone
    // and one cut to 4000 of its 4063 bytes are both missing.
    int32_t state;
    const char *problem; // after "meas/meas0003.dat: "
};

TEST(vexmolog_folder, damage_is_found_and_left_out_of_the_tables) {
    const std::string good = good_folder();
    ASSERT_FALSE(good.empty());
    const damage_case cases[] = {
        {"one byte changed",
         [](const fs::path &p) {
             std::string bytes = e2e::read_file(p.string());
             bytes[100] = char(bytes[100] ^ 1);
             e2e::write_file(p, bytes);
         },
         VEXMOLOG_DAMAGED, "damaged: its SHA-256 differs from the one recorded at download"},
        {"deleted", [](const fs::path &p) { fs::remove(p); }, VEXMOLOG_MISSING, "missing"},
        {"cut short", [](const fs::path &p) { fs::resize_file(p, 4000); }, VEXMOLOG_MISSING,
         "4000 bytes where a record has 4063"},
    };
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.name);
        // fs::copy without an overwrite option fails on files that exist, so each round relies on
        // case_dir giving it a place without a folder from the round before.
        const std::string dir = case_dir() + "/folder";
        fs::copy(good, dir, fs::copy_options::recursive);
        vexmolog_folder *folder = nullptr;
        ASSERT_EQ(vexmolog_folder_open(dir.c_str(), &folder, nullptr, 0), VEXMOLOG_OK);
        // Taken before any harm, as the measure for the shorter table later on.
        const std::string readings_before = table_text(folder, VEXMOLOG_TABLE_READINGS);
        // The first single reading: its row must leave the readings table.
        int32_t victim = -1;
        std::vector<uint8_t> record(VEXMOLOG_RECORD_SIZE);
        vexmolog_folder_item item{};
        for (int32_t i = 0; i < vexmolog_folder_entry_count(folder) && victim < 0; ++i) {
            ASSERT_EQ(vexmolog_folder_record(folder, i, record.data()), VEXMOLOG_OK);
            // The type is found only in the record's bytes, not in the folder's entry, so records
            // are read and decoded until one of type 1 turns up. The loop ends there because
            // victim is no longer negative, and item then names the file to harm.
            vexmolog_record decoded;
            ASSERT_EQ(vexmolog_decode_record(record.data(), VEXMOLOG_RECORD_SIZE, &decoded),
                      VEXMOLOG_OK);
            if (decoded.type == 1) {
                victim = i;
                vexmolog_folder_entry(folder, i, &item);
            }
        }
        // Closed before the harm is done, so that the second open has to read the files as they
        // are then. The test above covers a change under an open folder.
        vexmolog_folder_close(folder);
        ASSERT_GE(victim, 0) << "the log holds no single reading";
        char file[32];
        std::snprintf(file, sizeof file, "meas/meas%.4d.dat", int(item.entry.index));
        c.harm(fs::path(dir) / file);

        // The text put in beforehand shows that the open clears the buffer: an incomplete folder
        // is opened and usable, so there is no error to tell, only problems to list.
        char error[64] = "untouched";
        ASSERT_EQ(vexmolog_folder_open(dir.c_str(), &folder, error, sizeof error),
                  VEXMOLOG_INCOMPLETE);
        EXPECT_STREQ(error, "");
        ASSERT_EQ(vexmolog_folder_problem_count(folder), 1);
        char problem[256];
        ASSERT_EQ(vexmolog_folder_problem(folder, 0, problem, sizeof problem), VEXMOLOG_OK);
        EXPECT_EQ(std::string(problem), std::string(file) + ": " + c.problem);
        // The entry keeps its place in the list although its record cannot be used, so the
        // position found before the damage still leads to it.
        ASSERT_EQ(vexmolog_folder_entry(folder, victim, &item), VEXMOLOG_OK);
        EXPECT_EQ(item.state, c.state);
        EXPECT_EQ(vexmolog_folder_record(folder, victim, record.data()), VEXMOLOG_INCOMPLETE);
        const std::string readings = table_text(folder, VEXMOLOG_TABLE_READINGS);
        // A smaller table shows that something was left out; the comparison with export's file
        // further down shows that the rest is right.
        EXPECT_LT(readings.size(), readings_before.size()) << "the damaged reading's row is gone";
        // The same as export writes from the damaged folder.
        vexmolog_folder_close(folder);
        e2e::program_run exported =
            e2e::run_program({VEXMO_PATH, "-q", "export", dir}, run_limit_ms);
        // Export ends with 6 when a record had to be left out but still writes the tables from the
        // others, which is why readings.csv can be compared after it.
        EXPECT_EQ(exported.exit_code, 6) << exported.err;
        EXPECT_NE(exported.err.find(problem), std::string::npos) << exported.err;
        EXPECT_EQ(readings, e2e::read_file(dir + "/readings.csv"));
    }
}

// What one export said through its callback.
struct export_seen {
    std::vector<std::pair<int32_t, std::string>> messages;
    static void on_message(int32_t level, const char *text, void *user) {
        static_cast<export_seen *>(user)->messages.emplace_back(level, text);
    }
    // As with observed, the options hold the address of this object, so it must live until the
    // export has returned. The defaults come first, then the members that differ from them.
    vexmolog_export_options options(int32_t format = VEXMOLOG_EXPORT_ALL) {
        vexmolog_export_options o;
        EXPECT_EQ(vexmolog_export_defaults(&o), VEXMOLOG_OK);
        o.format = format;
        o.message = on_message;
        o.user = this;
        return o;
    }
    // Looks for one message that has both the level and the text, so a note cannot stand in for an
    // error.
    bool said(int32_t level, const std::string &part) const {
        return std::any_of(messages.begin(), messages.end(), [&](const auto &m) {
            return m.first == level && m.second.find(part) != std::string::npos;
        });
    }
};

// A snapshot of the files that export rewrites. Two of them compared show whether a call changed
// the folder, or whether two calls gave the same result.
std::map<std::string, std::string> folder_texts(const std::string &dir) {
    std::map<std::string, std::string> out;
    for (const char *file : {"readings.csv", "series.csv", "log.json", "SHA256SUMS"})
        out[file] = e2e::read_file(dir + "/" + file);
    return out;
}

// Export through the ABI: the files it is asked for, time options kept and used, its notes and
// problems said through the callback, a damaged record left out with VEXMOLOG_INCOMPLETE.
TEST(vexmolog_export, writes_the_files_asked_for_and_says_what_it_did) {
    const std::string good = good_folder(), dir = case_dir() + "/folder";
    ASSERT_FALSE(good.empty());
    fs::copy(good, dir, fs::copy_options::recursive);
    // Taken from the copy before the first export, so each later comparison shows what the exports
    // did.
    const auto before = folder_texts(dir);

    export_seen csv_only;
    // Only the tables are asked for, so the offset changes the times in readings.csv but is not
    // kept in log.json.
    auto o = csv_only.options(VEXMOLOG_EXPORT_CSV);
    o.utc_offset = "+05:00";
    ASSERT_EQ(vexmolog_export(dir.c_str(), &o), VEXMOLOG_OK);
    EXPECT_NE(e2e::read_file(dir + "/readings.csv"), before.at("readings.csv"));
    EXPECT_EQ(e2e::read_file(dir + "/log.json"), before.at("log.json")) << "csv only";
    EXPECT_TRUE(csv_only.said(VEXMOLOG_NOTE, "exported ")) << csv_only.messages.size();

    export_seen all;
    o = all.options();
    o.utc_offset = "+05:00";
    ASSERT_EQ(vexmolog_export(dir.c_str(), &o), VEXMOLOG_OK);
    const auto timed = folder_texts(dir);
    EXPECT_EQ(nlohmann::json::parse(timed.at("log.json")).at("time").value("utc_offset", ""),
              "+05:00");
    // Null options must not mean that the times go back to the defaults: the offset stored in
    // log.json by the call before is used again, so all four files stay the same.
    ASSERT_EQ(vexmolog_export(dir.c_str(), nullptr), VEXMOLOG_OK);
    EXPECT_EQ(folder_texts(dir), timed) << "the stored options give the same files";

    const std::string file = logs[serial_a].records.begin()->first;
    std::string bytes = e2e::read_file(dir + "/meas/" + file);
    // One bit is changed and the size kept, so the record is found only by its checksum. The
    // export goes on without it and names its file in an error.
    bytes[100] = char(bytes[100] ^ 1);
    e2e::write_file(dir + "/meas/" + file, bytes);
    export_seen damaged;
    o = damaged.options();
    EXPECT_EQ(vexmolog_export(dir.c_str(), &o), VEXMOLOG_INCOMPLETE);
    EXPECT_TRUE(damaged.said(VEXMOLOG_ERROR, file)) << file;
    EXPECT_EQ(e2e::read_file(dir + "/readings.csv").find(file), std::string::npos);
}

// Export's refusals: before anything is written (the folder's files stay as they were), or
// with the cause said when the folder is none.
TEST(vexmolog_export, bad_arguments_and_no_folder_are_refused_leaving_the_files) {
    const std::string good = good_folder(), dir = case_dir() + "/folder";
    ASSERT_FALSE(good.empty());
    fs::copy(good, dir, fs::copy_options::recursive);
    const auto before = folder_texts(dir);
    const struct {
        const char *name;
        std::function<void(vexmolog_export_options &)> change;
        // Null passes a null folder, an empty string stands for the case's good copy, and other
        // text is put behind root. The middle form keeps the table constant although the copy's
        // path is known only when the test runs.
        const char *folder;
        int32_t result;
        const char *said; // null: nothing
    } cases[] = {
        {"no folder named", [](auto &) {}, nullptr, VEXMOLOG_BAD_ARGUMENT, nullptr},
        {"a format there is not", [](auto &o) { o.format = 3; }, "", VEXMOLOG_BAD_ARGUMENT,
         nullptr},
        {"a size it cannot read", [](auto &o) { o.size = 8; }, "", VEXMOLOG_BAD_ARGUMENT, nullptr},
        {"a zone there is not", [](auto &o) { o.tz = "Mars/Olympus"; }, "", VEXMOLOG_BAD_ARGUMENT,
         "Mars/Olympus"},
        {"an offset and a zone",
         [](auto &o) {
             o.utc_offset = "+01:00";
             o.tz = "Europe/Berlin";
         },
         "", VEXMOLOG_BAD_ARGUMENT, "not both"},
        {"no download folder", [](auto &) {}, "/no such folder", VEXMOLOG_FAILED, "no entries.csv"},
    };
    for (const auto &c : cases) {
        export_seen seen;
        auto o = seen.options();
        // Applied to complete defaults, so that one wrong member, and not some other one, causes
        // the refusal.
        c.change(o);
        const std::string target = c.folder ? (*c.folder ? root + c.folder : dir) : "";
        EXPECT_EQ(vexmolog_export(c.folder ? target.c_str() : nullptr, &o), c.result) << c.name;
        // Checked for each case against the same snapshot, so a case that changed the folder shows
        // up under its own name.
        EXPECT_EQ(folder_texts(dir), before) << c.name;
        if (c.said) {
            EXPECT_TRUE(seen.said(VEXMOLOG_ERROR, c.said)) << c.name;
        } else {
            EXPECT_TRUE(seen.messages.empty()) << c.name;
        }
    }
    EXPECT_EQ(vexmolog_export_defaults_sized(nullptr, int32_t(sizeof(vexmolog_export_options))),
              VEXMOLOG_BAD_ARGUMENT);
}

// Geotag's arguments it cannot take are refused before anything is written, with the tallies
// zeroed; its work is the e2e geotag tests' (vexmo geotag is a caller of it).
TEST(vexmolog_geotag, bad_arguments_are_refused_leaving_the_files) {
    const std::string good = good_folder(), base = case_dir(), dir = base + "/folder";
    ASSERT_FALSE(good.empty());
    fs::copy(good, dir, fs::copy_options::recursive);
    const auto before = folder_texts(dir);
    const std::string track_path = base + "/track.gpx";
    // A named pointer, so that its address can serve as an array of one track. The file itself is
    // not made, as the arguments are to be refused before it matters.
    const char *track = track_path.c_str();
    // An array of one whose element is null, which differs from the case where the array itself is
    // null.
    const char *no_track[] = {nullptr};
    const struct {
        const char *name;
        // Each change spoils one option. The gap of 86401 is one second above the 86400 of a day,
        // and NaN has a case of its own because every ordered comparison with it is false, so a
        // test for values outside the range would let it through.
        std::function<void(vexmolog_geotag_options &)> change;
        const char *const *tracks;
        int32_t count;
        bool dir_given;
    } cases[] = {
        {"no folder", [](auto &) {}, &track, 1, false},
        {"no tracks", [](auto &) {}, nullptr, 1, true},
        {"a count of none", [](auto &) {}, &track, 0, true},
        {"a null track", [](auto &) {}, no_track, 1, true},
        {"a negative gap", [](auto &o) { o.max_gap_s = -1; }, &track, 1, true},
        {"a gap past a day", [](auto &o) { o.max_gap_s = 86401; }, &track, 1, true},
        {"a gap of NaN", [](auto &o) { o.max_gap_s = std::nan(""); }, &track, 1, true},
        {"a size it cannot read", [](auto &o) { o.size = 8; }, &track, 1, true},
        {"a zone there is not", [](auto &o) { o.tz = "Mars/Olympus"; }, &track, 1, true},
    };
    for (const auto &c : cases) {
        vexmolog_geotag_options o;
        ASSERT_EQ(vexmolog_geotag_defaults(&o), VEXMOLOG_OK);
        EXPECT_EQ(o.max_gap_s, 60) << "the default gap";
        c.change(o);
        vexmolog_geotag_tally readings, series;
        // Filled with bytes that are not zero, so that a tally of 0 after the call shows that the
        // refusal cleared it. One member of each struct is looked at.
        std::memset(&readings, 0x5a, sizeof readings);
        std::memset(&series, 0x5a, sizeof series);
        EXPECT_EQ(vexmolog_geotag(c.dir_given ? dir.c_str() : nullptr, c.tracks, c.count, &o,
                                  &readings, &series),
                  VEXMOLOG_BAD_ARGUMENT)
            << c.name;
        EXPECT_EQ(readings.rows, 0) << c.name;
        EXPECT_EQ(series.in_gap, 0) << c.name;
        EXPECT_EQ(folder_texts(dir), before) << c.name;
        // No directory for tracks may appear either; folder_texts does not cover it.
        EXPECT_FALSE(fs::exists(dir + "/tracks")) << c.name;
    }
}

TEST(vexmolog_decode, agrees_with_the_record_decoder) {
    for (const auto &[name, bytes] : logs[serial_a].records) {
        SCOPED_TRACE(name);
        const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
        vexmolog_record r;
        // A member that the library left unset keeps this pattern and so fails its comparison,
        // instead of passing by chance on a zero.
        std::memset(&r, 0xA5, sizeof r);
        ASSERT_EQ(vexmolog_decode_record(p, int64_t(bytes.size()), &r), VEXMOLOG_OK);
        const vexrec::meas_fields f = vexrec::decode_record(p);
        EXPECT_EQ(r.lead_value, f.lead_value);
        EXPECT_EQ(r.extra_value, f.extra_value);
        EXPECT_EQ(std::make_tuple(r.year, r.month, r.day, r.hour, r.minute, r.second),
                  std::make_tuple(int(f.year), int(f.month), int(f.day), int(f.hour), int(f.minute),
                                  int(f.second)));
        EXPECT_EQ(r.mode, f.mode);
        EXPECT_EQ(std::make_tuple(r.type, r.curve_s, r.curve_c),
                  std::make_tuple(f.type, f.curve_s, f.curve_c));
        EXPECT_EQ(std::make_tuple(r.pin, r.error, r.dia, r.lead_byte),
                  std::make_tuple(int(f.pin), int(f.error), int(f.dia), int(f.lead_byte)));
        // The floats are compared by their bytes. With == a NaN in a record would differ from
        // itself, and 0 and -0 would count as equal.
        EXPECT_EQ(std::memcmp(&r.susc, &f.susc, 4), 0);
        EXPECT_EQ(std::memcmp(&r.cond, &f.cond, 4), 0);
        EXPECT_STREQ(r.susc_unit, f.susc_unit);
        EXPECT_STREQ(r.cond_unit, f.cond_unit);
        EXPECT_EQ(std::make_tuple(r.bracket_value, r.point_count, r.points),
                  std::make_tuple(f.bracket_value, f.point_count, f.points));
        // Goes through all the slots and not just the first point_count, so what the struct holds
        // behind the last point must agree too.
        for (int i = 0; i < VEXMOLOG_MAX_POINTS; ++i) {
            const float a = vexrec::point_a(p, i), b = vexrec::point_b(p, i);
            ASSERT_EQ(std::memcmp(&r.point_a[i], &a, 4), 0) << "point_a " << i;
            ASSERT_EQ(std::memcmp(&r.point_b[i], &b, 4), 0) << "point_b " << i;
            ASSERT_EQ(r.point_marked[i], vexrec::point_marked(p, i) ? 1 : 0) << "mark " << i;
        }
    }
}

// The cases are stored as calls and run later in one loop. They capture the variables here by
// reference, so they share buffers and results, and the checks after the loop look at what all of
// them left behind.
TEST(vexmolog_arguments, bad_ones_are_refused_and_nothing_is_written) {
    const std::string dir = good_folder();
    ASSERT_FALSE(dir.empty());
    vexmolog_folder *folder = nullptr;
    // A good folder is needed so that an open folder is not what the folder cases lack. That it
    // has no problems also makes problem 0 a number past the end.
    ASSERT_EQ(vexmolog_folder_open(dir.c_str(), &folder, nullptr, 0), VEXMOLOG_OK);
    std::vector<uint8_t> record(VEXMOLOG_RECORD_SIZE);
    vexmolog_record decoded;
    vexmolog_folder_item item;
    vexmolog_entry entry{0, 1, 0};
    // Any address that is not null will do. It is not to be used as a folder; it is there to be
    // overwritten, as the check for null after the loop shows.
    vexmolog_folder *opened = reinterpret_cast<vexmolog_folder *>(&item);
    // Smaller than any answer asked of it, and filled anew before each call, so that even a partly
    // written answer is seen.
    char small[4];
    int64_t length = -1;
    vexmolog_clear_options older;
    vexmolog_clear_defaults(&older);
    older.size -= int32_t(sizeof(void *)); // a caller built before its last member was added
    vexmolog_print_options older_print;
    vexmolog_print_defaults(&older_print);
    older_print.size -= int32_t(sizeof(void *));
    vexmolog_info_options no_format;
    vexmolog_info_defaults(&no_format);
    no_format.format = 2;
    vexmolog_clock_options bad_setting;
    vexmolog_clock_defaults(&bad_setting);
    bad_setting.set = "tomorrow";
    char text[VEXMOLOG_TEXT_SIZE] = {};
    uint8_t revision[VEXMOLOG_MODEL_REVISION_SIZE];
    vexmolog_time clock_time{};
    int32_t cause = -1;
    vexmolog_list_options list_format;
    vexmolog_list_defaults(&list_format);
    list_format.format = 2;
    // No connection was opened under 7. The cases that pass it are refused for another argument,
    // before the handle is used.
    int32_t count = -1, handle = 7;
    const std::pair<const char *, std::function<int32_t()>> cases[] = {
        {"download: a zero-sized dir_out",
         [&] { return vexmolog_download("", "x", nullptr, small, 0); }},
        {"download: a connection string of nothing",
         [&] { return vexmolog_download("no such link", "x", nullptr, nullptr, 0); }},
        {"download_on: no handle",
         [&] { return vexmolog_download_on(nullptr, "127.0.0.1:1", "x", nullptr, nullptr, 0); }},
        {"download_on: no conn",
         [&] { return vexmolog_download_on(&handle, nullptr, "x", nullptr, nullptr, 0); }},
        {"resolve_conn: not a link",
         [&] { return vexmolog_resolve_conn("no such link", small, sizeof small, nullptr, 0); }},
        {"resolve_conn: no text",
         [&] { return vexmolog_resolve_conn(nullptr, small, sizeof small, nullptr, 0); }},
        {"resolve_conn: no room",
         [&] { return vexmolog_resolve_conn("127.0.0.1:5025", small, sizeof small, nullptr, 0); }},
        {"read_entries: no count",
         [&] { return vexmolog_read_entries(handle, nullptr, 0, nullptr); }},
        {"read_entries: no table",
         [&] { return vexmolog_read_entries(handle, nullptr, 10, &count); }},
        {"read_record: no entry",
         [&] { return vexmolog_read_record(handle, nullptr, record.data()); }},
        {"read_record: no buffer", [&] { return vexmolog_read_record(handle, &entry, nullptr); }},
        {"measure: no value", [&] { return vexmolog_measure(handle, nullptr); }},
        {"clear_verified: no dir",
         [&] { return vexmolog_clear_verified("127.0.0.1:1", nullptr, nullptr); }},
        {"clear_verified: options of a shorter size",
         [&] { return vexmolog_clear_verified("127.0.0.1:1", dir.c_str(), &older); }},
        {"print: no path", [&] { return vexmolog_print(nullptr, nullptr); }},
        {"info: no options", [&] { return vexmolog_info("127.0.0.1:1", nullptr); }},
        {"info: an unknown format", [&] { return vexmolog_info("127.0.0.1:1", &no_format); }},
        {"info_on: no handle", [&] { return vexmolog_info_on(-1, "x", nullptr); }},
        {"clock: no options", [&] { return vexmolog_clock("127.0.0.1:1", nullptr); }},
        {"clock: a setting of neither form",
         [&] { return vexmolog_clock("127.0.0.1:1", &bad_setting); }},
        {"read_serial: a buffer too small",
         [&] { return vexmolog_read_serial(handle, text, VEXMOLOG_TEXT_SIZE - 1, &cause); }},
        {"read_firmware: no buffer",
         [&] { return vexmolog_read_firmware(handle, nullptr, VEXMOLOG_TEXT_SIZE, &cause); }},
        {"read_model_revision: no handle",
         [&] { return vexmolog_read_model_revision(-1, revision, &cause); }},
        {"read_clock: no time", [&] { return vexmolog_read_clock(handle, nullptr, &cause); }},
        {"set_clock: no handle", [&] { return vexmolog_set_clock(-1, &clock_time, &cause); }},
        {"list: no options", [&] { return vexmolog_list(nullptr); }},
        {"list: an unknown format", [&] { return vexmolog_list(&list_format); }},
        {"library_start: no out", [&] { return vexmolog_library_start(nullptr); }},
        {"print: options of a shorter size",
         [&] { return vexmolog_print(dir.c_str(), &older_print); }},
        {"clear_verified_on: no handle",
         [&] { return vexmolog_clear_verified_on(-1, dir.c_str(), nullptr); }},
        {"decode: one byte short",
         [&] { return vexmolog_decode_record(record.data(), VEXMOLOG_RECORD_SIZE - 1, &decoded); }},
        {"decode: no bytes",
         [&] { return vexmolog_decode_record(nullptr, VEXMOLOG_RECORD_SIZE, &decoded); }},
        {"decode: no struct",
         [&] { return vexmolog_decode_record(record.data(), VEXMOLOG_RECORD_SIZE, nullptr); }},
        {"folder_open: no dir", [&] { return vexmolog_folder_open(nullptr, &opened, nullptr, 0); }},
        {"folder_open: no out",
         [&] { return vexmolog_folder_open(dir.c_str(), nullptr, nullptr, 0); }},
        {"folder_open: a zero-sized error",
         [&] { return vexmolog_folder_open(dir.c_str(), &opened, small, 0); }},
        {"folder_entry: past the end",
         [&] { return vexmolog_folder_entry(folder, vexmolog_folder_entry_count(folder), &item); }},
        {"folder_entry: negative", [&] { return vexmolog_folder_entry(folder, -1, &item); }},
        {"folder_entry: no folder", [&] { return vexmolog_folder_entry(nullptr, 0, &item); }},
        {"folder_record: no buffer", [&] { return vexmolog_folder_record(folder, 0, nullptr); }},
        {"folder_problem: none there",
         [&] { return vexmolog_folder_problem(folder, 0, small, sizeof small); }},
        {"folder_table: no such table",
         [&] { return vexmolog_folder_table(folder, 3, small, sizeof small, &length); }},
        {"folder_table: no length",
         [&] { return vexmolog_folder_table(folder, 0, small, sizeof small, nullptr); }},
        {"folder_table: a small buffer",
         [&] { return vexmolog_folder_table(folder, 0, small, sizeof small, &length); }},
        {"folder_table: a size with no buffer",
         [&] { return vexmolog_folder_table(folder, 0, nullptr, 100, &length); }},
        {"folder_entries: past the end",
         [&] {
             // There is room for one item only behind this pointer, so the range must be refused
             // before any item is copied.
             return vexmolog_folder_entries(folder, 0, vexmolog_folder_entry_count(folder) + 1,
                                            &item);
         }},
        {"folder_entries: negative", [&] { return vexmolog_folder_entries(folder, -1, 1, &item); }},
        {"folder_entries: no out", [&] { return vexmolog_folder_entries(folder, 0, 1, nullptr); }},
        {"folder_entries: no folder",
         [&] { return vexmolog_folder_entries(nullptr, 0, 0, &item); }},
        {"folder_table_sha256: no such table",
         [&] { return vexmolog_folder_table_sha256(folder, 3, small, &length); }},
        {"folder_table_sha256: no length",
         [&] { return vexmolog_folder_table_sha256(folder, 0, small, nullptr); }},
        {"folder_table_sha256: no folder",
         [&] { return vexmolog_folder_table_sha256(nullptr, 0, small, &length); }},
        {"report: no dir", [&] { return vexmolog_report(nullptr, nullptr, nullptr); }},
        {"report: a size it cannot read",
         [&] {
             vexmolog_report_options o;
             vexmolog_report_defaults(&o);
             // No room for the members of any options struct, so the call must stop at the size
             // and not go on to write the page.
             o.size = 4;
             return vexmolog_report(dir.c_str(), (root + "/page.html").c_str(), &o);
         }},
    };
    for (const auto &[name, call] : cases) {
        std::memset(small, 'k', sizeof small);
        EXPECT_EQ(call(), VEXMOLOG_BAD_ARGUMENT) << name;
        EXPECT_EQ(std::string(small, sizeof small), "kkkk") << name << " wrote into a small buffer";
    }
    EXPECT_FALSE(fs::exists(root + "/page.html")) << "a refused report wrote its page";
    EXPECT_EQ(cause, 0) << "a refused answer sent no command, so it has no cause";
    EXPECT_EQ(opened, nullptr) << "a refused open sets *out to null";
    // Its start value was -1, so this also shows that the length was written although the call was
    // refused.
    EXPECT_GT(length, int64_t(sizeof small)) << "a small table buffer learns the length it needs";
    vexmolog_folder_close(folder);
    // Closing null is allowed, as is asking it for counts, which are 0. A caller can therefore
    // clean up without a check after a failed open.
    vexmolog_folder_close(nullptr);
    EXPECT_EQ(vexmolog_folder_entry_count(nullptr), 0);
    EXPECT_EQ(vexmolog_folder_problem_count(nullptr), 0);

    char error[256] = "";
    EXPECT_EQ(
        vexmolog_folder_open((root + "/no such folder").c_str(), &opened, error, sizeof error),
        VEXMOLOG_FAILED);
    EXPECT_NE(std::string(error).find("no entries.csv"), std::string::npos) << error;
    char cut[8];
    EXPECT_EQ(vexmolog_folder_open((root + "/no such folder").c_str(), &opened, cut, sizeof cut),
              VEXMOLOG_FAILED);
    // The 8 bytes hold the first 7 characters of the full message and the terminator, so a short
    // buffer shortens the message without changing the result.
    EXPECT_EQ(std::string(cut), std::string(error).substr(0, 7)) << "cut to fit, terminated";
    // The result codes run from VEXMOLOG_OK to VEXMOLOG_INCOMPLETE without a gap. As -1 is outside
    // of them, its text is the one for an unknown code, and a code in the range that gives the
    // same text has none of its own.
    for (int32_t r = VEXMOLOG_OK; r <= VEXMOLOG_INCOMPLETE; ++r)
        EXPECT_STRNE(vexmolog_strerror(r), vexmolog_strerror(-1)) << r;
    EXPECT_STREQ(vexmolog_version(), VEXMO_VERSION_STRING);
}

} // namespace
