// SPDX-License-Identifier: MIT
// Reading record files in pieces, and the read faults.
#include <gtest/gtest.h>

#include <cstring>

#include "instrument.h"
#include "mxx_frame.h"

using namespace vexsim;

namespace {

// The i * 7 term runs through the 256 byte values and then repeats, so i / 256 shifts each block
// by one: b[0] is 0 while b[256] is uint8_t(1793), which is 1. Data delivered from an offset that
// is wrong by a whole block therefore fails the comparison.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + i / 256);
    return b;
}

// Index -1 gets a file but no entry in the list, and it exists even when n is 0. The expected read
// counts in the tests are worked out from the size of 4063 bytes.
sim_log log_with_records(int n) {
    sim_log log;
    for (int i = 0; i < n; ++i) {
        log.entries.push_back({uint32_t(i + 1), 0});
        log.files[record_name(i)] = pattern(4063);
    }
    log.files[record_name(-1)] = pattern(4063);
    return log;
}

// The payload holds the name, zero-padded to 32 bytes, then the offset and the length. The name
// must fit those 32 bytes or it would run into the offset. Negative values survive the casts, -1
// travelling as 0xffffffff. The result of handle is dereferenced, so this suits only requests that
// get an answer.
reply read(instrument &inst, const std::string &name, int32_t offset, int32_t length) {
    frame f;
    f.code = 8211;
    f.payload.assign(40, 0);
    std::memcpy(f.payload.data(), name.data(), name.size());
    mxx::put_u32(f.payload.data() + 32, uint32_t(offset));
    mxx::put_u32(f.payload.data() + 36, uint32_t(length));
    return *inst.handle(f, 0);
}

// Reads the way the download program does: fixed-size requests until the file is complete or
// a read fails or comes back empty. Returns the counts of the answers.
std::vector<int32_t> read_whole(instrument &inst, const std::string &name, int32_t per_request,
                                std::vector<uint8_t> &data, uint8_t &last_status) {
    std::vector<int32_t> counts;
    data.clear();
    last_status = 0;
    // The next offset is simply the number of bytes held so far. With 450 per request, nine reads
    // give 4050 bytes and the tenth gives 13. The cap of 100 ends the loop if progress is too
    // slow.
    while (data.size() < 4063 && counts.size() < 100) {
        reply r = read(inst, name, int32_t(data.size()), per_request);
        last_status = r.status;
        // A failed read adds no count, while an empty one adds a 0, so the callers can tell the
        // two endings apart.
        if (r.status != 0)
            break;
        int32_t n = int32_t(mxx::get_u32(r.payload.data()));
        EXPECT_EQ(r.payload.size(), size_t(4 + n));
        counts.push_back(n);
        if (n == 0)
            break;
        data.insert(data.end(), r.payload.begin() + 4, r.payload.end());
    }
    return counts;
}

} // namespace

// A request of 100 takes 40 full reads and one of 63; requests of 4063 and 5000 are both cut to
// 3996 and leave 67 for a second read.
TEST(SimFileRead, DeliversTheSmallerOfRequestedAndRemaining) {
    struct {
        int32_t per_request;
        size_t reads;
        int32_t last;
    } cases[] = {{450, 10, 13}, {100, 41, 63}, {4063, 2, 67}, {5000, 2, 67}, {1, 4063, 1}};
    for (const auto &c : cases) {
        instrument inst({}, log_with_records(1), 0);
        std::vector<uint8_t> data;
        std::vector<int32_t> counts;
        // This loop does not use read_whole because one byte per request needs 4063 reads, far
        // beyond the cap of 100 there.
        for (size_t guard = 0; data.size() < 4063 && guard < 5000; ++guard) {
            reply r = read(inst, "meas/meas0000.dat", int32_t(data.size()), c.per_request);
            ASSERT_EQ(r.status, 0);
            int32_t n = int32_t(mxx::get_u32(r.payload.data()));
            ASSERT_GT(n, 0);
            ASSERT_LE(n, 3996) << "one answer carries at most 3996 data bytes";
            counts.push_back(n);
            data.insert(data.end(), r.payload.begin() + 4, r.payload.end());
        }
        EXPECT_EQ(counts.size(), c.reads) << c.per_request;
        EXPECT_EQ(counts.back(), c.last) << c.per_request;
        EXPECT_EQ(data, pattern(4063)) << c.per_request;
    }
}

TEST(SimFileRead, EdgesOfTheFile) {
    instrument inst({}, log_with_records(1), 0);
    EXPECT_EQ(mxx::get_u32(read(inst, "meas/meas0000.dat", 4063, 450).payload.data()), 0u)
        << "reading at the end delivers nothing";
    // An offset equal to the size is still valid and yields a count of 0; one byte further is an
    // error.
    EXPECT_EQ(read(inst, "meas/meas0000.dat", 4064, 450).status, status::out_of_range);
    EXPECT_EQ(read(inst, "meas/meas0000.dat", -1, 450).status, status::bad_request);
    EXPECT_EQ(read(inst, "meas/meas0000.dat", 0, -5).status, status::bad_request);
    EXPECT_EQ(read(inst, "meas/meas0001.dat", 0, 450).status, status::no_such_file);
    EXPECT_EQ(read(inst, "meas/last.dat", 0, 450).payload.size(), 454u);
}

TEST(SimFileRead, ReadFaults) {
    // In the faults column, the second value picks the record that reads empty, and the last three
    // pick the failing record, which of its reads fails and with what status. For {false, {}, 2,
    // 3, 6} two reads bring 450 bytes each and the third ends the loop with status 6.
    struct {
        const char *name;
        read_faults faults;
        int record;
        size_t reads;
        int32_t last_count;
        uint8_t last_status;
    } cases[] = {
        {"no fault", {}, 2, 10, 13, 0},
        {"every read empty", {true, {}, {}, 1, 1}, 2, 1, 0, 0},
        {"record 2 empty: record 2", {false, 2, {}, 1, 1}, 2, 1, 0, 0},
        {"record 2 empty: record 1", {false, 2, {}, 1, 1}, 1, 10, 13, 0},
        {"record 2, third read fails", {false, {}, 2, 3, 6}, 2, 2, 450, 6},
        {"record 2, third read fails: record 1", {false, {}, 2, 3, 6}, 1, 10, 13, 0},
        {"last.dat empty", {false, -1, {}, 1, 1}, -1, 1, 0, 0},
    };
    for (const auto &c : cases) {
        instrument_config cfg;
        cfg.reads = c.faults;
        instrument inst(cfg, log_with_records(3), 0);
        std::vector<uint8_t> data;
        uint8_t st = 0;
        auto counts = read_whole(inst, record_name(c.record), 450, data, st);
        EXPECT_EQ(counts.size(), c.reads) << c.name;
        EXPECT_EQ(st, c.last_status) << c.name;
        // A fault on the very first read would leave no counts, and back() must not be called on
        // an empty vector.
        if (!counts.empty()) {
            EXPECT_EQ(counts.back(), c.last_count) << c.name;
        }
    }
}

TEST(SimFileRead, FailingReadHitsOnlyTheKthRead) {
    instrument_config cfg;
    cfg.reads.fail_record = 0;
    cfg.reads.fail_nth = 1;
    instrument inst(cfg, log_with_records(1), 0);
    // Both requests are identical, so the different answers show that the fault goes by the number
    // of the read and not by its offset.
    EXPECT_EQ(read(inst, "meas/meas0000.dat", 0, 450).status, 1);
    EXPECT_EQ(read(inst, "meas/meas0000.dat", 0, 450).status, 0) << "the retry goes through";
}
