// SPDX-License-Identifier: MIT
// Printing of measurement records: the worked examples, record types, units, series layout and
// the bracket mask.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "capture_stdout.h"
#include "record_builder.h"
#include "tool_under_test.h"

namespace {

// Goes through the encoder, so the expected text appears only if encoder and printer agree on the
// offsets of the fields.
std::string print(const RecordFields &fields) {
    std::vector<uint8_t> record = encode_record(fields);
    return capture_stdout([&] { tool::print_record(record.data()); });
}

const std::string &single_line = example_single_text;

// In the variant, curve 7 turns the Susc unit into percent and the flag turns the Cond unit into
// Ohm.m. Numbers are six characters wide, so -0.500 uses up the blank that stands before 1.250.
TEST(ToolRecordPrint, WorkedExamples) {
    RecordFields variant = example_single();
    variant.mode = mode_word(1, 7, 0, false, true);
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
    for (const auto &c : cases) EXPECT_EQ(print(c.fields), c.expected) << c.name;
}

// Low bits 0 and 3 print nothing at all, not even a header. 0xFFFFFFFC sets every bit but those
// two and stays silent, while 5 is type 1 with bit 2 set and prints the normal line with Type=1.
TEST(ToolRecordPrint, OnlyTheLowTwoModeBitsChooseTheType) {
    struct Case {
        uint32_t mode;
        std::string expected;
    } cases[] = {
        {0, ""},
        {3, ""},
        {7, ""},
        {0xFFFFFFFCu, ""},
        {5, single_line}, // bits 2-7 are not interpreted
    };
    for (const auto &c : cases) {
        RecordFields f = example_single();
        f.mode = c.mode;
        EXPECT_EQ(print(f), c.expected) << "mode " << c.mode;
    }
}

// A curve number other than 0 makes the value a percentage and overrides the unit flag: curve 3
// with cgs set prints %, not CGS. Susc and Cond are decided separately, so one can be a percentage
// while the other keeps its unit.
TEST(ToolRecordPrint, UnitsFollowCurvesAndFlags) {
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

// The four-byte numbers are signed, while the year and the single bytes are unsigned, so 65535 and
// 250 stay positive. Widths are minimums: Dia and the bracket numbers take two places, and 123 and
// 480 widen them instead of being cut. Month 200 is printed as stored.
TEST(ToolRecordPrint, SingleReadingFieldsKeepTheirSignsAndWidths) {
    RecordFields f = example_single();
    f.lead_value = -2;
    f.lead_byte = 250;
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

// The count alone limits the output, as the record holds seven points in each case. Zero and
// negative counts print the header and one empty line. Five points fill a line without opening an
// empty second one; the sixth starts it.
TEST(ToolRecordPrint, ShortSeriesExactText) {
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
        f.point_count = c.count;
        EXPECT_EQ(print(f), c.expected) << "count " << c.count;
    }
}

// Splits the series into lines and returns the number of points on each; every line must open
// with 16 spaces and hold whole 17-character points.
std::vector<int> series_shape(const std::string &series) {
    std::vector<int> shape;
    size_t pos = 0;
    while (pos < series.size()) {
        size_t end = series.find('\n', pos);
        // Leaving the loop is necessary: npos + 1 wraps to 0, and the scan would start over
        // without end.
        if (end == std::string::npos) {
            ADD_FAILURE() << "series does not end with a newline";
            break;
        }
        std::string line = series.substr(pos, end - pos);
        EXPECT_EQ(line.substr(0, 16), std::string(16, ' '));
        // A point is an opening bracket, eight characters for the first value, seven for the
        // second and a closing bracket.
        EXPECT_EQ((line.size() - 16) % 17, 0u) << line;
        shape.push_back(int((line.size() - 16) / 17));
        pos = end + 1;
    }
    return shape;
}

// The header shows the count as stored, while the points stop at 480. At five per line that gives
// the 96 full lines expected for all three counts.
TEST(ToolRecordPrint, LongAndOutOfRangeSeriesStopAt480Points) {
    struct Case {
        int32_t count;
        const char *shown;
    } cases[] = {{480, "480"}, {481, "481"}, {INT_MAX, "2147483647"}};
    RecordFields f = example_series();
    f.point_a.assign(480, 0.0f);
    f.point_b.assign(480, 0.0f);
    for (int i = 0; i < 480; ++i) {
        // Each point gets its own value and the sign tells the two series apart, so the last line
        // proves that points 475 to 479 come from the right places.
        f.point_a[i] = float(i);
        f.point_b[i] = float(-i);
    }
    const std::vector<int> full(96, 5);
    for (const auto &c : cases) {
        f.point_count = c.count;
        std::string out = print(f);
        std::string header =
            std::string("18: 3 2017/10/27 12:06:00 Type=2,CurveS=0,CurveC=0 [") + c.shown + "]\n";
        ASSERT_EQ(out.substr(0, header.size()), header);
        std::string series = out.substr(header.size());
        EXPECT_EQ(series_shape(series), full) << "count " << c.count;
        std::string last_line = "                ( 475.000 -475.0)( 476.000 -476.0)"
                                "( 477.000 -477.0)( 478.000 -478.0)( 479.000 -479.0)\n";
        EXPECT_EQ(series.substr(series.size() - last_line.size()), last_line);
    }
}

// Point p is marked by bit p % 8 of mask byte p / 8: point 9 is 0x02 in byte 1, and point 479 is
// 0x80 in byte 59. Bits beyond the count have no effect, as 0xFD also sets those of points 10 to
// 15.
TEST(ToolRecordPrint, MaskBitsChooseSquareBrackets) {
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
        f.marked.clear();
        f.point_count = c.count;
        std::vector<uint8_t> record = encode_record(f);
        // Written as a raw byte instead of through marked, so position and bit order are checked
        // without relying on the encoder's own arithmetic.
        record[95 + c.mask_byte] = c.value;
        std::string out = capture_stdout([&] { tool::print_record(record.data()); });
        // The header has square brackets of its own around the count, so the scan starts behind
        // the first newline.
        std::string series = out.substr(out.find('\n') + 1);
        std::string brackets;
        for (char ch : series)
            if (ch == '(' || ch == '[') brackets += ch;
        EXPECT_EQ(brackets, c.brackets) << "byte " << c.mask_byte << " value " << int(c.value);
    }
}

} // namespace
