// SPDX-License-Identifier: MIT
// The records module: decoding of a record built byte by byte, its text printout, float
// formatting and the three CSV exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "meas_record.h"
#include "record_csv.h"
#include "record_print.h"
#include "temp_file.h"
#include "tool/record_builder.h"

namespace {

// Captures the printout by letting print_record write to a temporary file and reading that file
// back. If the file cannot be opened, a non-fatal failure is recorded and the result is empty.
// Empty text is also what records of type 0 and 3 should print, so only the recorded failure tells
// the two apart.
std::string print(const std::vector<uint8_t> &record) {
    FILE *sink = open_temp_file();
    if (sink == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    vexrec::print_record(sink, record.data());
    std::string text;
    // The stream has just been written to. C requires a repositioning call or a flush before the
    // same stream is read, and the reading has to start at the first byte.
    std::rewind(sink);
    char buf[4096];
    size_t n;
    // fread adds no terminator, so n says how much of buf is valid. Output longer than 4096 bytes,
    // such as a 480-point series, takes several rounds, and a count of 0 ends the loop.
    while ((n = std::fread(buf, 1, sizeof buf, sink)) > 0)
        text.append(buf, n);
    std::fclose(sink);
    return text;
}

// Takes the normal path through the encoder. The overload for raw bytes lets a test patch the
// encoded record before it is printed.
std::string print(const RecordFields &fields) { return print(encode_record(fields)); }

// ---- decoding ----

TEST(RecordDecode, EveryFieldFromItsOwnOffset) {
    // Neighbouring fields get different values, so a field read from the wrong offset fails its
    // check instead of matching by chance.
    RecordFields f;
    f.lead_value = -123456789;
    f.extra_value = 0x7F010203;
    // 0xBEEF is above 32767 and its two bytes differ, so neither a signed read nor swapped bytes
    // would give the same year.
    f.year = 0xBEEF;
    f.month = 1;
    f.day = 2;
    f.hour = 3;
    f.minute = 4;
    f.second = 5;
    f.mode = 0xA4C3B2F1u; // type 1, CurveS 0xB2, CurveC 0xC3, both unit flags, noise elsewhere
    f.pin = 6;
    f.error = 7;
    f.dia = 8;
    f.lead_byte = 0xFE;
    f.susc = -1.5e-7f;
    f.cond = 3.25e9f;
    f.bracket_value = INT_MIN;
    // Lies within 0 to 480, so the stored count and the clamped number of points are both 123
    // here.
    f.point_count = 123;
    const auto record = encode_record(f);
    const vexrec::meas_fields d = vexrec::decode_record(record.data());
    EXPECT_EQ(d.lead_value, f.lead_value);
    EXPECT_EQ(d.extra_value, f.extra_value);
    EXPECT_EQ(d.year, f.year);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 2);
    EXPECT_EQ(d.hour, 3);
    EXPECT_EQ(d.minute, 4);
    EXPECT_EQ(d.second, 5);
    EXPECT_EQ(d.mode, f.mode);
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.curve_s, 0xB2);
    EXPECT_EQ(d.curve_c, 0xC3);
    EXPECT_EQ(d.pin, 6);
    EXPECT_EQ(d.error, 7);
    EXPECT_EQ(d.dia, 8);
    EXPECT_EQ(d.lead_byte, 0xFE);
    // Compares the bytes of the floats: the stored bit pattern must arrive unchanged, not just a
    // value that is nearly equal.
    EXPECT_EQ(std::memcmp(&d.susc, &f.susc, sizeof f.susc), 0);
    EXPECT_EQ(std::memcmp(&d.cond, &f.cond, sizeof f.cond), 0);
    // Both curve numbers are non-zero (0xB2 and 0xC3), and that alone makes both units a percent
    // sign, whatever the unit flags say.
    EXPECT_STREQ(d.susc_unit, "%");
    EXPECT_STREQ(d.cond_unit, "%");
    EXPECT_EQ(d.bracket_value, INT_MIN);
    EXPECT_EQ(d.point_count, 123);
    EXPECT_EQ(d.points, 123);
}

// Type is the low two bits of the mode word, curve_s is bits 8-15 and curve_c bits 16-23. Each
// unit comes from its flag only while its own curve is 0. In the last case 0xFD ends in binary 01,
// giving type 1, 0xFC is curve_c and turns the conductivity unit into a percent sign, and bits 26
// and 27 are clear, so susceptibility stays SI.
TEST(RecordDecode, TypeCurvesAndUnitsFromTheModeWord) {
    struct Case {
        uint32_t mode;
        int type, curve_s, curve_c;
        const char *susc_unit, *cond_unit;
    } cases[] = {
        {mode_word(2), 2, 0, 0, "SI", "S/m"},
        {mode_word(0, 0, 0, true, false), 0, 0, 0, "CGS", "S/m"},
        {mode_word(3, 0, 0, false, true), 3, 0, 0, "SI", "Ohm.m"},
        {mode_word(1, 4, 0, true, true), 1, 4, 0, "%", "Ohm.m"},
        {mode_word(1, 0, 255, true, true), 1, 0, 255, "CGS", "%"},
        {0xF3FC00FDu, 1, 0, 0xFC, "SI", "%"}, // bits 2-7, 24-25 and 28-31 do not count
    };
    for (const auto &c : cases) {
        RecordFields f;
        f.mode = c.mode;
        // The encoded bytes exist only until the end of this statement, so nothing the checks
        // below read from d may point into them.
        const vexrec::meas_fields d = vexrec::decode_record(encode_record(f).data());
        EXPECT_EQ(d.type, c.type) << std::hex << c.mode;
        EXPECT_EQ(d.curve_s, c.curve_s) << std::hex << c.mode;
        EXPECT_EQ(d.curve_c, c.curve_c) << std::hex << c.mode;
        EXPECT_STREQ(d.susc_unit, c.susc_unit) << std::hex << c.mode;
        EXPECT_STREQ(d.cond_unit, c.cond_unit) << std::hex << c.mode;
    }
}

// A record holds 480 points. The usable number is the stored count limited to 0 to 480, so -3
// gives 0 and 481 gives 480, and loops over the points can rely on it.
TEST(RecordDecode, PointCountIsClampedToTheRecord) {
    struct Case {
        int32_t count;
        int points;
    } cases[] = {{INT_MIN, 0}, {-3, 0}, {0, 0}, {7, 7}, {480, 480}, {481, 480}, {INT_MAX, 480}};
    for (const auto &c : cases) {
        RecordFields f;
        f.point_count = c.count;
        const vexrec::meas_fields d = vexrec::decode_record(encode_record(f).data());
        // The count itself stays as stored even when out of range, because the printout and the
        // series export show it unclamped.
        EXPECT_EQ(d.point_count, c.count);
        EXPECT_EQ(d.points, c.points) << "count " << c.count;
    }
}

TEST(RecordDecode, PointsAndMaskBits) {
    RecordFields f;
    // Point i is marked by bit i % 8 of mask byte i / 8, lowest bit first: 0 is bit 0 of byte 0, 9
    // is bit 1 of byte 1, and 479 is bit 7 of byte 59, the last one.
    f.marked = {0, 9, 479};
    for (int i = 0; i < 480; ++i) {
        // The quarter and the opposite sign keep the two value arrays distinguishable at every
        // index. Numbers of this size are exact in a float, so the checks can use plain equality.
        f.point_a.push_back(float(i) + 0.25f);
        f.point_b.push_back(-float(i));
    }
    const auto record = encode_record(f);
    // Covers both ends of the arrays and the step from mask byte 0 to byte 1, with unmarked
    // neighbours beside the marked points.
    for (int i : {0, 1, 8, 9, 10, 478, 479}) {
        EXPECT_EQ(vexrec::point_a(record.data(), i), float(i) + 0.25f) << i;
        EXPECT_EQ(vexrec::point_b(record.data(), i), -float(i)) << i;
        EXPECT_EQ(vexrec::point_marked(record.data(), i), i == 0 || i == 9 || i == 479) << i;
    }
    // Outside the 480 points nothing is read.
    for (int i : {-1, 480, INT_MAX}) {
        // NaN marks an index outside the record. It compares unequal even to itself, hence isnan.
        EXPECT_TRUE(std::isnan(vexrec::point_a(record.data(), i))) << i;
        EXPECT_TRUE(std::isnan(vexrec::point_b(record.data(), i))) << i;
        EXPECT_FALSE(vexrec::point_marked(record.data(), i)) << i;
    }
}

// The fields are not checked as a calendar date. The year is padded to at least four digits and
// the rest to at least two, and larger values widen the text instead of being cut: minute 255
// prints as 255, year 7 as 0007.
TEST(RecordDecode, IsoTimeShowsTheFieldsAsStored) {
    struct Case {
        uint16_t year;
        uint8_t month, day, hour, minute, second;
        const char *text;
    } cases[] = {
        {2017, 10, 27, 12, 5, 9, "2017-10-27T12:05:09"},
        {7, 1, 2, 0, 0, 0, "0007-01-02T00:00:00"},
        {65535, 0, 200, 99, 255, 60, "65535-00-200T99:255:60"},
        {9999, 99, 99, 99, 99, 99, "9999-99-99T99:99:99"},
        {10000, 1, 100, 1, 1, 1, "10000-01-100T01:01:01"},
    };
    for (const auto &c : cases) {
        RecordFields f;
        f.year = c.year;
        f.month = c.month;
        f.day = c.day;
        f.hour = c.hour;
        f.minute = c.minute;
        f.second = c.second;
        EXPECT_EQ(vexrec::iso_time(vexrec::decode_record(encode_record(f).data())), c.text);
    }
}

// The index -1 selects last.dat. Other indexes are padded to at least four digits not counting the
// sign, so -2 becomes -0002, and INT32_MIN gives the longest name, 24 characters.
TEST(RecordFileName, LongestNameAndShortBuffer) {
    EXPECT_EQ(vexrec::record_file_name(INT32_MIN), "meas/meas-2147483648.dat");
    EXPECT_EQ(vexrec::record_file_name(-1), "meas/last.dat");
    // Only the first element names std::pair. It fixes the element type of the list, and the bare
    // braces after it convert to that type.
    for (const auto &[index, name] : {std::pair{0, "meas/meas0000.dat"},
                                      {7, "meas/meas0007.dat"},
                                      {9999, "meas/meas9999.dat"},
                                      {10000, "meas/meas10000.dat"},
                                      {-2, "meas/meas-0002.dat"}})
        EXPECT_EQ(vexrec::record_file_name(index), name) << index;
    char small[10];
    // Filling the buffer with a non-zero character means a terminator found afterwards must have
    // been written by the call.
    std::memset(small, 'x', sizeof small);
    // The whole name would be meas/meas0012.dat. Ten bytes leave room for nine characters and the
    // terminator, which is exactly "meas/meas".
    vexrec::record_file_name(12, small);
    EXPECT_STREQ(small, "meas/meas"); // cut and terminated within the buffer
}

// ---- printout ----

const std::string &single_line = example_single_text;

TEST(RecordPrint, WorkedExamples) {
    RecordFields variant = example_single();
    // Curve 7 turns the susceptibility unit into a percent sign, while curve 0 leaves the
    // conductivity unit to its flag, giving Ohm.m.
    variant.mode = mode_word(1, 7, 0, false, true);
    // The minus sign takes the place of the padding blank: "-0.500" and " 1.250" both fill six
    // characters, so the columns stay aligned.
    variant.susc = -0.5f;
    variant.cond = 250.0f;
    struct Case {
        const char *name;
        RecordFields fields;
        std::string expected;
    } cases[] = {
        {"single reading", example_single(), single_line},
        {"percent and Ohm.m", variant,
         "17: 3 5 2017/10/27 12:05:09 Type=1,CurveS=7,CurveC=0,Pin=0,Error=0,Dia= 4    "
         "Susc=-0.500% Cond= 250.0Ohm.m [ 1/ 3]\n"},
        {"point series", example_series(), example_series_text},
    };
    for (const auto &c : cases)
        EXPECT_EQ(print(c.fields), c.expected) << c.name;
}

// Type 1 prints a reading and types 0 and 3 print nothing at all, not even a newline. 7 is binary
// 111 and counts as type 3. 5 is binary 101, counts as type 1 and must give the same text as mode
// 1.
TEST(RecordPrint, OnlyTheLowTwoModeBitsChooseTheType) {
    struct Case {
        uint32_t mode;
        std::string expected;
    } cases[] = {
        {0, ""},           {3, ""},          {7, ""},
        {0xFFFFFFFCu, ""}, {5, single_line}, // bits 2-7 are not interpreted
    };
    for (const auto &c : cases) {
        RecordFields f = example_single();
        f.mode = c.mode;
        EXPECT_EQ(print(f), c.expected) << "mode " << c.mode;
    }
}

// Each curve affects only its own quantity: curve_s 3 overrides the CGS flag but leaves S/m alone,
// and curve_c 9 overrides Ohm.m but leaves CGS. The numbers are the same in each case, since a
// unit is a label here and no conversion takes place.
TEST(RecordPrint, UnitsFollowCurvesAndFlags) {
    struct Case {
        uint32_t curve_s, curve_c;
        bool cgs, ohm_m;
        const char *curves;
        const char *values;
    } cases[] = {
        {0, 0, false, false, "CurveS=0,CurveC=0", "Susc= 1.250SI Cond=  12.5S/m"},
        {0, 0, true, false, "CurveS=0,CurveC=0", "Susc= 1.250CGS Cond=  12.5S/m"},
        {0, 0, false, true, "CurveS=0,CurveC=0", "Susc= 1.250SI Cond=  12.5Ohm.m"},
        {3, 0, true, false, "CurveS=3,CurveC=0", "Susc= 1.250% Cond=  12.5S/m"},
        {0, 9, true, true, "CurveS=0,CurveC=9", "Susc= 1.250CGS Cond=  12.5%"},
        {200, 255, false, false, "CurveS=200,CurveC=255", "Susc= 1.250% Cond=  12.5%"},
    };
    for (const auto &c : cases) {
        RecordFields f = example_single();
        f.mode = mode_word(1, c.curve_s, c.curve_c, c.cgs, c.ohm_m);
        EXPECT_EQ(print(f), std::string("17: 3 5 2017/10/27 12:05:09 Type=1,") + c.curves +
                                ",Pin=0,Error=0,Dia= 4    " + c.values + " [ 1/ 3]\n")
            << c.curves << " " << c.values;
    }
}

// Field widths are minimums. Dia and the bracket numbers are padded to two characters, so 4 prints
// with a blank before it, -1 fits exactly, and 123 and 480 widen the line.
TEST(RecordPrint, SingleReadingFieldsKeepTheirSignsAndWidths) {
    RecordFields f = example_single();
    f.lead_value = -2;
    // Must print as an unsigned byte; read as signed it would show -6.
    f.lead_byte = 250;
    // Below the 16-bit range, so the field has to keep its full 32 bits and its sign.
    f.extra_value = -70000;
    f.year = 65535;
    f.month = 200;
    f.pin = 255;
    f.error = 1;
    f.dia = 123;
    f.bracket_value = -1;
    f.point_count = 480;
    EXPECT_EQ(print(f), "-2: 250 -70000 65535/200/27 12:05:09 Type=1,CurveS=0,CurveC=0,Pin=255,"
                        "Error=1,Dia=123    Susc= 1.250SI Cond=  12.5S/m [-1/480]\n");
}

// Points are laid out five to a line. Five points end with one newline and no empty line after it,
// and a sixth opens a new line. A count of zero or less leaves an empty line under the header,
// which still shows the count as stored.
TEST(RecordPrint, ShortSeriesExactText) {
    struct Case {
        int32_t count;
        std::string expected;
    } cases[] = {
        {0, "18: 3 2017/10/27 12:06:00 Type=2,CurveS=0,CurveC=0 [ 0]\n\n"},
        {-1, "18: 3 2017/10/27 12:06:00 Type=2,CurveS=0,CurveC=0 [-1]\n\n"},
        {INT_MIN, "18: 3 2017/10/27 12:06:00 Type=2,CurveS=0,CurveC=0 [-2147483648]\n\n"},
        {1, "18: 3 2017/10/27 12:06:00 Type=2,CurveS=0,CurveC=0 [ 1]\n"
            "                (   0.000    0.0)\n"},
        {5, "18: 3 2017/10/27 12:06:00 Type=2,CurveS=0,CurveC=0 [ 5]\n"
            "                (   0.000    0.0)[   0.500   10.0](   1.000   20.0)(   1.500   30.0)"
            "(   2.000   40.0)\n"},
        {6, "18: 3 2017/10/27 12:06:00 Type=2,CurveS=0,CurveC=0 [ 6]\n"
            "                (   0.000    0.0)[   0.500   10.0](   1.000   20.0)(   1.500   30.0)"
            "(   2.000   40.0)\n"
            "                (   2.500   50.0)\n"},
    };
    for (const auto &c : cases) {
        RecordFields f = example_series();
        // Only the count changes. The example's own points stay in the record, so a low count must
        // hide the later ones; point 1 is marked and therefore shows in square brackets.
        f.point_count = c.count;
        EXPECT_EQ(print(f), c.expected) << "count " << c.count;
    }
}

// Splits the series into lines and returns the number of points on each; every line must open
// with 16 spaces and hold whole 17-character points.
std::vector<int> series_shape(const std::string &series) {
    // One entry per line, so the result gives both the number of lines and how full each one is.
    // An empty text gives an empty vector.
    std::vector<int> shape;
    size_t pos = 0;
    while (pos < series.size()) {
        size_t end = series.find('\n', pos);
        // Leaving the loop here is essential: npos + 1 wraps to 0, and the search would start over
        // from the beginning without end.
        if (end == std::string::npos) {
            ADD_FAILURE() << "series does not end with a newline";
            break;
        }
        std::string line = series.substr(pos, end - pos);
        // substr returns less than 16 characters for a short line, so such a line fails the
        // comparison instead of throwing.
        EXPECT_EQ(line.substr(0, 16), std::string(16, ' '));
        EXPECT_EQ((line.size() - 16) % 17, 0u) << line;
        // A full line is 16 + 5 * 17 = 101 characters, which gives (101 - 16) / 17 = 5.
        shape.push_back(int((line.size() - 16) / 17));
        pos = end + 1;
    }
    return shape;
}

// The header shows the count as stored, up to 2147483647, while the points printed stop at the
// record's capacity.
TEST(RecordPrint, LongAndOutOfRangeSeriesStopAt480Points) {
    struct Case {
        int32_t count;
        const char *shown;
    } cases[] = {{480, "480"}, {481, "481"}, {INT_MAX, "2147483647"}};
    RecordFields f = example_series();
    // Gives both vectors their full size first, so that the loop below can assign by index.
    f.point_a.assign(480, 0.0f);
    f.point_b.assign(480, 0.0f);
    for (int i = 0; i < 480; ++i) {
        f.point_a[i] = float(i);
        f.point_b[i] = float(-i);
    }
    // 480 points at five to a line make 96 full lines and no partial one.
    const std::vector<int> full(96, 5);
    for (const auto &c : cases) {
        f.point_count = c.count;
        std::string out = print(f);
        std::string header =
            std::string("18: 3 2017/10/27 12:06:00 Type=2,CurveS=0,CurveC=0 [") + c.shown + "]\n";
        // Fatal on purpose: a text shorter than the header would make the next substr throw.
        ASSERT_EQ(out.substr(0, header.size()), header);
        std::string series = out.substr(header.size());
        EXPECT_EQ(series_shape(series), full) << "count " << c.count;
        std::string last_line = "                ( 475.000 -475.0)( 476.000 -476.0)"
                                "( 477.000 -477.0)( 478.000 -478.0)( 479.000 -479.0)\n";
        // The shape proves how many points were printed, and the tail proves which: point 479 is
        // last and belongs in the fifth place of its line.
        EXPECT_EQ(series.substr(series.size() - last_line.size()), last_line);
    }
}

// Sets mask bytes directly in the encoded record, so the bit order is tested without relying on
// how the encoder turns marked indexes into bits. For example 0x80 in byte 0 marks point 7, and in
// byte 59 it marks point 59 * 8 + 7 = 479.
TEST(RecordPrint, MaskBitsChooseSquareBrackets) {
    struct Case {
        int mask_byte;
        uint8_t value;
        int32_t count;
        std::string brackets; // opening bracket of each point
    } cases[] = {
        {1, 0x02, 10, "(((((((((["}, // point 9: bit 1 of byte 1
        {0, 0x01, 3, "[(("},
        {0, 0x80, 9, "((((((([("},
        {1, 0xFD, 10, "(((((((([("}, // bit 1 clear: point 8 marked, 9 not
        {59, 0x80, 480, std::string(479, '(') + "["},
    };
    for (const auto &c : cases) {
        RecordFields f = example_series();
        // The example marks point 1. Left in place, that bit would add a square bracket in the
        // cases that patch another byte.
        f.marked.clear();
        f.point_count = c.count;
        std::vector<uint8_t> record = encode_record(f);
        // The mask starts at byte 95 of the record, and its 60 bytes hold one bit for each of the
        // 480 points.
        record[95 + c.mask_byte] = c.value;
        std::string out = print(record);
        // The header has to be skipped because it shows the count in square brackets, which would
        // be collected as a point.
        std::string series = out.substr(out.find('\n') + 1);
        std::string brackets;
        for (char ch : series)
            if (ch == '(' || ch == '[')
                brackets += ch;
        // The cast makes the stream print a number; a uint8_t would come out as a character.
        EXPECT_EQ(brackets, c.brackets) << "byte " << c.mask_byte << " value " << int(c.value);
    }
}

// ---- float text ----

TEST(RecordCsv, FormatFloatIsShortestAndReadsBackExactly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        const char *text;
    } cases[] = {
        {0.1f, "0.1"},
        {1e-45f, "1e-45"}, // the smallest denormal
        {FLT_MAX, "3.4028235e+38"},
        {-0.0f, "-0"},
        {0.0f, "0"},
        {1.25f, "1.25"},
        {nan, "nan"},
        {-nan, "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    // The text uses the fewest digits that still lead back to the same float. 0.1f needs only
    // "0.1", and "1e-45" suffices for a value near 1.4e-45 because the neighbouring floats, 0 and
    // about 2.8e-45, are further away.
    for (const auto &c : cases) {
        const std::string text = vexrec::format_float(c.value);
        EXPECT_EQ(text, c.text);
        const float back = std::strtof(text.c_str(), nullptr);
        // The text drops the sign of a NaN, so its bits need not survive the round trip and only
        // its being a NaN is checked.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(back)) << text;
        else
            EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << text; // sign of zero too
    }
}

// ---- entries.csv ----

TEST(RecordCsv, EntriesReadBackAsWritten) {
    // The rows cover the limits of each column: a signed index, a value over the full unsigned
    // 32-bit range and an eight-bit flags field. The note column is derived from the lowest flag
    // bit, so 0xFE gives 0 while 0xFF and 3 give 1.
    const std::vector<vexrec::entry_row> rows = {
        {0, 5, 0}, {1, 0, 0x01}, {3, 17, 0xFF}, {65535, 0xFFFFFFFFu, 0xFE}, {-1, 0x80000000u, 3}};
    std::ostringstream out;
    vexrec::write_entries_csv(out, rows);
    EXPECT_EQ(out.str(), "index,value,flags,note\n"
                         "0,5,0,0\n"
                         "1,0,1,1\n"
                         "3,17,255,1\n"
                         "65535,4294967295,254,0\n"
                         "-1,2147483648,3,1\n");
    std::istringstream in(out.str());
    std::vector<vexrec::entry_row> back;
    std::string error;
    ASSERT_TRUE(vexrec::read_entries_csv(in, back, error)) << error;
    // Fatal, because the loop below indexes back by the size of rows.
    ASSERT_EQ(back.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(back[i].index, rows[i].index);
        EXPECT_EQ(back[i].value, rows[i].value);
        EXPECT_EQ(back[i].flags, rows[i].flags);
    }

    // A table with no entries, and the same file saved again with CRLF line ends.
    std::istringstream empty("index,value,flags,note\n");
    // back still holds the five rows from before, so this also shows that a successful read
    // replaces the contents instead of appending.
    ASSERT_TRUE(vexrec::read_entries_csv(empty, back, error)) << error;
    EXPECT_TRUE(back.empty());
    std::istringstream crlf("index,value,flags,note\r\n3,17,1,1\r\n");
    ASSERT_TRUE(vexrec::read_entries_csv(crlf, back, error)) << error;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].value, 17u);
}

TEST(RecordCsv, MalformedEntriesAreRefusedWithTheLine) {
    struct Case {
        const char *text;
        const char *error_part;
    } cases[] = {
        {"", "no header"},
        {"index,value,flags\n1,2,0\n", "line 1: expected the header"},
        {"index,value,flags,note\n1,2,0,0\n1,2,0\n", "line 3: expected 4 fields"},
        {"index,value,flags,note\n1,2,0,0,9\n", "line 2: expected 4 fields"},
        {"index,value,flags,note\nx,2,0,0\n", "line 2: index \"x\""},
        {"index,value,flags,note\n1,-2,0,0\n", "line 2: value \"-2\""},
        {"index,value,flags,note\n1,4294967296,0,0\n", "line 2: value"},
        {"index,value,flags,note\n1,2,256,0\n", "line 2: flags \"256\""},
        {"index,value,flags,note\n1,2,1,0\n", "line 2: note 0 disagrees"},
        {"index,value,flags,note\n1,2 ,0,0\n", "line 2: value \"2 \""},
        {"index,value,flags,note\n\n", "line 2: expected 4 fields"},
        {"index,value,flags,note\n\"1,2,0,0\n", "line 2: unterminated quoted field"},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        // This row stands for a caller's existing data: a failed read must leave it alone, even if
        // earlier lines of the file were valid.
        std::vector<vexrec::entry_row> rows = {{9, 9, 9}};
        std::string error;
        EXPECT_FALSE(vexrec::read_entries_csv(in, rows, error)) << c.text;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.text << " -> " << error;
        ASSERT_EQ(rows.size(), 1u) << "rows changed on a failed read";
        EXPECT_EQ(rows[0].index, 9);
    }
    // Quoted numbers are plain RFC 4180 and read back.
    std::istringstream quoted("index,value,flags,note\n\"4\",\"5\",0,\"0\"\n");
    std::vector<vexrec::entry_row> rows;
    std::string error;
    ASSERT_TRUE(vexrec::read_entries_csv(quoted, rows, error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value, 5u);
}

// ---- readings.csv and series.csv ----

TEST(RecordCsv, FieldsAreQuotedOnlyWhenNeeded) {
    // A comma, a double quote or a line break makes quoting necessary, and quotes inside are
    // doubled: say "hi" gains an outer pair and two more inside. An empty field stays empty,
    // without quotes.
    struct Case {
        const char *text, *field;
    } cases[] = {{"meas/meas0001.dat", "meas/meas0001.dat"},
                 {"a,b.dat", "\"a,b.dat\""},
                 {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"two\nlines", "\"two\nlines\""},
                 {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(vexrec::csv_field(c.text), c.field);
}

// Only type 1 records give a row, in the order of the input, so the series and the type 3 record
// in the middle leave no trace. Each value is written beside its unit and again in the column
// belonging to that unit; the columns of the other units stay empty.
TEST(RecordCsv, ReadingsOneRowPerSingleReading) {
    const auto single = encode_record(example_single());
    RecordFields units = example_single();
    // The two extra bits change nothing in the decoded fields, but the mode column shows the whole
    // word: 0x38000701 is type 1, curve_s 7, the Ohm.m flag and these bits.
    units.mode = mode_word(1, 7, 0, false, true) | 0x30000000u;
    units.susc = 0.1f;
    units.cond = -0.0f;
    units.dia = 200;
    const auto with_units = encode_record(units);
    const auto series = encode_record(example_series());
    RecordFields none = example_single();
    none.mode = 3;
    const auto type3 = encode_record(none);
    // The references hold plain pointers into the encoded vectors, which therefore have to outlive
    // the export. An entry value of 0xFFFFFFFE must come out unsigned, as 4294967294.
    const std::vector<vexrec::record_ref> recs = {
        {2, 17, true, "dir,1/meas0002.dat", single.data()},
        {0, 18, false, "meas0000.dat", series.data()},
        {4, 19, false, "meas0004.dat", type3.data()},
        {70000, 0xFFFFFFFEu, false, "meas70000.dat", with_units.data()},
    };
    std::ostringstream out;
    vexrec::write_readings_csv(out, recs);
    EXPECT_EQ(out.str(),
              "entry,file,entry_value,note,lead_value,lead_byte,extra_value,time,type,curve_s,"
              "curve_c,pin,error,dia,susc,susc_unit,cond,cond_unit,bracket_value,point_count,mode,"
              "time_utc,susc_si,susc_cgs,susc_percent,cond_s_per_m,res_ohm_m,cond_percent,lat,lon,"
              "ele,position\n"
              "2,\"dir,1/meas0002.dat\",17,1,17,3,5,2017-10-27T12:05:09,1,0,0,0,0,4,1.25,SI,12.5,"
              "S/m,1,3,0x00000001,,1.25,,,12.5,,,,,,\n"
              "70000,meas70000.dat,4294967294,0,17,3,5,2017-10-27T12:05:09,1,7,0,0,0,200,0.1,%,-0,"
              "Ohm.m,1,3,0x38000701,,,,0.1,,-0,,,,,\n");
}

// Ends with its own newline, so it can be compared with a complete export that contains no points.
const char *series_header = "entry,file,entry_value,lead_value,lead_byte,time,curve_s,curve_c,"
                            "point_count,point,marked,a,a_unit,b,b_unit,time_utc,susc_si,"
                            "susc_cgs,susc_percent,cond_s_per_m,res_ohm_m,cond_percent,lat,lon,"
                            "ele,position\n";

// The type 1 record comes first and must be skipped without leaving a row. Every row of the series
// repeats the fields of its record.
TEST(RecordCsv, SeriesOneRowPerPoint) {
    const auto series = encode_record(example_series());
    const auto single = encode_record(example_single());
    const std::vector<vexrec::record_ref> recs = {
        {2, 17, false, "meas0002.dat", single.data()},
        {0, 18, true, "a,b.dat", series.data()},
    };
    std::ostringstream out;
    vexrec::write_series_csv(out, recs);
    std::string expected = series_header;
    // point, marked, a, b: a under susc_si, b under cond_s_per_m.
    const char *points[][4] = {{"0", "0", "0", "0"},  {"1", "1", "0.5", "10"},
                               {"2", "0", "1", "20"}, {"3", "0", "1.5", "30"},
                               {"4", "0", "2", "40"}, {"5", "0", "2.5", "50"},
                               {"6", "0", "3", "60"}};
    for (const auto &p : points)
        expected += std::string("0,\"a,b.dat\",18,18,3,2017-10-27T12:06:00,0,0,7,") + p[0] + "," +
                    p[1] + "," + p[2] + ",SI," + p[3] + ",S/m,," + p[2] + ",,," + p[3] + ",,,,,,\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(RecordCsv, SeriesWithACountOutsideTheRecordGivesTheClampedPoints) {
    RecordFields f = example_series();
    // curve_c 5 puts b under cond_percent, and the CGS flag with curve_s 0 puts a under susc_cgs.
    f.mode = mode_word(2, 0, 5, true, false);
    // The example already has points 0 to 6, so adding starts at 7 to fill the record up to 480.
    for (int i = 7; i < 480; ++i) {
        f.point_a.push_back(float(i));
        f.point_b.push_back(-float(i));
    }
    f.point_count = -3;
    const auto negative = encode_record(f);
    f.point_count = 481;
    const auto too_many = encode_record(f);
    const std::vector<vexrec::record_ref> recs = {{1, 1, false, "n.dat", negative.data()},
                                                  {2, 2, false, "m.dat", too_many.data()}};
    std::ostringstream out;
    vexrec::write_series_csv(out, recs);
    std::istringstream lines(out.str());
    std::string line;
    std::vector<std::string> rows;
    std::getline(lines, line); // header
    while (std::getline(lines, line))
        rows.push_back(line);
    // The negative count contributes no rows, so all 480 come from the second record. The check is
    // fatal because front() and back() need a non-empty vector.
    ASSERT_EQ(rows.size(), 480u);
    EXPECT_EQ(rows.front(),
              "2,m.dat,2,18,3,2017-10-27T12:06:00,0,5,481,0,0,0,CGS,0,%,,,0,,,,0,,,,");
    EXPECT_EQ(rows.back(),
              "2,m.dat,2,18,3,2017-10-27T12:06:00,0,5,481,479,0,479,CGS,-479,%,,,479,,,,-479,,,,");
}

// The time and position a caller gives land in their own columns, quoted like any field, and
// every row of a series carries its record's.
TEST(RecordCsv, ExtraFieldsGoToTheirColumns) {
    const auto single = encode_record(example_single());
    const auto series = encode_record(example_series());
    const vexrec::record_ref one{2, 17, false, "s.dat", single.data()};
    const vexrec::record_ref many{0, 18, false, "p.dat", series.data()};
    // The order is time, latitude, longitude, elevation, position. The empty elevation must leave
    // an empty column, and the comma in the position forces quotes.
    const vexrec::row_extra x{"2017-10-27T10:05:09Z", "48.1", "-11.5", "", "in a gap of 9, s"};
    std::ostringstream readings, points;
    // Unlike the two export functions, the row functions take fields that are already decoded and
    // write no header, so the output starts with the data.
    vexrec::write_readings_rows(readings, one, vexrec::decode_record(single.data()), x);
    vexrec::write_series_rows(points, many, vexrec::decode_record(series.data()), x);
    EXPECT_EQ(readings.str(), "2,s.dat,17,0,17,3,5,2017-10-27T12:05:09,1,0,0,0,0,4,1.25,SI,12.5,"
                              "S/m,1,3,0x00000001,2017-10-27T10:05:09Z,1.25,,,12.5,,,48.1,-11.5,,"
                              "\"in a gap of 9, s\"\n");
    std::istringstream lines(points.str());
    std::string line;
    int rows = 0;
    // None of the fields contains a line break, so each line is one row and the total must equal
    // the example's seven points.
    for (; std::getline(lines, line); ++rows)
        EXPECT_NE(line.find(",S/m,2017-10-27T10:05:09Z,"), std::string::npos) << line;
    EXPECT_EQ(rows, 7);
}

TEST(RecordCsv, TypesZeroAndThreeAndMissingBytesGiveNoRows) {
    RecordFields f = example_series();
    std::vector<std::vector<uint8_t>> records;
    // 0xFF has both low bits set and therefore counts as type 3, despite the curve-free record
    // around it.
    for (uint32_t mode : {0u, 3u, 0xFFu}) {
        f.mode = mode;
        records.push_back(encode_record(f));
    }
    std::vector<vexrec::record_ref> recs;
    for (const auto &r : records)
        recs.push_back({0, 1, false, "x.dat", r.data()});
    // An entry without record bytes is passed as a null pointer, and both exports must skip it.
    recs.push_back({1, 2, false, "y.dat", nullptr});
    std::ostringstream readings, series;
    vexrec::write_readings_csv(readings, recs);
    vexrec::write_series_csv(series, recs);
    const std::string text = readings.str();
    // A single newline means that only the header was written.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(series.str(), series_header);
}

} // namespace
