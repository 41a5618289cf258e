// SPDX-License-Identifier: MIT
#include "log_gen.h"

#include <algorithm>

#include "mxx_frame.h"
#include "rng.h"

namespace vexsim {

namespace {

// Makes the test data: a whole log from a seed, or one reading for a running instrument.
// generate_log shuffles the coverage slots, adds extra entries, draws values and records, then
// lays planned holes and repeats over the extras and fills in the lead values last. make_reading
// builds a single record through the same make_record and unrelated_lead. All numbers come from
// seeded generators, so the order and number of draws are part of the result: one more draw
// changes the bytes of what is drawn after it.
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
    series_479,
    series_480,
    series_units,
    type_0,
    type_3,
    empty,
};

// How the entry value is chosen; the special ones test the download order.
enum class value_kind { normal, zero, all_ones, bit31, minus_two, duplicate };

struct slot {
    kind k;
    value_kind v;
};

// One slot per case that a log should cover. The empty kind goes with value 0, so those entries
// get no record. series_479 is absent because generate_log makes it out of an extra entry; a slot
// added here would change the shuffle and with it every generated log.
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

// Draws a whole number and scales it, so the value has a fixed number of decimals: 1234 with scale
// 1000 gives 1.234.
float decimals(rng &r, int lo, int hi, int scale) { return float(r.range(lo, hi)) / float(scale); }

// Every field but lead_value, which unrelated_lead gives afterwards; stamped at_s (seconds since
// 1970) plus up to jitter_s.
record_fields make_record(kind k, int64_t at_s, int jitter_s, rng &r) {
    record_fields f;
    f.extra_value = r.range(-1000, 100000);
    civil_time t = from_seconds(at_s + (jitter_s > 0 ? r.range(0, jitter_s) : 0));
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
    for (int i = 0; i < rec::max_points; ++i) {
        f.point_a[size_t(i)] = decimals(r, -9999, 99999, 1000);
        f.point_b[size_t(i)] = decimals(r, -999, 9999, 10);
    }
    // Drawn for every kind, used or not, so that the kinds take the same count of numbers from r.
    uint32_t curve_s = uint32_t(r.range(1, 255)), curve_c = uint32_t(r.range(1, 255));
    // Replaces the random point_count. The points themselves are already filled up to max_points,
    // so any n up to that has data behind it.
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
        // These four redraws replace values drawn above and take extra numbers from r, which is
        // why draws_nothing_extra excludes this kind.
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
    case kind::series_479:
        series(479);
        break;
    case kind::series_480:
        series(480);
        break;
    case kind::series_units:
        series(r.range(2, 12));
        // ORed in, so the mode that series has just set stays. The length in the line above is
        // this kind's extra draw.
        f.mode |= rec::make_mode(0, curve_s, curve_c) | rec::susc_cgs | rec::cond_ohm_m;
        break;
    case kind::type_0:
        f.mode = rec::make_mode(0, curve_s, 0);
        break;
    case kind::type_3:
        f.mode = rec::make_mode(3, 0, curve_c);
        break;
    case kind::empty:
        break;
    }
    return f;
}

// Kinds whose make_record draws no extra numbers: one of them may become another such kind
// without moving the numbers drawn after it.
bool draws_nothing_extra(kind k) { return k != kind::series_units && k != kind::single_negative; }

// Each draw gives eight bytes, lowest first; the last may be used only in part. Callers encode the
// fields over this noise, so a byte that encoding leaves alone does not read as a tidy zero.
std::vector<uint8_t> random_bytes(rng &r) {
    std::vector<uint8_t> bytes(rec::size);
    for (size_t k = 0; k < bytes.size(); k += 8) {
        uint64_t w = r.next();
        for (size_t j = k; j < bytes.size() && j < k + 8; ++j, w >>= 8)
            bytes[j] = uint8_t(w);
    }
    return bytes;
}

// The lead value says nothing about its entry: any number, another entry's value, a negative
// number or 0, by how (0 to 3).
int32_t unrelated_lead(unsigned how, uint32_t own, const std::vector<log_entry> &table, rng &r) {
    // generate_log passes a counter that keeps rising, hence the modulo.
    switch (how % 4) {
    case 1: {
        std::vector<uint32_t> others;
        for (const auto &e : table)
            if (e.value != 0 && e.value != own)
                others.push_back(e.value);
        // With no other value in the table, as for the first reading after a clear, any positive
        // number serves instead.
        if (!others.empty())
            return int32_t(others[r.below(uint32_t(others.size()))]);
        return int32_t(r.range(1, 99999));
    }
    case 2:
        return -r.range(1, 99999);
    case 3:
        return 0;
    default:
        return int32_t(uint32_t(r.next()));
    }
}

// Entries past the covering ones are shaped with numbers of their own, so that the log's first
// entries (and the expected files built on them) keep their bytes: a run of holes, falling
// values, a value taken three times and, in a log long enough, more holes in a row than one
// entry-list slice holds.
struct shape {
    // A stretch of entries from at up to but not including at + len. A default run has length 0
    // and holds nothing, so a log too short for a feature simply goes without it.
    struct run {
        int at = 0, len = 0;
        bool holds(int i) const { return i >= at && i < at + len; }
    };
    run short_hole, falling, thrice, long_hole;
    uint32_t top = 0, step = 0, again = 0;
    bool hole_at(int i) const { return short_hole.holds(i) || long_hole.holds(i); }
};

// Places the runs one after another behind the coverage entries, so they never overlap. With first
// = 24, a draw of 1 and a hole of 4, the holes are 25 to 28, the falling values 29 to 31 and the
// repeated value 32 to 34. The three runs take at most 11 entries, so the 14 asked for leave some
// room.
shape plan_shape(int n, int first, rng &v) {
    shape p;
    int at = first + int(v.below(3));
    if (n - at >= 14) {
        p.short_hole = {at, 3 + int(v.below(3))};
        p.falling = {p.short_hole.at + p.short_hole.len, 3};
        p.thrice = {p.falling.at + 3, 3};
        // A top of at least 50000 less two steps of at most 999 stays above 48000, so a falling
        // value can't reach 0 and turn into a hole.
        p.top = uint32_t(v.range(50000, 99999));
        p.step = uint32_t(v.range(1, 999));
        p.again = uint32_t(v.range(1, 99999));
        at = p.thrice.at + 3;
    }
    // The long hole ends at most 89 entries on, so 100 suffice. Its 64 or more entries contain a
    // whole 32-entry slice wherever it starts: a hole from 45 to 108 covers 64 to 95.
    if (n - at >= 100)
        p.long_hole = {at + 10, 64 + int(v.below(16))};
    return p;
}

// Runs after the records are drawn, so removing some does not shift the numbers of the others.
// Value, file and record must go together, since a value of 0 means that no record exists; the
// flags of a hole stay as drawn.
void apply_shape(const shape &p, generated_log &g) {
    auto &entries = g.log.entries;
    for (int i = 0; i < int(entries.size()); ++i) {
        if (p.hole_at(i)) {
            entries[size_t(i)].value = 0;
            g.log.files.erase(record_name(i));
            g.records[size_t(i)].reset();
        } else if (p.falling.holds(i)) {
            // A top of 60000 and a step of 500 give 60000, 59500, 59000.
            entries[size_t(i)].value = p.top - uint32_t(i - p.falling.at) * p.step;
        } else if (p.thrice.holds(i)) {
            entries[size_t(i)].value = p.again;
        }
    }
}

kind extra_kind(rng &r) {
    static const kind pool[] = {kind::single_plain, kind::single_plain,   kind::single_curve_s,
                                kind::single_cgs,   kind::single_ohm_m,   kind::series_units,
                                kind::series_5,     kind::single_curve_c, kind::series_7};
    return pool[r.below(sizeof pool / sizeof pool[0])];
}

} // namespace

int coverage_entries() { return int(sizeof coverage / sizeof coverage[0]); }

// A negative count means the default, one above max_entries is cut to it, and 0 gives an empty
// log. The generator r draws kinds, table values, flags and records; v draws the shape, the place
// of the 479-point series and the lead values, so a change to those leaves the numbers of r alone.
generated_log generate_log(uint64_t seed, int entries) {
    int n = entries < 0 ? default_entries : std::min(entries, max_entries);
    rng r(seed);
    rng v(seed ^ 0x56415259ull); // the shaping of extra entries and the lead values
    std::vector<slot> slots(std::begin(coverage), std::end(coverage));
    // Shuffled before the cut, so a log shorter than the coverage table gets a seeded choice of
    // cases rather than the first ones.
    for (size_t i = slots.size(); i > 1; --i)
        std::swap(slots[i - 1], slots[r.below(uint32_t(i))]);
    if (int(slots.size()) > n)
        slots.resize(size_t(n));
    const int first_extra = int(slots.size());
    while (int(slots.size()) < n)
        slots.push_back({extra_kind(r), value_kind::normal});
    // Planned early because the search below must avoid holes: a series placed in one would be
    // erased by apply_shape.
    const shape plan = plan_shape(n, first_extra, v);
    // One extra series of 479 points: one short of full, the count most likely to be cut.
    if (n > first_extra) {
        int at = first_extra + int(v.below(uint32_t(n - first_extra)));
        for (int k = 0; k < n - first_extra; ++k) {
            // Starts at a seeded entry and wraps within the extras. With extras 24 to 29 and at =
            // 28 the order is 28, 29, 24, and so on. If none fits, the log has no such series.
            int i = first_extra + (at - first_extra + k) % (n - first_extra);
            slot &s = slots[size_t(i)];
            if (!plan.hole_at(i) && draws_nothing_extra(s.k)) {
                s.k = kind::series_479;
                break;
            }
        }
    }

    generated_log g;
    g.log.entries.resize(size_t(n));
    g.records.resize(size_t(n));
    std::vector<uint32_t> normal_values;
    for (int i = 0; i < n; ++i) {
        const slot &s = slots[size_t(i)];
        uint32_t &value = g.log.entries[size_t(i)].value;
        switch (s.v) {
        case value_kind::normal:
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
        // Left for the pass below, since the normal values are not all known yet.
        case value_kind::duplicate:
            break;
        }
        // Bit 0 is the note; the other bits must be ignored by whoever reads the table.
        uint8_t &flags = g.log.entries[size_t(i)].flags;
        flags = uint8_t(r.chance(0.35) ? 1 : 0);
        if (r.chance(0.15))
            flags |= uint8_t(r.below(128) << 1);
    }
    // The copied value may belong to an earlier or a later entry. A short log may have kept no
    // normal slot, and then a fixed nonzero value keeps this entry from becoming a hole.
    for (int i = 0; i < n; ++i)
        if (slots[size_t(i)].v == value_kind::duplicate)
            g.log.entries[size_t(i)].value =
                normal_values.empty() ? 4242
                                      : normal_values[r.below(uint32_t(normal_values.size()))];
    for (int i = 0; i < n; ++i) {
        if (g.log.entries[size_t(i)].value == 0)
            continue;
        std::vector<uint8_t> bytes = random_bytes(r);
        // Entries start 97 seconds apart and move by at most 59, so times rise with the index by
        // at least 38 seconds. Entry 3 falls at 09:04:51 or up to 59 seconds later.
        record_fields f = make_record(slots[size_t(i)].k,
                                      to_seconds({2017, 10, 27, 9, 0, 0}) + int64_t(i) * 97, 59, r);
        encode_record(f, bytes.data());
        g.log.files[record_name(i)] = std::move(bytes);
        g.records[size_t(i)] = f;
    }
    apply_shape(plan, g);
    // Each of the four kinds of lead value in turn, from a seeded start.
    unsigned how = v.below(4);
    int last_record = -1;
    for (int i = 0; i < n; ++i) {
        if (!g.records[size_t(i)])
            continue;
        // Needs the table as apply_shape left it, because the lead may be another entry's value.
        // Entries without a record do not advance the turn.
        int32_t lead = unrelated_lead(how++, g.log.entries[size_t(i)].value, g.log.entries, v);
        g.records[size_t(i)]->lead_value = lead;
        // The file was encoded before the lead was known, so it is patched in place; without this
        // the bytes and the kept record would disagree.
        mxx::put_u32(g.log.files[record_name(i)].data() + rec::lead_value, uint32_t(lead));
        last_record = i;
    }
    // Copied after the patch so that both files match. This is the last entry with a record, not
    // always the last entry, and a log without records gets no such file.
    if (last_record >= 0)
        g.log.files[record_name(-1)] = g.log.files[record_name(last_record)];
    return g;
}

// The generator depends on seed and number alone, so a reading does not depend on how many draws
// earlier ones took; the table only affects the lead value. A jitter of 0 stamps the record with
// exactly the given time.
std::vector<uint8_t> make_reading(uint64_t seed, uint64_t number, const civil_time &when,
                                  uint32_t value, const std::vector<log_entry> &table) {
    // The order matters: reading 0 takes the first kind, reading 17 the last, and from 18 on the
    // choice is random. The empty kind is left out, as a reading always has a record.
    static const kind pool[] = {
        kind::single_plain,
        kind::single_curve_s,
        kind::single_curve_c,
        kind::single_cgs,
        kind::single_ohm_m,
        kind::single_curve_s_cgs,
        kind::series_1,
        kind::single_curve_c_ohm_m,
        kind::single_odd_mode_bits,
        kind::series_0,
        kind::single_negative,
        kind::series_5,
        kind::series_7,
        kind::series_479,
        kind::series_480,
        kind::series_units,
        kind::type_0,
        kind::type_3,
    };
    constexpr uint32_t pool_size = sizeof pool / sizeof pool[0];
    rng r(mix64(seed ^ 0x52454144ull) ^ mix64(number));
    // The first readings after a start take every kind in turn, the later ones any.
    kind k = pool[number < pool_size ? uint32_t(number) : r.below(pool_size)];
    std::vector<uint8_t> bytes = random_bytes(r);
    record_fields f = make_record(k, to_seconds(when), 0, r);
    f.lead_value = unrelated_lead(r.below(4), value, table, r);
    encode_record(f, bytes.data());
    return bytes;
}

} // namespace vexsim
