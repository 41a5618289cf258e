// SPDX-License-Identifier: MIT
// A field week in the instrument model: a clear, new readings from the measure command and the
// timer, entries numbered afresh or continued, the clock moved, every record archived by bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "codes.h"
#include "instrument.h"
#include "log_archive.h"
#include "log_gen.h"
#include "mxx_frame.h"

using namespace vexsim;
namespace fs = std::filesystem;

namespace {

frame req(uint16_t code, std::vector<uint8_t> payload = {}) {
    frame f;
    f.code = code;
    f.param = 800;
    f.payload = std::move(payload);
    return f;
}

reply ask(instrument &inst, uint16_t code, std::vector<uint8_t> payload = {}, int64_t t = 0) {
    auto r = inst.handle(req(code, std::move(payload)), t);
    EXPECT_TRUE(r && r->status == 0) << code;
    return r.value_or(reply{});
}

uint32_t reported_count(instrument &inst, int64_t t = 0) {
    return mxx::get_u32(ask(inst, code::get_params, {}, t).payload.data() + params_count_offset);
}

void clear(instrument &inst) { ask(inst, code::clear_logs, {0, 0, 0, 0}); }

std::vector<uint8_t> time_rec(const civil_time &c) {
    std::vector<uint8_t> b(24);
    const int v[6] = {c.year, c.month, c.day, c.hour, c.minute, c.second};
    for (int i = 0; i < 6; ++i)
        mxx::put_u32(b.data() + 4 * i, uint32_t(v[i]));
    return b;
}

civil_time stamp(const std::vector<uint8_t> &r) {
    return {mxx::get_u16(r.data() + 12), r[14], r[15], r[16], r[17], r[18]};
}

// Every entry that holds a value has its record file, and the block reports the table's size.
void expect_consistent(instrument &inst) {
    const sim_log &log = inst.log();
    EXPECT_EQ(reported_count(inst), log.entries.size());
    for (size_t i = 0; i < log.entries.size(); ++i) {
        auto f = log.files.find(record_name(int(i)));
        if (log.entries[i].value == 0)
            continue;
        ASSERT_NE(f, log.files.end()) << i;
        EXPECT_EQ(f->second.size(), 4063u);
    }
}

std::string temp_dir() {
    std::string d = (fs::temp_directory_path() / "vexmo-sim-week.XXXXXX").string();
    if (!mkdtemp(d.data()))
        ADD_FAILURE() << "mkdtemp";
    return d;
}

std::string slurp(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace

TEST(SimFieldWeek, MeasureAfterAClearNumbersFreshOrContinued) {
    const sim_log first = generate_log(7, 40).log;
    uint32_t highest = 0;
    for (const auto &e : first.entries)
        if (e.value < 0x80000000u)
            highest = std::max(highest, e.value);
    struct {
        numbering numbers;
        int readings; // measure commands after the clear
    } cases[] = {{numbering::fresh, 45}, {numbering::continued, 45}};
    for (const auto &c : cases) {
        instrument_config cfg;
        cfg.numbers = c.numbers;
        instrument inst(cfg, first, 0);
        clear(inst);
        EXPECT_TRUE(inst.log().entries.empty());
        EXPECT_EQ(reported_count(inst), 0u);
        for (int k = 0; k < c.readings; ++k) {
            EXPECT_EQ(mxx::get_u32(ask(inst, code::measure).payload.data()), uint32_t(k + 1))
                << "the measure answer counts as before";
            expect_consistent(inst);
        }
        const auto &now = inst.log().entries;
        ASSERT_GE(now.size(), size_t(c.readings));
        if (c.numbers == numbering::fresh) {
            // The first log's table again, holes included, and past its end above its values.
            for (size_t i = 0; i < first.entries.size(); ++i) {
                EXPECT_EQ(now[i], first.entries[i]) << i;
                if (first.entries[i].value != 0) {
                    EXPECT_NE(inst.log().files.at(record_name(int(i))),
                              first.files.at(record_name(int(i))))
                        << "a new reading has new bytes, entry " << i;
                }
            }
            for (size_t i = first.entries.size(); i < now.size(); ++i)
                EXPECT_GT(now[i].value, highest) << i;
        } else {
            uint32_t previous = highest;
            for (size_t i = 0; i < now.size(); ++i) {
                EXPECT_GT(now[i].value, previous) << i;
                previous = now[i].value;
            }
        }
        // A second clear numbers the same way again: fresh repeats, continued goes on.
        const uint32_t last = now.back().value;
        clear(inst);
        ask(inst, code::measure);
        ASSERT_FALSE(inst.log().entries.empty());
        uint32_t again = inst.log().entries.back().value;
        if (c.numbers == numbering::fresh)
            EXPECT_EQ(
                inst.log().entries,
                std::vector<log_entry>(first.entries.begin(),
                                       first.entries.begin() + long(inst.log().entries.size())));
        else
            EXPECT_GT(again, last);
    }
}

TEST(SimFieldWeek, TimedReadingsComeAtTheNextFreeIndexAndFollowTheSetClock) {
    struct {
        const char *name;
        int64_t every_ms;
        int64_t until_ms;
        size_t readings;
    } cases[] = {
        {"quarter second for a second", 250, 1000, 4},
        {"before the first is due", 250, 249, 0},
        {"a lagging caller catches up", 100, 1050, 10},
    };
    for (const auto &c : cases) {
        instrument_config cfg;
        cfg.measure_every_ms = c.every_ms;
        cfg.frozen_clock = true;
        instrument inst(cfg, generate_log(3, 12).log, 0);
        EXPECT_EQ(inst.next_reading_ms(), c.every_ms) << c.name;
        inst.advance(c.until_ms);
        EXPECT_EQ(inst.log().entries.size(), 12 + c.readings) << c.name;
        EXPECT_EQ(inst.next_reading_ms(), c.every_ms * int64_t(c.readings + 1)) << c.name;
        expect_consistent(inst);
    }
    // The clock set by the generic command stamps the readings that follow, by timer and command.
    instrument_config cfg;
    cfg.measure_every_ms = 1000;
    instrument inst(cfg, generate_log(3, 12).log, 0);
    const civil_time set{2031, 2, 3, 4, 5, 6};
    ask(inst, code::set_time, time_rec(set), 500);
    ask(inst, code::measure, {}, 500);
    inst.advance(1000);
    ASSERT_EQ(inst.log().entries.size(), 14u);
    EXPECT_EQ(stamp(inst.log().files.at(record_name(12))), set);
    EXPECT_EQ(stamp(inst.log().files.at(record_name(13))), (civil_time{2031, 2, 3, 4, 5, 6}))
        << "half a second later the clock shows the same second";
    inst.advance(3600); // readings due at 2000 and 3000 ms
    ASSERT_EQ(inst.log().entries.size(), 16u);
    EXPECT_EQ(stamp(inst.log().files.at(record_name(15))), (civil_time{2031, 2, 3, 4, 5, 8}));
    EXPECT_EQ(inst.log().files.at("meas/last.dat"), inst.log().files.at(record_name(15)));
}

TEST(SimFieldWeek, ReadingsVaryWhatIsFreeAndComeFromSeedAndCounter) {
    auto take = [](uint64_t seed) {
        instrument_config cfg;
        cfg.seed = seed;
        cfg.frozen_clock = true;
        instrument inst(cfg, sim_log{}, 0);
        for (int k = 0; k < 60; ++k)
            ask(inst, code::measure);
        return inst.log();
    };
    sim_log a = take(5), b = take(5), c = take(6);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.files, b.files);
    EXPECT_NE(a.files, c.files);
    std::set<uint32_t> types;
    std::set<int32_t> counts;
    int lead_is_value = 0, lead_negative = 0, lead_zero = 0;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const auto &r = a.files.at(record_name(int(i)));
        int32_t lead = int32_t(mxx::get_u32(r.data() + 4));
        lead_is_value += lead == int32_t(a.entries[i].value);
        lead_negative += lead < 0;
        lead_zero += lead == 0;
        uint32_t type = mxx::get_u32(r.data() + 19) & 3;
        types.insert(type);
        if (type == 2)
            counts.insert(int32_t(mxx::get_u32(r.data() + 91)));
    }
    EXPECT_LT(lead_is_value, 3);
    EXPECT_GT(lead_negative, 0);
    EXPECT_GT(lead_zero, 0);
    EXPECT_EQ(types, (std::set<uint32_t>{0, 1, 2, 3}));
    for (int32_t n : {0, 1, 7, 479, 480})
        EXPECT_TRUE(counts.count(n)) << "series of " << n;
}

TEST(SimFieldWeek, ArchiveHoldsEveryRecordOfEveryLogByBytes) {
    const std::string dir = temp_dir();
    std::vector<std::string> errors;
    log_archive archive(dir, [&](const std::string &e) { errors.push_back(e); });
    ASSERT_EQ(archive.prepare(), "");
    const sim_log start = generate_log(11, 30).log;
    instrument_config cfg;
    cfg.numbers = numbering::fresh;
    instrument inst(cfg, start, 0);
    ASSERT_TRUE(inst.set_observer(&archive));
    // Each log as the instrument held it just before it was cleared.
    std::vector<sim_log> logs = {inst.log()};
    for (int readings : {5, 0, 3}) {
        ask(inst, code::measure);
        logs.back() = inst.log();
        clear(inst);
        logs.push_back(inst.log());
        for (int k = 0; k < readings; ++k)
            ask(inst, code::measure);
        logs.back() = inst.log();
    }
    EXPECT_EQ(inst.log_number(), 4);
    EXPECT_TRUE(errors.empty());
    for (size_t l = 0; l < logs.size(); ++l) {
        const fs::path d = fs::path(dir) / ("log-" + std::to_string(l + 1));
        ASSERT_TRUE(fs::is_directory(d)) << d;
        EXPECT_EQ(slurp(d / "entries.txt"), archive_entries_text(logs[l].entries)) << d;
        size_t files = 0;
        for (const auto &f : fs::directory_iterator(d))
            files += f.path().filename() != "entries.txt";
        size_t records = 0;
        for (size_t i = 0; i < logs[l].entries.size(); ++i) {
            auto it = logs[l].files.find(record_name(int(i)));
            if (it == logs[l].files.end())
                continue;
            ++records;
            char name[32];
            std::snprintf(name, sizeof name, "meas%.4d.dat", int(i));
            EXPECT_EQ(slurp(d / name), std::string(it->second.begin(), it->second.end()))
                << d / name;
        }
        EXPECT_EQ(files, records) << "nothing else and no temporaries in " << d;
    }
    // The text: "INDEX VALUE FLAGS", the value unsigned, entries without a record left out.
    EXPECT_EQ(archive_entries_text({{7, 1}, {0, 5}, {0xFFFFFFFFu, 130}}),
              "0 7 1\n2 4294967295 130\n");
    // A second archive in the same folder is refused rather than mixed with the first.
    log_archive again(dir, nullptr);
    EXPECT_NE(again.prepare(), "");
    fs::remove_all(dir);
}

TEST(SimFieldWeek, AReadingThatCannotBeArchivedIsNotTaken) {
    const std::string dir = temp_dir();
    std::vector<std::string> errors;
    log_archive archive(dir, [&](const std::string &e) { errors.push_back(e); });
    ASSERT_EQ(archive.prepare(), "");
    instrument inst(instrument_config{}, generate_log(2, 4).log, 0);
    ASSERT_TRUE(inst.set_observer(&archive));
    // log-1/meas0004.dat cannot be written: a directory of that name stands in its way.
    fs::create_directories(fs::path(dir) / "log-1" / "meas0004.dat" / "x");
    ask(inst, code::measure);
    EXPECT_EQ(inst.log().entries.size(), 4u) << "the table shows no reading it could not archive";
    EXPECT_EQ(errors.size(), 1u);
    fs::remove_all(dir);
}

TEST(SimFieldWeek, ReadLimitCapsEveryFileRead) {
    for (size_t limit : {size_t(1), size_t(100), size_t(450), max_read_data}) {
        instrument_config cfg;
        cfg.read_limit = limit;
        instrument inst(cfg, generate_log(1, 3).log, 0);
        std::vector<uint8_t> got;
        for (int32_t offset = 0; offset < 4063;) {
            std::vector<uint8_t> p(40, 0);
            const std::string name = record_name(0);
            std::copy(name.begin(), name.end(), p.begin());
            mxx::put_u32(p.data() + 32, uint32_t(offset));
            mxx::put_u32(p.data() + 36, 3996);
            reply r = ask(inst, code::read_file, p);
            uint32_t n = mxx::get_u32(r.payload.data());
            ASSERT_EQ(n, std::min<size_t>(limit, 4063 - size_t(offset))) << limit;
            got.insert(got.end(), r.payload.begin() + 4, r.payload.end());
            offset += int32_t(n);
        }
        EXPECT_EQ(got, inst.log().files.at(record_name(0))) << limit;
    }
}
