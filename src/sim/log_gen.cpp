// SPDX-License-Identifier: MIT
#include "log_gen.h"

#include <algorithm>

#include "rng.h"

namespace vexsim {

namespace {

// Builds a log from a single random stream. A table of wanted variants is shuffled, then cut or
// filled up to the requested length; later passes choose values and flags, fill in duplicates and
// encode a record file for each entry whose value is not 0. The order of draws is part of the
// result: adding, removing or moving one changes what later draws give for the same seed. The
// fields that were encoded are returned beside the log, so a reader's output can be compared with
// them.
enum class kind {
    single_plain,
    single_curve_s,
    single_curve_c,
    single_cgs,
    single_ohm_m,
    single_curve_s_cgs,
    single_curve_c_ohm_m,
    single_odd_mode_bits,
    single_negative,
    series_0,
    series_1,
    series_5,
    series_6,
    series_7,
    series_480,
    series_units,
    type_0,
    type_3,
    empty,
};

// How the entry value is chosen; the special ones test the download order.
enum class value_kind { normal, zero, all_ones, bit31, minus_two, duplicate };

// Pairs what the record holds with how the entry's value is chosen; the two vary independently.
struct slot {
    kind k;
    value_kind v;
};

// 24 slots: each record variant at least once, then the special values on ordinary records. The
// shuffle in generate_log() decides where they end up.
const slot coverage[] = {
    {kind::single_plain, value_kind::normal},
    {kind::single_curve_s, value_kind::normal},
    {kind::single_curve_c, value_kind::normal},
    {kind::single_cgs, value_kind::normal},
    {kind::single_ohm_m, value_kind::normal},
    {kind::single_curve_s_cgs, value_kind::normal},
    {kind::single_curve_c_ohm_m, value_kind::normal},
    {kind::single_odd_mode_bits, value_kind::normal},
    {kind::single_negative, value_kind::normal},
    {kind::series_0, value_kind::normal},
    {kind::series_1, value_kind::normal},
    {kind::series_5, value_kind::normal},
    {kind::series_6, value_kind::normal},
    {kind::series_7, value_kind::normal},
    {kind::series_480, value_kind::normal},
    {kind::series_units, value_kind::normal},
    {kind::type_0, value_kind::normal},
    {kind::type_3, value_kind::normal},
    {kind::empty, value_kind::zero},
    {kind::empty, value_kind::zero},
    {kind::single_plain, value_kind::all_ones},
    {kind::single_plain, value_kind::bit31},
    {kind::series_5, value_kind::minus_two},
    {kind::single_plain, value_kind::duplicate},
};

float decimals(rng &r, int lo, int hi, int scale) { return float(r.range(lo, hi)) / float(scale); }

// The common fields are drawn first, whatever the kind; the switch then sets the mode and
// overrides what the variant needs. An override therefore has to come after the common draws.
record_fields make_record(kind k, uint32_t value, int index, rng &r) {
    record_fields f;
    // The same 32 bits read as signed: entry value 0xFFFFFFFE becomes -2.
    f.lead_value = int32_t(value);
    f.extra_value = r.range(-1000, 100000);
    // Entries lie 97 s apart with up to 59 s added, so times rise with the index by at least 38 s.
    // Entry 2 falls between 09:03:14 and 09:04:13.
    civil_time t =
        from_seconds(to_seconds({2017, 10, 27, 9, 0, 0}) + int64_t(index) * 97 + r.range(0, 59));
    f.year = uint16_t(t.year);
    f.month = uint8_t(t.month);
    f.day = uint8_t(t.day);
    f.hour = uint8_t(t.hour);
    f.minute = uint8_t(t.minute);
    f.second = uint8_t(t.second);
    f.pin = uint8_t(r.range(0, 3));
    f.error = uint8_t(r.chance(0.2) ? r.range(1, 9) : 0);
    f.dia = uint8_t(r.chance(0.15) ? r.range(100, 255) : r.range(0, 99));
    f.lead_byte = uint8_t(r.below(256));
    f.susc = decimals(r, -2000, 60000, 1000);
    f.cond = decimals(r, -1000, 99999, 10);
    f.bracket_value = r.range(-5, 99);
    f.point_count = r.range(0, 12);
    for (auto &b : f.point_mask)
        b = uint8_t(r.below(256));
    // Points are filled up to max_points even when point_count is lower, so a reader that goes
    // past the count meets plausible numbers, not zeros.
    for (int i = 0; i < rec::max_points; ++i) {
        f.point_a[size_t(i)] = decimals(r, -9999, 99999, 1000);
        f.point_b[size_t(i)] = decimals(r, -999, 9999, 10);
    }
    // Drawn for each kind, used or not, and never 0, so a curve variant differs from a plain one.
    uint32_t curve_s = uint32_t(r.range(1, 255)), curve_c = uint32_t(r.range(1, 255));
    auto series = [&](int n) {
        f.mode = rec::make_mode(2, 0, 0);
        f.point_count = n;
    };
    switch (k) {
    case kind::single_plain:
        f.mode = rec::make_mode(1, 0, 0);
        break;
    case kind::single_curve_s:
        f.mode = rec::make_mode(1, curve_s, 0);
        break;
    case kind::single_curve_c:
        f.mode = rec::make_mode(1, 0, curve_c);
        break;
    case kind::single_cgs:
        f.mode = rec::make_mode(1, 0, 0) | rec::susc_cgs;
        break;
    case kind::single_ohm_m:
        f.mode = rec::make_mode(1, 0, 0) | rec::cond_ohm_m;
        break;
    case kind::single_curve_s_cgs:
        f.mode = rec::make_mode(1, curve_s, 0) | rec::susc_cgs | rec::cond_ohm_m;
        break;
    case kind::single_curve_c_ohm_m:
        f.mode = rec::make_mode(1, 0, curve_c) | rec::cond_ohm_m | rec::susc_cgs;
        break;
    case kind::single_odd_mode_bits:
        // Bits that nobody interprets: 2-7, 24-25, 28-31.
        f.mode = rec::make_mode(1, 0, 0) | 0xF30000FCu;
        break;
    case kind::single_negative:
        f.mode = rec::make_mode(1, 0, 0);
        // The draws start at 1, so the negated values cannot come out as zero.
        f.susc = -decimals(r, 1, 9999, 1000);
        f.cond = -decimals(r, 1, 9999, 10);
        f.extra_value = -r.range(1, 100000);
        f.bracket_value = -r.range(1, 5);
        break;
    case kind::series_0:
        series(0);
        break;
    case kind::series_1:
        series(1);
        break;
    case kind::series_5:
        series(5);
        break;
    case kind::series_6:
        series(6);
        break;
    case kind::series_7:
        series(7);
        break;
    case kind::series_480:
        series(480);
        break;
    case kind::series_units:
        series(r.range(2, 12));
        // Type 0 here leaves the type that series() has just set, and the OR adds curves and units
        // to it.
        f.mode |= rec::make_mode(0, curve_s, curve_c) | rec::susc_cgs | rec::cond_ohm_m;
        break;
    case kind::type_0:
        f.mode = rec::make_mode(0, curve_s, 0);
        break;
    case kind::type_3:
        f.mode = rec::make_mode(3, 0, curve_c);
        break;
    // Empty slots have value 0, and generate_log() makes no record for those.
    case kind::empty:
        break;
    }
    return f;
}

// An even pick from nine places; single_plain holds two and so comes up twice as often as the
// others.
kind extra_kind(rng &r) {
    static const kind pool[] = {kind::single_plain, kind::single_plain,   kind::single_curve_s,
                                kind::single_cgs,   kind::single_ohm_m,   kind::series_units,
                                kind::series_5,     kind::single_curve_c, kind::series_7};
    return pool[r.below(sizeof pool / sizeof pool[0])];
}

} // namespace

int coverage_entries() { return int(sizeof coverage / sizeof coverage[0]); }

generated_log generate_log(uint64_t seed, int entries) {
    // A negative count means the default, 0 gives an empty log, and larger requests are capped at
    // max_entries.
    int n = entries < 0 ? default_entries : std::min(entries, max_entries);
    rng r(seed);
    std::vector<slot> slots(std::begin(coverage), std::end(coverage));
    // Shuffled before the cut, so a short log gets a random sample of the variants. The swaps draw
    // from r; std::shuffle may order the same input differently from one standard library to
    // another.
    for (size_t i = slots.size(); i > 1; --i)
        std::swap(slots[i - 1], slots[r.below(uint32_t(i))]);
    if (int(slots.size()) > n)
        slots.resize(size_t(n));
    while (int(slots.size()) < n)
        slots.push_back({extra_kind(r), value_kind::normal});

    generated_log g;
    g.log.entries.resize(size_t(n));
    g.records.resize(size_t(n));
    std::vector<uint32_t> normal_values;
    for (int i = 0; i < n; ++i) {
        const slot &s = slots[size_t(i)];
        uint32_t &value = g.log.entries[size_t(i)].value;
        switch (s.v) {
        case value_kind::normal:
            // Starts at 1 because 0 marks an entry without a record.
            value = uint32_t(r.range(1, 99999));
            normal_values.push_back(value);
            break;
        case value_kind::zero:
            value = 0;
            break;
        case value_kind::all_ones:
            value = 0xFFFFFFFFu;
            break;
        case value_kind::bit31:
            value = 0x80000000u;
            break;
        case value_kind::minus_two:
            value = 0xFFFFFFFEu;
            break;
        case value_kind::duplicate:
            break;
        }
        // Bit 0 is the note; the other bits must be ignored by whoever reads the table.
        uint8_t &flags = g.log.entries[size_t(i)].flags;
        flags = uint8_t(r.chance(0.35) ? 1 : 0);
        if (r.chance(0.15))
            flags |= uint8_t(r.below(128) << 1);
    }
    // A pass of its own, since the value to repeat may belong to a later entry. When the cut has
    // left no normal value, a fixed one stands in.
    for (int i = 0; i < n; ++i)
        if (slots[size_t(i)].v == value_kind::duplicate)
            g.log.entries[size_t(i)].value =
                normal_values.empty() ? 4242
                                      : normal_values[r.below(uint32_t(normal_values.size()))];
    int last_record = -1;
    for (int i = 0; i < n; ++i) {
        uint32_t value = g.log.entries[size_t(i)].value;
        if (value == 0)
            continue;
        const slot &s = slots[size_t(i)];
        std::vector<uint8_t> bytes(rec::size);
        // Noise goes in first, so bytes that encode_record() leaves alone are not zero. Each draw
        // is split low byte first, which gives the same bytes on any host.
        for (size_t k = 0; k < bytes.size(); k += 8) {
            uint64_t w = r.next();
            for (size_t j = k; j < bytes.size() && j < k + 8; ++j, w >>= 8)
                bytes[j] = uint8_t(w);
        }
        record_fields f = make_record(s.k, value, i, r);
        encode_record(f, bytes.data());
        g.log.files[record_name(i)] = std::move(bytes);
        g.records[size_t(i)] = f;
        last_record = i;
    }
    // The name for index -1 gets a copy of the last record written; trailing entries with value 0
    // are passed over.
    if (last_record >= 0)
        g.log.files[record_name(-1)] = g.log.files[record_name(last_record)];
    return g;
}

} // namespace vexsim
