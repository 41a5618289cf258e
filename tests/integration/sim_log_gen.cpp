// SPDX-License-Identifier: MIT
// The log generator: determinism, coverage of every variant, and the record layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "log_gen.h"
#include "mxx_frame.h"

using namespace vexsim;

namespace {

// The record layout read straight from the bytes, independent of the generator's own offsets.
float f32(const uint8_t *p) {
    // Going through an integer and memcpy() avoids reading a float at an unaligned address, such
    // as offset 43. The bytes 00 00 A0 3F give 0x3FA00000, which is 1.25.
    uint32_t u = mxx::get_u32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

struct decoded {
    // Borrowed, not owned: the record must outlive this view and be full length, because the
    // accessors check no range.
    const uint8_t *p;
    int32_t lead_value() const { return int32_t(mxx::get_u32(p + 4)); }
    int32_t extra_value() const { return int32_t(mxx::get_u32(p + 8)); }
    uint16_t year() const { return mxx::get_u16(p + 12); }
    uint8_t month() const { return p[14]; }
    uint8_t day() const { return p[15]; }
    uint8_t hour() const { return p[16]; }
    uint8_t minute() const { return p[17]; }
    uint8_t second() const { return p[18]; }
    // The two lowest bits are the record type. Bits 8 to 15 and 16 to 23, with bits 26 and 27,
    // choose the units, as susc_unit() and cond_unit() show.
    uint32_t mode() const { return mxx::get_u32(p + 19); }
    uint8_t pin() const { return p[23]; }
    uint8_t error() const { return p[24]; }
    uint8_t dia() const { return p[25]; }
    uint8_t lead_byte() const { return p[42]; }
    float susc() const { return f32(p + 43); }
    float cond() const { return f32(p + 47); }
    int32_t bracket_value() const { return int32_t(mxx::get_u32(p + 87)); }
    int32_t point_count() const { return int32_t(mxx::get_u32(p + 91)); }
    // 60 bytes with one bit per point, lowest bit first: point 9 is bit 1 of byte 1.
    const uint8_t *mask() const { return p + 95; }
    // i runs from 0 to 479. The 480 floats fill offsets 155 to 2074, so b() follows without a gap
    // and ends before 3995.
    float a(int i) const { return f32(p + 155 + 4 * i); }
    float b(int i) const { return f32(p + 2075 + 4 * i); }
};

// The result points into r, so the vector must stay alive and must not be resized while the view
// is used.
decoded decode(const std::vector<uint8_t> &r) { return {r.data()}; }

std::string susc_unit(uint32_t mode) {
    // The shift binds tighter than the mask, so this tests bits 8 to 15. A nonzero value there
    // wins over bit 26: mode 0x04000001 gives CGS, but 0x04000101 gives %.
    if ((mode >> 8 & 0xFF) != 0)
        return "%";
    return mode & (1u << 26) ? "CGS" : "SI";
}
std::string cond_unit(uint32_t mode) {
    // The same precedence one byte higher: 0x08000001 gives Ohm.m, 0x08010001 gives %.
    if ((mode >> 16 & 0xFF) != 0)
        return "%";
    return mode & (1u << 27) ? "Ohm.m" : "S/m";
}

} // namespace

TEST(SimLogGen, SameSeedSameBytesOtherSeedOtherLog) {
    // Two separate runs with one seed show that no state carries over from one call to the next.
    auto a = generate_log(17).log, b = generate_log(17).log, c = generate_log(18).log;
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.files, b.files);
    EXPECT_NE(a.entries, c.entries);
    EXPECT_NE(a.files, c.files);
    // Without a second argument the default count applies. The next checks cover an empty log and
    // a size that is no multiple of 32.
    EXPECT_EQ(a.entries.size(), size_t(default_entries));
    EXPECT_EQ(generate_log(3, 0).log.entries.size(), 0u);
    EXPECT_EQ(generate_log(3, 33).log.entries.size(), 33u);
}

TEST(SimLogGen, CoversEveryVariant) {
    // The collections below start empty for each seed, so every seed must show all variants by
    // itself.
    for (uint64_t seed : {1u, 2u, 99u}) {
        auto g = generate_log(seed);
        const auto &log = g.log;
        std::set<std::string> seen;
        std::set<int> series_lengths;
        bool mask_in_series = false, note = false, other_flag_bits = false;
        int last_with_record = -1;
        for (size_t i = 0; i < log.entries.size(); ++i) {
            const auto &e = log.entries[i];
            auto file = log.files.find(record_name(int(i)));
            if (e.flags & 1)
                note = true;
            // Bits of the flags above the lowest, which is the note. A host has to cope with them
            // being set.
            if (e.flags & ~1)
                other_flag_bits = true;
            if (e.value == 0) {
                seen.insert("value 0");
                // The file map must agree with the table in both directions: no file for value 0
                // here, and a file for any other value below.
                EXPECT_EQ(file, log.files.end()) << "an entry without a record has no file";
                continue;
            }
            // All ones also has bit 31 set, so it is tested first and does not count as an
            // ordinary negative value.
            if (e.value == 0xFFFFFFFFu)
                seen.insert("value all ones");
            else if (e.value & 0x80000000u)
                seen.insert("negative value");
            ASSERT_NE(file, log.files.end()) << i;
            ASSERT_EQ(file->second.size(), 4063u);
            last_with_record = int(i);
            decoded d = decode(file->second);
            uint32_t type = d.mode() & 3;
            seen.insert("type " + std::to_string(type));
            if (type == 1)
                seen.insert("units " + susc_unit(d.mode()) + " " + cond_unit(d.mode()));
            // Both the percent byte and the unit bit are set. Only such a record can show which of
            // the two a reader prefers.
            if (type == 1 && (d.mode() >> 8 & 0xFF) && (d.mode() & (1u << 26)))
                seen.insert("CurveS beats CGS");
            if (type == 1 && (d.mode() >> 16 & 0xFF) && (d.mode() & (1u << 27)))
                seen.insert("CurveC beats Ohm.m");
            // Bits 2 to 7 of the mode, which play no part in the type or in the unit helpers
            // above.
            if (type == 1 && (d.mode() & 0xFC))
                seen.insert("ignored mode bits");
            if (type == 1 && d.susc() < 0 && d.cond() < 0)
                seen.insert("negative readings");
            if (type == 2) {
                // The count bounds the loop over the mask, whose 60 bytes hold exactly 480 bits.
                // ASSERT stops the test before a bad count could lead outside it.
                ASSERT_GE(d.point_count(), 0);
                ASSERT_LE(d.point_count(), 480);
                series_lengths.insert(d.point_count());
                for (int p = 0; p < d.point_count(); ++p)
                    if (d.mask()[p / 8] >> (p % 8) & 1)
                        mask_in_series = true;
            }
        }
        for (const char *want :
             {"value 0", "value all ones", "negative value", "type 0", "type 1", "type 2", "type 3",
              "units SI S/m", "units % S/m", "units SI %", "units CGS S/m", "units SI Ohm.m",
              "units % Ohm.m", "units CGS %", "CurveS beats CGS", "CurveC beats Ohm.m",
              "ignored mode bits", "negative readings"})
            EXPECT_TRUE(seen.count(want)) << "seed " << seed << " lacks " << want;
        // Includes the edges: an empty series, a single point and the 480 points that fill the
        // record.
        for (int n : {0, 1, 5, 6, 480})
            EXPECT_TRUE(series_lengths.count(n)) << "series of " << n;
        EXPECT_TRUE(mask_in_series);
        EXPECT_TRUE(note);
        EXPECT_TRUE(other_flag_bits);
        // Without any record the index would still be -1, and no name could be made from it.
        ASSERT_GE(last_with_record, 0);
        // last.dat repeats the record with the highest index that has one, which need not belong
        // to the last entry.
        EXPECT_EQ(log.files.at("meas/last.dat"), log.files.at(record_name(last_with_record)));
    }
}

// What a host may not rely on, seen across one log.
struct free_fields {
    // Entries with a nonzero value. The checks on proportions compare their counters with this.
    int records = 0;
    int lead_is_value = 0, lead_is_other_value = 0, lead_negative = 0, lead_zero = 0;
    std::set<int> lead_bytes, extra_values;
    int lead_byte_is_index = 0, extra_is_value_or_index = 0;
    int falling = 0, equal_neighbours = 0, max_repeats = 0, bit31 = 0, all_ones = 0;
    int longest_hole = 0;
    bool empty_slice = false; // an aligned slice of 32 entries without a record
    std::set<uint32_t> types;
    std::set<int> series_lengths;
};

free_fields survey(const sim_log &log) {
    free_fields f;
    std::map<uint32_t, int> times;
    int hole = 0;
    // The last nonzero value. Holes do not reset it, so 5, 0, 5 counts as equal neighbours.
    uint32_t previous = 0;
    for (size_t i = 0; i < log.entries.size(); ++i) {
        uint32_t v = log.entries[i].value;
        // Length of the current run of empty entries; an entry with a value sets it back to 0.
        hole = v == 0 ? hole + 1 : 0;
        f.longest_hole = std::max(f.longest_hole, hole);
        // Tested at the last index of a slice. A hole from 20 to 63 is 44 long at 63 and covers
        // slice 32 to 63; one from 10 to 50 is longer than 32 too, but covers no whole slice.
        if (hole >= 32 && (i + 1) % 32 == 0)
            f.empty_slice = true;
        if (v == 0)
            continue;
        f.max_repeats = std::max(f.max_repeats, ++times[v]);
        // All ones is left out here because it has its own counter. Adding a comparison adds 1
        // when it holds.
        f.bit31 += (v & 0x80000000u) && v != 0xFFFFFFFFu;
        f.all_ones += v == 0xFFFFFFFFu;
        // The values are compared as unsigned, so one with bit 31 set ranks above all those
        // without it. The test for 0 leaves out the first record, which has nothing before it.
        f.falling += previous != 0 && v < previous;
        f.equal_neighbours += v == previous;
        previous = v;
        decoded d = decode(log.files.at(record_name(int(i))));
        ++f.records;
        f.lead_is_value += d.lead_value() == int32_t(v);
        f.lead_negative += d.lead_value() < 0;
        f.lead_zero += d.lead_value() == 0;
        // Looks for a different entry whose value equals this record's lead_value. Entries that
        // share the record's own value do not count, and the break counts a record once however
        // many entries match.
        for (size_t j = 0; j < log.entries.size(); ++j)
            if (j != i && log.entries[j].value != 0 && log.entries[j].value != v &&
                int32_t(log.entries[j].value) == d.lead_value()) {
                ++f.lead_is_other_value;
                break;
            }
        f.lead_bytes.insert(d.lead_byte());
        // One byte can hold only the index modulo 256, so entry 260 would match 4.
        f.lead_byte_is_index += d.lead_byte() == (i & 0xFF);
        f.extra_values.insert(d.extra_value());
        f.extra_is_value_or_index += d.extra_value() == int32_t(v) || d.extra_value() == int(i);
        f.types.insert(d.mode() & 3);
        // The point count has a meaning for type 2 alone, so other types must not add to the
        // lengths.
        if ((d.mode() & 3) == 2)
            f.series_lengths.insert(d.point_count());
    }
    return f;
}

TEST(SimLogGen, VariesWhatTheHostMayNotRelyOn) {
    struct {
        const char *what;
        int entries; // the smallest log that must show it
        // A nonzero count converts to true, so some cases return a counter or a count() result
        // directly.
        std::function<bool(const free_fields &)> holds;
    } cases[] = {
        {"lead_value is not the entry value", 24,
         [](auto &f) { return f.lead_is_value * 10 < f.records; }},
        {"lead_value is another entry's value", 24, [](auto &f) { return f.lead_is_other_value; }},
        {"lead_value negative", 24, [](auto &f) { return f.lead_negative > 0; }},
        {"lead_value 0", 24, [](auto &f) { return f.lead_zero > 0; }},
        {"lead_byte takes many values, rarely the index", 24,
         [](auto &f) { return f.lead_bytes.size() > 10 && f.lead_byte_is_index * 5 < f.records; }},
        {"extra_value takes many values, not the value or index", 24,
         [](auto &f) {
             // Multiplying instead of dividing keeps the ratio in whole numbers: with 20 records
             // at most 1 may match, as 2 * 10 is not below 20.
             return f.extra_values.size() > 10 && f.extra_is_value_or_index * 10 < f.records;
         }},
        {"values fall along the index", 24, [](auto &f) { return f.falling >= 3; }},
        {"equal values side by side", 40, [](auto &f) { return f.equal_neighbours > 0; }},
        {"a value taken three times", 40, [](auto &f) { return f.max_repeats >= 3; }},
        {"bit 31 set and 0xFFFFFFFF", 24, [](auto &f) { return f.bit31 > 0 && f.all_ones > 0; }},
        {"holes several in a row", 40, [](auto &f) { return f.longest_hole >= 3; }},
        {"holes longer than a slice, a whole slice empty", 140,
         [](auto &f) { return f.longest_hole > 32 && f.empty_slice; }},
        {"types 0 and 3", 24, [](auto &f) { return f.types.count(0) && f.types.count(3); }},
        {"series of 0, 1, 7 and 480 points", 24,
         [](auto &f) {
             return f.series_lengths.count(0) && f.series_lengths.count(1) &&
                    f.series_lengths.count(7) && f.series_lengths.count(480);
         }},
        {"a series of 479 points", 40, [](auto &f) { return f.series_lengths.count(479) > 0; }},
    };
    for (uint64_t seed : {1u, 2u, 21u, 99u, 1234u})
        for (int entries : {24, 40, 140, 300}) {
            free_fields f = survey(generate_log(seed, entries).log);
            // A small log is not asked for what it has no room for: 24 entries skip the cases that
            // need 40 or 140, while 300 entries must meet them all.
            for (const auto &c : cases)
                if (entries >= c.entries) {
                    EXPECT_TRUE(c.holds(f)) << c.what << ": seed " << seed << ", " << entries;
                }
        }
}

TEST(SimLogGen, DownloadOrderIsNotIndexOrderAndHasTies) {
    auto log = generate_log(1).log;
    std::vector<std::pair<uint32_t, size_t>> order;
    std::set<uint32_t> values;
    bool tie = false;
    for (size_t i = 0; i < log.entries.size(); ++i) {
        uint32_t v = log.entries[i].value;
        // 0 has no record and all ones is left out of the order, so neither can produce a tie.
        if (v == 0 || v == 0xFFFFFFFFu)
            continue;
        order.push_back({v, i});
        // insert() reports false for a value already present, which is a tie.
        tie |= !values.insert(v).second;
    }
    // The pairs were added in index order, and a stable sort keeps that order among equals. Values
    // 9, 4, 4 at indices 0, 1, 2 come out as indices 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [](auto &x, auto &y) { return x.first < y.first; });
    // If the indices still rose after sorting by value, a host that ignores the values would pass
    // unnoticed.
    EXPECT_FALSE(std::is_sorted(order.begin(), order.end(),
                                [](auto &x, auto &y) { return x.second < y.second; }));
    EXPECT_TRUE(tie) << "equal values test the lower-index-first rule";
}

TEST(SimLogGen, RecordFieldsSitAtTheirOffsets) {
    auto g = generate_log(5);
    int checked = 0;
    for (size_t i = 0; i < g.records.size(); ++i) {
        // g.records runs parallel to the entries and is empty where an entry has no record.
        if (!g.records[i])
            continue;
        const record_fields &f = *g.records[i];
        decoded d = decode(g.log.files.at(record_name(int(i))));
        EXPECT_EQ(d.lead_value(), f.lead_value);
        EXPECT_EQ(d.extra_value(), f.extra_value);
        EXPECT_EQ(d.year(), f.year);
        EXPECT_EQ(d.month(), f.month);
        EXPECT_EQ(d.day(), f.day);
        EXPECT_EQ(d.hour(), f.hour);
        EXPECT_EQ(d.minute(), f.minute);
        EXPECT_EQ(d.second(), f.second);
        EXPECT_EQ(d.mode(), f.mode);
        EXPECT_EQ(d.pin(), f.pin);
        EXPECT_EQ(d.error(), f.error);
        EXPECT_EQ(d.dia(), f.dia);
        EXPECT_EQ(d.lead_byte(), f.lead_byte);
        // Floats are compared exactly, since they are stored bit for bit and not rounded.
        EXPECT_EQ(d.susc(), f.susc);
        EXPECT_EQ(d.cond(), f.cond);
        EXPECT_EQ(d.bracket_value(), f.bracket_value);
        EXPECT_EQ(d.point_count(), f.point_count);
        EXPECT_EQ(0, std::memcmp(d.mask(), f.point_mask.data(), 60));
        // All 480 points are compared, also those beyond point_count. ASSERT stops at the first
        // difference instead of reporting hundreds.
        for (int p = 0; p < 480; ++p) {
            ASSERT_EQ(d.a(p), f.point_a[size_t(p)]) << "record " << i << " point " << p;
            ASSERT_EQ(d.b(p), f.point_b[size_t(p)]) << "record " << i << " point " << p;
        }
        EXPECT_TRUE(f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31 && f.hour < 24);
        ++checked;
    }
    // Guards against passing on a log in which almost no entry had a record to compare.
    EXPECT_GT(checked, 30);
}

TEST(SimRecordLayout, KnownRecordByteForByte) {
    // The single reading of the worked example, field by field.
    record_fields f;
    // The fields get distinct or easily recognised values where possible, so that swapped
    // neighbours show up in the bytes.
    f.lead_value = 17;
    f.lead_byte = 3;
    f.extra_value = 5;
    f.year = 2017;
    f.month = 10;
    f.day = 27;
    f.hour = 12;
    f.minute = 5;
    f.second = 9;
    f.mode = 1;
    f.dia = 4;
    f.susc = 1.25f;
    f.cond = 12.5f;
    f.bracket_value = 1;
    f.point_count = 3;
    f.point_mask[1] = 0x02; // point 9
    // The last point of one series and the first of the other, which meet at offset 2075.
    f.point_a[479] = -0.5f;
    f.point_b[0] = 250.0f;
    // The fill byte differs from zero, so a byte the encoder leaves alone can be told from one it
    // sets to 0.
    std::vector<uint8_t> r(4063, 0xEE);
    encode_record(f, r.data());
    // Numbers are stored lowest byte first: 2017 is 0x07E1 and appears as E1 07. The runs of 0xEE
    // at 0, 26, 51 and 3995 must survive encoding; the last, 68 bytes long, ends exactly at 4063.
    struct {
        size_t at;
        std::vector<uint8_t> bytes;
    } want[] = {
        {0, {0xEE, 0xEE, 0xEE, 0xEE}},
        {4, {17, 0, 0, 0}},
        {8, {5, 0, 0, 0}},
        {12, {0xE1, 0x07, 10, 27, 12, 5, 9}},
        {19, {1, 0, 0, 0, 0, 0, 4}},
        {26, std::vector<uint8_t>(16, 0xEE)},
        {42, {3}},
        {43, {0x00, 0x00, 0xA0, 0x3F}},
        {47, {0x00, 0x00, 0x48, 0x41}},
        {51, std::vector<uint8_t>(36, 0xEE)},
        {87, {1, 0, 0, 0, 3, 0, 0, 0}},
        {95, {0, 0x02}},
        {155 + 4 * 479, {0, 0, 0, 0xBF}},
        {2075, {0, 0, 0x7A, 0x43}},
        {3995, std::vector<uint8_t>(68, 0xEE)},
    };
    // Each expectation is checked by itself, so a failure names the offset where its run of bytes
    // starts.
    for (const auto &w : want)
        EXPECT_TRUE(std::equal(w.bytes.begin(), w.bytes.end(), r.begin() + long(w.at)))
            << "offset " << w.at;
}
