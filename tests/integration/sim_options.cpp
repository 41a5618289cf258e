// SPDX-License-Identifier: MIT
// vexmo-sim's command line: what each option stores, the values it refuses, and what the
// options may not be combined with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"
#include "vexmoint.h"

using namespace vexsim;

namespace {

// Takes the vector by value, so putting the program name in front changes only a local copy.
// Callers list the options alone; parse_options gets the name as argument 0 and a count that
// includes it. The strings the pointers refer to must live until the call returns.
parse_result parse(std::vector<const char *> argv) {
    argv.insert(argv.begin(), "vexmo-sim");
    return parse_options(int(argv.size()), argv.data());
}

} // namespace

// Three long command lines, one per front end, because some options are tied to one: a program
// after "--" and --replug-ms, for example, are refused with --pty. Each value differs from its
// neighbours, so a value stored in the wrong field shows up.
TEST(SimOptions, ParsesWhatTheHelpPromises) {
    // Both ways of giving a value occur here, as the next argument and joined with "=" in
    // --baud=9600. The value -1:2:7 starts with a dash and must still be taken as the value of
    // --fail-read, not as an option.
    std::vector<const char *> argv = {"vexmo-sim",
                                      "--tcp",
                                      "0",
                                      "-v",
                                      "--seed",
                                      "9",
                                      "--entries",
                                      "33",
                                      "--serial",
                                      "Z1",
                                      "--time",
                                      "2017-10-27 12:00:00",
                                      "--freeze-clock",
                                      "--drop-cmd",
                                      "8211:3",
                                      "--resend-cmd",
                                      "8201",
                                      "--fail-fw",
                                      "--delay-cmd",
                                      "8204:2000:1",
                                      "--fail-read",
                                      "-1:2:7",
                                      "--short-read-record",
                                      "4",
                                      "--unplug-cmd",
                                      "8211:5",
                                      "--baud=9600",
                                      "--noise",
                                      "0.25",
                                      "--delay-ms",
                                      "1000,1900,7"};
    auto r = parse_options(int(argv.size()), argv.data());
    // Stops the test with the parser's own message, since comparing the fields after a refused
    // line would only add noise.
    ASSERT_EQ(r.error, "");
    const options &o = r.opt;
    EXPECT_EQ(o.mode, front_end::tcp);
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(o.seed, 9u);
    EXPECT_EQ(o.entries, 33);
    EXPECT_EQ(o.serial, "Z1");
    EXPECT_EQ(o.time, (civil_time{2017, 10, 27, 12, 0, 0}));
    EXPECT_TRUE(o.freeze_clock);
    // The size is asserted first because the next lines index element 0 unchecked. The later lists
    // use at(0), which throws on an empty list and so fails the test.
    ASSERT_EQ(o.faults.drop_cmd.size(), 1u);
    // 8211:3 means the third 8211 only: occurrence 3 is hit, occurrence 2 is not.
    EXPECT_TRUE(o.faults.drop_cmd[0].hits(8211, 3));
    EXPECT_FALSE(o.faults.drop_cmd[0].hits(8211, 2));
    // Without a count the rule is not bound to one occurrence, so even the 17th 8201 is hit.
    EXPECT_TRUE(o.faults.resend_cmd.at(0).hits(8201, 17));
    // --fail-fw takes no value and has no field of its own here: it shows up as a rule in
    // reject_cmd for command 8001.
    EXPECT_TRUE(o.faults.reject_cmd.at(0).hits(8001, 1));
    EXPECT_EQ(o.faults.delay_cmd.at(0).delay_ms, 2000);
    // The three parts of -1:2:7 land in order as record -1, occurrence 2 and status 7.
    EXPECT_EQ(o.reads.fail_record, -1);
    EXPECT_EQ(o.reads.fail_nth, 2);
    EXPECT_EQ(o.reads.fail_status, 7);
    // --short-read-record is stored as empty_record, so look for that name when following the
    // option through the code.
    EXPECT_EQ(o.reads.empty_record, 4);
    EXPECT_TRUE(o.faults.unplug_cmd->hits(8211, 5));
    EXPECT_EQ(o.baud, 9600);
    EXPECT_DOUBLE_EQ(o.faults.noise, 0.25);
    EXPECT_EQ(o.faults.delay_ms, (std::vector<int>{1000, 1900, 7}));

    // Everything after "--" belongs to the program to run. Its own --tcp has no port, which the
    // parser would refuse if it read it as an option, so an empty error also shows that parsing
    // stops there.
    std::vector<const char *> usb = {"vexmo-sim",
                                     "--usb",
                                     "--devices",
                                     "2",
                                     "--pid",
                                     "0c4d",
                                     "--unplug-after",
                                     "4",
                                     "--replug-ms",
                                     "250",
                                     "--unplug-linger-ms",
                                     "40",
                                     "--read-log",
                                     "r.txt",
                                     "--",
                                     "prog",
                                     "--tcp"};
    auto u = parse_options(int(usb.size()), usb.data());
    ASSERT_EQ(u.error, "");
    // The product id is read as hexadecimal without a 0x prefix: 0c4d is 3149 in decimal.
    EXPECT_EQ(u.opt.usb_pid, 0x0c4d);
    EXPECT_EQ(u.opt.faults.unplug_after, 4);
    EXPECT_EQ(u.opt.replug_ms, 250);
    EXPECT_EQ(u.opt.unplug_linger_ms, 40);
    EXPECT_EQ(u.opt.read_log, "r.txt");
    EXPECT_EQ(u.opt.child, (std::vector<std::string>{"prog", "--tcp"}));

    std::vector<const char *> week = {"vexmo-sim",    "--pty", "--measure-every", "0.25",
                                      "--numbering",  "fresh", "--archive",       "week",
                                      "--read-limit", "100"};
    auto w = parse_options(int(week.size()), week.data());
    ASSERT_EQ(w.error, "");
    // The option is given in seconds and stored in whole milliseconds: 0.25 becomes 250.
    EXPECT_EQ(w.opt.measure_every_ms, 250);
    EXPECT_EQ(w.opt.numbers, numbering::fresh);
    EXPECT_EQ(w.opt.archive_dir, "week");
    EXPECT_EQ(w.opt.read_limit, 100);
    // Without --numbering the default is continued. The temporary vector lives until the end of
    // the full expression, so its data() is still valid during the call.
    EXPECT_EQ(parse_options(2, std::vector<const char *>{"vexmo-sim", "--pty"}.data()).opt.numbers,
              numbering::continued);

    // One number without a comma is still a list, of one element.
    std::vector<const char *> one = {"vexmo-sim", "--pty", "--delay-ms", "900"};
    auto d = parse_options(int(one.size()), one.data());
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.opt.faults.delay_ms, std::vector<int>{900});
}

TEST(SimOptions, RejectsBadCommandLines) {
    // Keep a new entry wrong in one way only, so that it tests one rule. Some values sit just past
    // an edge: the serial has 33 characters where 32 fit, 97 is one below the smallest
    // --params-size, 0.0001 s is a tenth of a millisecond, and 86401 s is a day and one second.
    std::vector<std::vector<const char *>> bad = {
        {"vexmo-sim"},
        {"vexmo-sim", "--pty", "--bogus"},
        {"vexmo-sim", "--tcp"},
        {"vexmo-sim", "--tcp", "70000"},
        {"vexmo-sim", "--usb"},
        {"vexmo-sim", "--pty", "--", "prog"},
        {"vexmo-sim", "--pty", "--drop", "1.5"},
        {"vexmo-sim", "--pty", "--drop-cmd", "8211:0"},
        {"vexmo-sim", "--pty", "--drop-cmd", "x"},
        {"vexmo-sim", "--pty", "--fail-read", "3"},
        {"vexmo-sim", "--pty", "--time", "2017-13-01 00:00:00"},
        {"vexmo-sim", "--pty", "--params-size", "97"},
        {"vexmo-sim", "--pty", "--serial", "123456789012345678901234567890123"},
        {"vexmo-sim", "--pty", "--load", "d", "--entries", "3"},
        {"vexmo-sim", "--pty=1"},
        {"vexmo-sim", "--usb", "--devices", "3", "--", "prog"},
        {"vexmo-sim", "--pty", "--delay-ms", "1000,"},
        {"vexmo-sim", "--pty", "--delay-ms", ",1000"},
        {"vexmo-sim", "--pty", "--delay-ms", "1000,0"},
        {"vexmo-sim", "--pty", "--delay-ms", "1000;1900"},
        {"vexmo-sim", "--pty", "--delay-ms", "600001"},
        {"vexmo-sim", "--usb", "--unplug-after", "1", "--replug-ms", "0", "--", "prog"},
        {"vexmo-sim", "--pty", "--read-log", ""},
        {"vexmo-sim", "--read-log", "r.txt", "--save-log", "d"},
        {"vexmo-sim", "--archive", "a", "--save-log", "d"},
        {"vexmo-sim", "--pty", "--archive", ""},
        {"vexmo-sim", "--pty", "--measure-every", "0"},
        {"vexmo-sim", "--pty", "--measure-every", "0.0001"},
        {"vexmo-sim", "--pty", "--measure-every", "1s"},
        {"vexmo-sim", "--pty", "--measure-every", "86401"},
        {"vexmo-sim", "--pty", "--numbering", "again"},
        {"vexmo-sim", "--pty", "--read-limit", "0"},
        {"vexmo-sim", "--pty", "--read-limit", "3997"},
    };
    for (auto &argv : bad) {
        auto r = parse_options(int(argv.size()), argv.data());
        // Any error text will do here; the wording is checked by other cases. The last argument
        // labels a failure, as it is usually the refused value.
        EXPECT_NE(r.error, "") << argv.back();
    }
    // The re-plug's conditions are told by name.
    struct {
        std::vector<const char *> argv;
        // A part of the message that must occur in it, so the rest of the wording may change
        // freely.
        const char *says;
    } replug[] = {
        {{"vexmo-sim", "--pty", "--unplug-after", "1", "--replug-ms", "100"}, "only with --usb"},
        {{"vexmo-sim", "--tcp", "0", "--unplug-cmd", "8211:2", "--replug-ms", "100"},
         "only with --usb"},
        {{"vexmo-sim", "--usb", "--replug-ms", "100", "--", "prog"}, "needs --unplug-after"},
        {{"vexmo-sim", "--pty", "--unplug-after", "1", "--unplug-linger-ms", "100"},
         "only with --usb"},
        {{"vexmo-sim", "--usb", "--unplug-linger-ms", "100", "--", "prog"}, "needs --unplug-after"},
    };
    for (auto &c : replug) {
        auto r = parse_options(int(c.argv.size()), c.argv.data());
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
    std::vector<const char *> help = {"vexmo-sim", "-h"};
    // No front end is named, yet help is set.
    EXPECT_TRUE(parse_options(2, help.data()).opt.help);
    EXPECT_NE(std::string(usage_text()).find("--unplug-after"), std::string::npos);
}

// The edges of each option's range, one value inside and one outside, and the number forms a
// value may and may not take.
TEST(SimOptions, TakesValuesUpToTheirBoundsAndNoFurther) {
    // The table below keeps pointers from c_str(), so both strings must be declared before it and
    // stay unchanged while it is used.
    const std::string name32(32, 'A'), name33(33, 'A');
    // Neighbouring rows mostly sit on both sides of a limit. --pid 10000 is refused because it is
    // hexadecimal, 65536, one more than 16 bits hold. --model-rev 4294967296 is 2 to the 32nd,
    // which would become 0 if cut to 32 bits. Trailing characters, as in 80x, refuse the whole
    // value, and --fail-fw=1 fails because that option takes none.
    struct {
        std::vector<const char *> args;
        bool accepted;
    } cases[] = {
        {{"--tcp", "0"}, true},
        {{"--tcp", "65535"}, true},
        {{"--tcp", "65536"}, false},
        {{"--tcp", "-1"}, false},
        {{"--tcp", "80x"}, false},
        {{"--tcp=5025"}, true},
        {{"--pty", "--pid", "ffff"}, true},
        {{"--pty", "--pid", "10000"}, false},
        {{"--pty", "--pid", "0c4g"}, false},
        {{"--pty", "--lifetime", "1"}, true},
        {{"--pty", "--lifetime", "0"}, false},
        {{"--pty", "--lifetime", "86401"}, false},
        {{"--pty", "--entries", "65536"}, true},
        {{"--pty", "--entries", "65537"}, false},
        {{"--pty", "--params-size", "98"}, true},
        {{"--pty", "--params-size", "4319"}, true},
        {{"--pty", "--params-size", "4320"}, false},
        {{"--pty", "--model-rev", "4294967295"}, true},
        {{"--pty", "--model-rev", "4294967296"}, false},
        {{"--pty", "--seed", "0x10"}, true},
        {{"--pty", "--seed", "-1"}, false},
        {{"--pty", "--seed", ""}, false},
        {{"--pty", "--serial", name32.c_str()}, true},
        {{"--pty", "--serial", name33.c_str()}, false},
        {{"--pty", "--noise", "0"}, true},
        {{"--pty", "--noise", "1"}, true},
        {{"--pty", "--noise", "-0.1"}, false},
        {{"--pty", "--noise", "0.5x"}, false},
        {{"--pty", "--noise-len", "4097"}, false},
        {{"--pty", "--drop-cmd", "65535"}, true},
        {{"--pty", "--drop-cmd", "65536"}, false},
        {{"--pty", "--drop-cmd", "8211:1:2"}, false},
        {{"--pty", "--delay-cmd", "8211:600000"}, true},
        {{"--pty", "--delay-cmd", "8211:600001"}, false},
        {{"--pty", "--delay-cmd", "8211"}, false},
        {{"--pty", "--unplug-cmd", "8211"}, false},
        {{"--pty", "--baud", "9"}, false},
        {{"--pty", "--short-read-record", "-1"}, true},
        {{"--pty", "--short-read-record", "-2"}, false},
        {{"--pty", "--short-read-record", "65535"}, true},
        {{"--pty", "--short-read-record", "65536"}, false},
        {{"--pty", "--fail-read", "-1:1"}, true},
        {{"--pty", "--fail-read", "-2:1"}, false},
        {{"--pty", "--fail-read", "3:1:255"}, true},
        {{"--pty", "--fail-read", "3:1:256"}, false},
        {{"--pty", "--fail-read", "3:0"}, false},
        {{"--pty", "--fail-fw=1"}, false},
    };
    for (auto &c : cases) {
        auto r = parse(c.args);
        // Compares acceptance in both directions, so a limit that is too strict fails as well as
        // one that is too loose. The message is printed to tell why a good value was refused.
        EXPECT_EQ(r.error.empty(), c.accepted) << c.args.back() << ": " << r.error;
    }
}

TEST(SimOptions, ErrorsNameTheOptionAndItsValue) {
    // The first bad value on the line is the one told, in the option's own words.
    auto r = parse({"--pty", "--noise", "2", "--tcp", "70000"});
    // Both 2 and 70000 are out of range. The whole text is compared, so the order of checking and
    // the form "option value: expectation" are fixed by this line.
    EXPECT_EQ(r.error, "--noise 2: expected a fraction 0 to 1");
    EXPECT_NE(parse({"--pty", "--bogus"}).error.find("--bogus"), std::string::npos);
    // Here the value is missing altogether, and the message must still name the option.
    EXPECT_NE(parse({"--pty", "--seed"}).error.find("--seed"), std::string::npos);
    // A repeated option keeps its last value; a repeatable one collects them all.
    auto s = parse({"--pty", "--seed", "4", "--seed", "5", "--drop-nth", "2", "--drop-nth", "9"});
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.opt.seed, 5u);
    EXPECT_EQ(s.opt.faults.drop_nth, (std::vector<int>{2, 9}));
    // The front end given last is the one served.
    EXPECT_EQ(parse({"--tcp", "0", "--pty"}).opt.mode, front_end::pty);
}

// An otherwise empty command line is an error, so these two options must lift the demand for a
// front end.
TEST(SimOptions, HelpAndVersionNeedNoFrontEnd) {
    auto h = parse({"--help"});
    EXPECT_EQ(h.error, "");
    EXPECT_TRUE(h.opt.help);
    auto v = parse({"--version"});
    EXPECT_EQ(v.error, "");
    EXPECT_TRUE(v.opt.version);
    // An exact comparison: the text has no trailing newline or further detail.
    EXPECT_EQ(std::string(version_text()), std::string("vexmo-sim ") + VEXMO_VERSION_STRING);
    // Every group of the help is there, each option with its value's name.
    const std::string help = usage_text();
    // These strings are searched for literally, so renaming a heading or a value name in the help
    // means changing this list too.
    for (const char *s : {"usage: vexmo-sim", "Front ends (one):", "Log and model:", "Faults (",
                          "Request log (first instrument):", "--tcp PORT", "--fail-read N:K[:S]",
                          "--usb -- PROGRAM", "-h,--help", "--version", "--read-log FILE"})
        EXPECT_NE(help.find(s), std::string::npos) << s;
}
