// SPDX-License-Identifier: MIT
// Faults on demand: which requests they hit and what goes out instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "codes.h"
#include "faults.h"
#include "instrument.h"
#include "log_gen.h"
#include "mxx_frame.h"

using namespace vexsim;

namespace {

// Every test builds its own rig, so request counts, random picks and instrument state start fresh.
// Members are initialised in declaration order, so inst has to stay above resp, whose constructor
// takes it. The two stay linked afterwards: a command passed through send shows up in inst, which
// is how the tests see whether it was carried out. The fault_config comes in by value, so a test
// can change its copy and build another rig from it.
struct rig {
    instrument inst;
    responder resp;
    explicit rig(fault_config f) : inst({}, generate_log(1).log, 0), resp(inst, std::move(f)) {}

    // The param is fixed at 800, a non-zero value that a test can recognise when a notice echoes
    // it.
    response send(uint16_t code, std::vector<uint8_t> payload = {}) {
        frame f;
        f.code = code;
        f.param = 800;
        f.payload = std::move(payload);
        return resp.respond(f, 0);
    }
    // The frames that a host would find in what went out.
    static std::vector<frame> frames(const response &r) {
        // One reader takes the bytes of all entries in order, so noise sent ahead of an answer has
        // to be skipped just as on a real line. Frames with a broken check do not come out, which
        // leaves the list empty.
        frame_reader reader;
        for (const auto &e : r.out)
            reader.feed(e.bytes.data(), e.bytes.size());
        std::vector<frame> out;
        frame f;
        while (reader.next(f))
            out.push_back(f);
        return out;
    }
    // Code of the one frame that went out, 0 for none.
    uint16_t answer(uint16_t code) {
        // The result looks at the first frame only. Since 0 is no expected code, the tables below
        // can use it for silence.
        auto fs = frames(send(code));
        return fs.empty() ? 0 : fs[0].code;
    }
};

// Builds a valid read payload of 40 bytes: the 13 characters of the name padded with zeros, an
// offset of 0 left in bytes 32 to 35, and a length of 450 in bytes 36 to 39.
std::vector<uint8_t> read_req() {
    std::vector<uint8_t> p(40, 0);
    std::memcpy(p.data(), "meas/last.dat", 13);
    mxx::put_u32(p.data() + 36, 450);
    return p;
}

} // namespace

TEST(SimFaults, RulesHitTheRequestsTheyName) {
    // sent[i] is answered by expect[i], so a row needs at least as many expected codes as
    // requests; a shorter expect would be read past its end.
    struct {
        const char *name;
        fault_config f;
        std::vector<uint16_t> sent, expect;
    } cases[] = {
        {"none", {}, {8001, 8007}, {9001, 9007}},
        {"drop the 2nd request",
         [] {
             // drop_nth counts requests of any code together: 8001 is 1, 8007 is 2 and gets no
             // answer, the next 8001 is 3.
             fault_config f;
             f.drop_nth = {2};
             return f;
         }(),
         {8001, 8007, 8001},
         {9001, 0, 9001}},
        {"drop 8001's 2nd request",
         [] {
             // drop_cmd counts within its own code. The two 8007 requests do not move the count,
             // so the second 8001 is the fourth request of the row.
             fault_config f;
             f.drop_cmd = {{8001, 2}};
             return f;
         }(),
         {8001, 8007, 8007, 8001, 8001},
         {9001, 9007, 9007, 0, 9001}},
        {"resend 8201 once",
         [] {
             fault_config f;
             f.resend_cmd = {{8201, 1}};
             return f;
         }(),
         {8201, 8201},
         {code::resend, 9201}},
        {"reject every 8001",
         [] {
             // A count of 0 matches every request with that code, while 8007 in between is still
             // answered.
             fault_config f;
             f.reject_cmd = {{8001, 0}};
             return f;
         }(),
         {8001, 8007, 8001},
         {code::reject, 9007, code::reject}},
        {"fractions of 1",
         [] {
             fault_config f;
             f.reject = 1;
             return f;
         }(),
         {8001, 8024},
         {code::reject, code::reject}},
        {"answers do not count",
         [] {
             // The leading 9001 is itself an answer code: it gets no reply and does not advance
             // the count. Request 1 is therefore the first 8001, which is dropped, and the second
             // one is answered.
             fault_config f;
             f.drop_nth = {1};
             return f;
         }(),
         {9001, 8001, 8001},
         {0, 0, 9001}},
    };
    for (auto &c : cases) {
        // A new rig for each row keeps the counts of one case from leaking into the next.
        rig r(c.f);
        for (size_t i = 0; i < c.sent.size(); ++i)
            EXPECT_EQ(r.answer(c.sent[i]), c.expect[i]) << c.name << ", request " << i + 1;
    }
}

TEST(SimFaults, NoticesEchoTheParamAndRefusedCommandsAreNotCarriedOut) {
    fault_config f;
    f.resend_cmd = {{8023, 1}};
    rig r(f);
    auto fs = rig::frames(r.send(8023, {9, 0, 0, 0}));
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].code, code::resend);
    EXPECT_EQ(fs[0].status, 0);
    EXPECT_EQ(fs[0].param, 800);
    // Still 0 because the refused command never reached the instrument. The repeat below is the
    // second 8023, which the rule no longer matches, so the same payload now sets the state to 9.
    EXPECT_EQ(r.inst.state(), 0u);
    r.send(8023, {9, 0, 0, 0});
    EXPECT_EQ(r.inst.state(), 9u);
}

TEST(SimFaults, DelaysNoiseAndBrokenChecks) {
    fault_config f;
    // The fields are code, count and milliseconds: the second 8211 is held for 1500 ms, the first
    // and third for 0.
    f.delay_cmd = {{8211, 2, 1500}};
    rig delayed(f);
    std::vector<int> delays;
    for (int i = 0; i < 3; ++i)
        delays.push_back(delayed.send(8211, read_req()).out.at(0).delay_ms);
    EXPECT_EQ(delays, (std::vector<int>{0, 1500, 0}));

    fault_config n;
    n.noise = 1;
    n.noise_len = 300;
    rig noisy(n);
    // With a fraction of 1 the noise is certain. It goes out as an entry of its own ahead of the
    // answer, hence two entries with the 300 junk bytes first.
    auto res = noisy.send(8007);
    ASSERT_EQ(res.out.size(), 2u);
    EXPECT_EQ(res.out[0].bytes.size(), 300u);
    EXPECT_EQ(std::count(res.out[0].bytes.begin(), res.out[0].bytes.end(), 'Q'), 0)
        << "plain noise never starts a marker";
    // The reader gets past the 300 junk bytes and still finds the one real frame.
    ASSERT_EQ(rig::frames(res).size(), 1u);

    n.noise_markers = true;
    rig tricky(n);
    auto junk = tricky.send(8007).out[0].bytes;
    // With noise_markers the junk contains the full four-byte marker, so a host that trusts a
    // marker alone would take noise for a frame.
    EXPECT_NE(std::search(junk.begin(), junk.end(), mxx::marker, mxx::marker + 4), junk.end());

    fault_config c;
    c.corrupt = 1;
    rig broken(c);
    // An intact frame XORs to 0 over its 12 header bytes and, separately, over everything after
    // them. A corrupted answer may fail either check, so the flags collect over 40 answers and
    // both kinds must turn up, while none of the 40 may be readable as a frame.
    bool header = false, payload = false;
    for (int i = 0; i < 40; ++i) {
        auto res = broken.send(8001);
        EXPECT_TRUE(rig::frames(res).empty());
        const auto &out = res.out.at(0).bytes;
        header |= mxx::xor_bytes(out.data(), 12) != 0;
        payload |= mxx::xor_bytes(out.data() + 12, out.size() - 12) != 0;
    }
    EXPECT_TRUE(header && payload) << "both checks get broken";
}

// Each late answer takes one of the listed delays, picked like every other fault decision.
TEST(SimFaults, DelayListPicksSeededValues) {
    // Collects the delays of 60 reads. With with_probes set, an 8007 goes out before every fifth
    // read; its own delay is not recorded, so the lists stay comparable.
    auto delays = [](uint64_t seed, std::vector<int> list, bool with_probes) {
        fault_config f;
        f.seed = seed;
        f.delay = 1;
        f.delay_ms = std::move(list);
        rig r(f);
        std::vector<int> out;
        for (int i = 0; i < 60; ++i) {
            if (with_probes && i % 5 == 0)
                r.send(8007);
            out.push_back(r.send(8211, read_req()).out.at(0).delay_ms);
        }
        return out;
    };
    auto a = delays(5, {1000, 1900}, false);
    // The extra 8007 requests must not shift the picks for 8211, otherwise a host that polls more
    // often would see different faults from the same seed.
    EXPECT_EQ(a, delays(5, {1000, 1900}, true));
    EXPECT_NE(a, delays(6, {1000, 1900}, false));
    auto long_ones = std::count(a.begin(), a.end(), 1900);
    // The two counts add up to 60, so no value outside the list was used.
    EXPECT_EQ(std::count(a.begin(), a.end(), 1000) + long_ones, 60);
    // An even choice gives about 30 of 60 with a standard deviation near 4, so 15 and 45 are wide
    // limits. The seed is fixed, so the outcome does not vary between runs.
    EXPECT_GT(long_ones, 15);
    EXPECT_LT(long_ones, 45);
    EXPECT_EQ(delays(5, {700}, false), std::vector<int>(60, 700));
}

TEST(SimFaults, Unplugging) {
    fault_config a;
    a.unplug_after = 3;
    rig r(a);
    EXPECT_FALSE(r.send(8007).unplug);
    EXPECT_FALSE(r.send(8001).unplug);
    auto third = r.send(8002);
    EXPECT_TRUE(third.unplug);
    EXPECT_EQ(rig::frames(third).size(), 1u) << "the answer still goes out first";
    // Three more requests are enough to catch a count that starts over, since it would reach 3
    // again on the last of them.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(r.send(8007).unplug) << "an instrument plugged in again stays";

    fault_config b;
    // Counts 8211 alone: the 8007 in between does not matter, the second read unplugs, and the
    // third shows that the rule fires once.
    b.unplug_cmd = code_rule{8211, 2};
    rig s(b);
    EXPECT_FALSE(s.send(8211, read_req()).unplug);
    EXPECT_FALSE(s.send(8007).unplug);
    EXPECT_TRUE(s.send(8211, read_req()).unplug);
    EXPECT_FALSE(s.send(8211, read_req()).unplug);

    // Keeps unplug_after = 3 from a. The command rule fires on request 1, and request 3, where the
    // count rule would have been due, passes without an unplug.
    fault_config both = a;
    both.unplug_cmd = code_rule{8001, 1};
    rig t(both);
    EXPECT_TRUE(t.send(8001).unplug);
    EXPECT_FALSE(t.send(8007).unplug);
    EXPECT_FALSE(t.send(8007).unplug) << "the count rule is used up by the first unplug";
}

TEST(SimFaults, RequestLogHoldsAnsweredReadsAndClears) {
    auto read = [](const std::string &name, uint32_t offset, uint32_t length) {
        std::vector<uint8_t> p(40, 0);
        std::memcpy(p.data(), name.data(), name.size());
        mxx::put_u32(p.data() + 32, offset);
        mxx::put_u32(p.data() + 36, length);
        return p;
    };
    fault_config f;
    f.reject_cmd = {{8211, 2}};
    f.resend_cmd = {{8211, 3}};
    f.drop_cmd = {{8211, 4}, {8206, 1}};
    rig r(f);
    std::vector<std::string> lines;
    r.resp.set_request_log([&](const std::string &l) { lines.push_back(l); });
    const std::string rec = record_name(0);
    const size_t size = r.inst.log().files.at(rec).size();
    ASSERT_GT(size, 20u);

    r.send(8211, read(rec, 0, 10));
    r.send(8211, read(rec, 0, 10)); // rejected
    r.send(8211, read(rec, 0, 10)); // resend notice
    r.send(8211, read(rec, 0, 10)); // carried out, answer dropped
    r.send(8211, read(rec, uint32_t(size - 7), 3996));
    r.send(8211, read("meas/nope.dat", 0, 10));
    r.send(8211, read(rec, uint32_t(size + 1), 10)); // beyond the end: error status
    r.send(8211, std::vector<uint8_t>(39, 0));       // wrong size
    r.send(8206, {0, 0, 0});                         // wrong size: not carried out
    r.send(8206, {0, 0, 0, 0});                      // carried out, answer dropped
    r.send(8211, read(rec, 0, 10));                  // gone with the clear
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  rec + " 0 10 10", rec + " " + std::to_string(size - 7) + " 3996 7", "clear"}));
}

TEST(SimFaults, FractionsAreSeededAndIgnoreOtherCommands) {
    // An empty out means that the answer was dropped. The 8007 probes go through the same fault
    // settings, but their fate is not recorded.
    auto decisions = [](uint64_t seed, bool with_probes) {
        fault_config f;
        f.seed = seed;
        f.drop = 0.3;
        rig r(f);
        std::vector<bool> dropped;
        for (int i = 0; i < 200; ++i) {
            if (with_probes && i % 7 == 0)
                r.send(8007);
            dropped.push_back(r.send(8211, read_req()).out.empty());
        }
        return dropped;
    };
    auto a = decisions(5, false);
    EXPECT_EQ(a, decisions(5, true));
    EXPECT_NE(a, decisions(6, false));
    auto hits = std::count(a.begin(), a.end(), true);
    // 200 requests at 0.3 give about 60 drops with a standard deviation near 6.5, so 30 and 90 lie
    // more than four deviations away.
    EXPECT_GT(hits, 30);
    EXPECT_LT(hits, 90);
}
