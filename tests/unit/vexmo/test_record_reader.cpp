// SPDX-License-Identifier: MIT
// The request size follows what the instrument delivers and how the link answers; the bytes
// that reach the record are always the file's, at their offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "record_reader.h"
#include "vexmoint.h"

namespace {

constexpr int32_t file_size = 4063;

struct scripted_instrument {
    std::vector<uint8_t> file = std::vector<uint8_t>(file_size);
    int32_t cap = M21_READ_MAX;                     // most bytes one answer delivers
    std::vector<int32_t> results;                   // consumed one per request; then 0
    int32_t overdeliver_at = -1;                    // request number that reports too many bytes
    std::vector<std::pair<int32_t, int32_t>> asked; // offset, length

    scripted_instrument() { std::iota(file.begin(), file.end(), uint8_t{7}); }

    vexmo::file_read_fn fn() {
        return [this](int32_t offset, int32_t length, uint8_t *dest, int32_t &count) {
            int32_t n = int32_t(asked.size());
            asked.emplace_back(offset, length);
            int32_t r = n < int32_t(results.size()) ? results[size_t(n)] : 0;
            if (r != 0)
                return r;
            count = std::min({length, cap, file_size - offset});
            std::copy_n(file.begin() + offset, count, dest);
            if (n == overdeliver_at)
                count = length + 1;
            return 0;
        };
    }
};

TEST(RecordReader, RequestSizeFollowsDeliveriesAndTimeouts) {
    struct row {
        const char *name;
        int32_t first_request, cap;
        std::vector<int32_t> results;
        size_t requests;
        int32_t last_request_size;
    };
    const row rows[] = {
        {"largest answer: two requests", 3996, 3996, {}, 2, 3996},
        {"instrument that delivers 450 at most", 3996, 450, {}, 10, 450},
        {"slow link starts small", 1000, 3996, {}, 5, 1000},
        {"time-out halves the request", 3996, 3996, {255}, 4, 1998},
        {"two time-outs quarter it", 3996, 3996, {255, 255}, 7, 999},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        scripted_instrument inst;
        inst.cap = r.cap;
        inst.results = r.results;
        vexmo::record_reader reader(r.first_request);
        std::vector<uint8_t> out(file_size);
        int32_t offset = 0;
        vexmo::read_failure failure;
        ASSERT_TRUE(reader.read(inst.fn(), out.data(), file_size, offset, failure))
            << failure.cause;
        EXPECT_EQ(out, inst.file);
        EXPECT_EQ(offset, file_size);
        EXPECT_EQ(inst.asked.size(), r.requests);
        EXPECT_EQ(reader.request_size(), r.last_request_size);
        for (auto [off, len] : inst.asked)
            EXPECT_LE(off + len, file_size) << "asked past the end of the file";
    }
}

TEST(RecordReader, WrongAnswersFailWithoutTouchingTheRecord) {
    struct row {
        const char *name;
        std::vector<int32_t> results;
        int32_t overdeliver_at;
        int32_t cap;
        int32_t result;
    };
    const row rows[] = {
        {"count above the request", {}, 1, 3996, 0},
        {"empty answer", {}, -1, 0, 0},
        {"instrument refuses", {0, 1}, -1, 3996, 1},
        {"no answer even at the smallest request", std::vector<int32_t>(20, 255), -1, 3996, 255},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        scripted_instrument inst;
        inst.results = r.results;
        inst.overdeliver_at = r.overdeliver_at;
        inst.cap = r.cap;
        vexmo::record_reader reader(3996);
        std::vector<uint8_t> out(file_size + 8, 0xEE);
        int32_t offset = 0;
        vexmo::read_failure failure;
        EXPECT_FALSE(reader.read(inst.fn(), out.data(), file_size, offset, failure));
        EXPECT_EQ(failure.result, r.result);
        EXPECT_FALSE(failure.cause.empty());
        // Only whole, accepted answers were copied, and nothing past the record.
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + offset, inst.file.begin()));
        EXPECT_TRUE(
            std::all_of(out.begin() + file_size, out.end(), [](uint8_t b) { return b == 0xEE; }));
    }
}

TEST(RecordReader, GoesOnWhereALostLinkStoppedIt) {
    scripted_instrument inst;
    inst.results = {0, -1002};
    vexmo::record_reader reader(1500);
    std::vector<uint8_t> out(file_size);
    int32_t offset = 0;
    vexmo::read_failure failure;
    ASSERT_FALSE(reader.read(inst.fn(), out.data(), file_size, offset, failure));
    EXPECT_EQ(failure.result, -1002);
    EXPECT_EQ(offset, 1500);
    ASSERT_TRUE(reader.read(inst.fn(), out.data(), file_size, offset, failure));
    EXPECT_EQ(out, inst.file);
    EXPECT_EQ(inst.asked[2].first, 1500) << "the read after the loss starts where it stopped";
}

// An instrument whose answers queue up behind a stall and then come in order, each one read
// late: what the library has stopped waiting for lands in the next read of the same command.
struct lagging_instrument {
    std::vector<uint8_t> file = std::vector<uint8_t>(file_size);
    int32_t cap = M21_READ_MAX;
    std::set<int> stalled; // request numbers whose answer misses its read (the read times out)
    std::deque<std::pair<int32_t, std::vector<uint8_t>>> queue; // answers on their way
    int64_t unanswered = 0; // what the library reports: writes whose answer missed their read
    int requests = 0;

    lagging_instrument() { std::iota(file.begin(), file.end(), uint8_t{3}); }

    vexmo::file_read_fn fn() {
        return [this](int32_t offset, int32_t length, uint8_t *dest, int32_t &count) {
            int32_t n = std::min({length, cap, file_size - offset});
            queue.emplace_back(
                n, std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + n));
            if (stalled.count(requests++)) {
                ++unanswered;
                return 255;
            }
            auto [got, bytes] = std::move(queue.front());
            queue.pop_front();
            count = got;
            std::copy(bytes.begin(), bytes.end(), dest);
            return 0;
        };
    }
    vexmo::unanswered_fn left() {
        // Nothing is drained: every answer left behind comes later.
        return [this] { return vexmo::unanswered_reads{unanswered, unanswered}; };
    }
};

TEST(RecordReader, AnAnswerLaterThanItsReadIsNeverTakenForData) {
    struct row {
        const char *name;
        int32_t first_request, cap;
        std::set<int> stalled;
    };
    const row rows[] = {
        {"one read answered late, the rest queued behind it", 3996, 3996, {0}},
        {"late at the record's tail", 3996, 3996, {1}},
        {"two stalls", 3996, 3996, {0, 3}},
        {"late on a slow link", 1000, 3996, {2}},
        {"an instrument that delivers 450 at most, late", 3996, 450, {0, 5}},
        {"an instrument that delivers 450 at most, late before the limit is known", 3996, 450, {0}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        lagging_instrument inst;
        inst.cap = r.cap;
        inst.stalled = r.stalled;
        vexmo::record_reader reader(r.first_request, inst.left());
        // Three records on one connection: the backlog of one carries over into the next.
        for (int record = 0; record < 3; ++record) {
            std::vector<uint8_t> out(file_size);
            int32_t offset = 0;
            vexmo::read_failure failure;
            ASSERT_TRUE(reader.read(inst.fn(), out.data(), file_size, offset, failure))
                << "record " << record << ": " << failure.cause;
            ASSERT_EQ(out, inst.file) << "record " << record;
        }
        EXPECT_GT(reader.strays(), 0) << "the late answers were seen and dropped";
        EXPECT_LT(reader.requests(), 200);
    }
}

// A link of a set speed both ways, the instrument answering after its own latency; a read whose
// exchange would pass the 800 ms time-out gets no answer, and the answer is lost.
struct paced_link {
    double bytes_per_second, latency;
    int32_t request_bytes; // what the request costs on the line (0: a line paced one way)
    double now = 0, longest = 0;
    int timeouts = 0;
    int64_t left = 0;
    std::vector<uint8_t> file = std::vector<uint8_t>(file_size);

    paced_link(double rate, double lat, int32_t req)
        : bytes_per_second(rate), latency(lat), request_bytes(req) {
        std::iota(file.begin(), file.end(), uint8_t{3});
    }
    vexmo::file_read_fn fn() {
        return [this](int32_t offset, int32_t length, uint8_t *dest, int32_t &count) {
            const int32_t n = std::min(length, file_size - offset);
            const double took = latency + (request_bytes + n + 17) / bytes_per_second;
            if (took > 0.8) {
                now += 0.8;
                ++timeouts;
                ++left;
                return int32_t{VEXMO_NO_ANSWER};
            }
            now += took;
            longest = std::max(longest, took);
            std::copy_n(file.begin() + offset, n, dest);
            count = n;
            return int32_t{0};
        };
    }
};

// With no speed given, the first answers' rate sizes the reads: no time-out where the first
// small read fits, and about as many reads as the speed, had it been given, would cost.
TEST(RecordReader, UnknownSpeedIsMeasuredFromTheFirstAnswers) {
    struct row {
        const char *name;
        double rate, latency;
        int32_t request_bytes;
        int timeouts;
        size_t first_reads, second_reads; // at most, per record
    };
    const row rows[] = {
        {"115200 baud", 11520, 0.002, 53, 0, 2, 2},
        {"9600 baud, answers paced", 960, 0.001, 0, 0, 9, 8},
        {"9600 baud both ways, a bridge's latency", 960, 0.016, 53, 0, 10, 9},
        {"2400 baud", 240, 0.001, 0, 0, 33, 33},
        {"1200 baud: the first read times out", 120, 0.001, 0, 1, 65, 64},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        paced_link link(r.rate, r.latency, r.request_bytes);
        vexmo::record_reader reader(
            128,
            [&] {
                return vexmo::unanswered_reads{link.left, link.left};
            },
            [&] { return link.now; });
        int64_t before = 0;
        for (size_t reads_at_most : {r.first_reads, r.second_reads}) {
            std::vector<uint8_t> out(file_size);
            int32_t offset = 0;
            vexmo::read_failure failure;
            ASSERT_TRUE(reader.read(link.fn(), out.data(), file_size, offset, failure))
                << failure.cause;
            EXPECT_EQ(out, link.file);
            EXPECT_LE(size_t(reader.requests() - before), reads_at_most);
            before = reader.requests();
        }
        EXPECT_EQ(link.timeouts, r.timeouts);
        EXPECT_LE(link.longest, 0.8);
    }
}

TEST(RecordReader, ACleanLinkCostsNothingExtra) {
    lagging_instrument inst;
    vexmo::record_reader reader(3996, inst.left());
    std::vector<uint8_t> out(file_size);
    int32_t offset = 0;
    vexmo::read_failure failure;
    ASSERT_TRUE(reader.read(inst.fn(), out.data(), file_size, offset, failure));
    EXPECT_EQ(reader.requests(), 2);
    EXPECT_EQ(reader.strays(), 0);
}

TEST(RecordReader, AFreshLinkCarriesNoAnswerOfTheOldOne) {
    // A read cut by the lost link leaves its length suspect; over a new link it is not.
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "new link" : "same link");
        scripted_instrument inst;
        inst.results = {-1002};
        vexmo::record_reader reader(3996, [] { return vexmo::unanswered_reads{}; });
        std::vector<uint8_t> out(file_size);
        int32_t offset = 0;
        vexmo::read_failure failure;
        ASSERT_FALSE(reader.read(inst.fn(), out.data(), file_size, offset, failure));
        if (fresh)
            reader.new_link();
        ASSERT_TRUE(reader.read(inst.fn(), out.data(), file_size, offset, failure));
        EXPECT_EQ(out, inst.file);
        EXPECT_EQ(inst.asked[1].second, fresh ? 3996 : 3995);
    }
}

TEST(RecordReader, AnInstrumentThatKeepsAnsweringWronglyFails) {
    // Once answers were lost, every answer of the wrong count is dropped, not stored, and a
    // stream of them ends the record with a cause.
    int64_t left = 0;
    int calls = 0;
    vexmo::record_reader reader(3996, [&] { return vexmo::unanswered_reads{left, left}; });
    auto wrong = [&](int32_t, int32_t length, uint8_t *dest, int32_t &count) -> int32_t {
        if (calls++ == 0) {
            ++left;
            return 255;
        }
        count = length + 1;
        std::fill_n(dest, std::min(length + 1, int32_t{M21_READ_MAX}), uint8_t{0x55});
        return 0;
    };
    std::vector<uint8_t> out(file_size, 0);
    int32_t offset = 0;
    vexmo::read_failure failure;
    EXPECT_FALSE(reader.read(wrong, out.data(), file_size, offset, failure));
    EXPECT_EQ(offset, 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_NE(failure.cause.find("belonged to other reads"), std::string::npos) << failure.cause;
}

TEST(RecordReader, StallsDropsAndBacklogsAtRandomNeverYieldAWrongByte) {
    // Four records on one connection per seed: answers queue in order; a read may stall (the
    // library tries up to three times, and all its answers come later), answers may be lost, and
    // the library may drain what is queued before a write; some instruments deliver less.
    int64_t records = 0, whole = 0;
    for (unsigned seed = 0; seed < 2000; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<> u(0, 1);
        std::vector<std::vector<uint8_t>> files(4, std::vector<uint8_t>(file_size));
        for (auto &f : files)
            std::generate(f.begin(), f.end(), [&] { return uint8_t(rng()); });
        const int32_t cap = u(rng) < 0.3 ? int32_t(100 + rng() % 2000) : M21_READ_MAX;
        const double stall = u(rng) * 0.3, lose = u(rng) * 0.2, drain = u(rng) * 0.5;
        std::deque<std::tuple<int32_t, size_t, int32_t>> queue; // count, file, offset
        int64_t unanswered = 0;
        // Time passes only while the reader waits without sending, and what is queued then
        // meets no read and is dropped.
        double now = 0;
        vexmo::window_clock windows{[&] { return now; },
                                    [&](double s) {
                                        now += s;
                                        queue.clear();
                                    }};
        vexmo::record_reader reader(
            M21_READ_MAX,
            [&] {
                return vexmo::unanswered_reads{unanswered, unanswered};
            },
            {}, windows);
        for (size_t k = 0; k < files.size(); ++k) {
            auto fn = [&](int32_t offset, int32_t length, uint8_t *dest,
                          int32_t &count) -> int32_t {
                if (u(rng) < drain)
                    queue.clear();
                const int tries = 1 + int(rng() % 3);
                const bool stalled = u(rng) < stall;
                const int32_t n = std::min({length, cap, file_size - offset});
                for (int t = 0; t < (stalled ? tries : 1); ++t)
                    if (u(rng) >= lose)
                        queue.emplace_back(n, k, offset);
                if (stalled || queue.empty()) {
                    unanswered += stalled ? tries : 1;
                    return 255;
                }
                auto [got, file, at] = queue.front();
                queue.pop_front();
                count = got;
                std::copy_n(files[file].begin() + at, got, dest);
                return 0;
            };
            std::vector<uint8_t> out(file_size);
            int32_t offset = 0;
            vexmo::read_failure failure;
            const bool done = reader.read(fn, out.data(), file_size, offset, failure);
            ++records;
            ASSERT_TRUE(std::equal(out.begin(), out.begin() + offset, files[k].begin()))
                << "seed " << seed << ", record " << k;
            if (!done)
                break;
            ++whole;
        }
    }
    EXPECT_GT(whole, records / 2) << "most records get through";
}

} // namespace

// The library's side on a fake clock: a read answered late past its first attempt leaves one
// answer owed; before the next read writes, the owed answer is waited for until its window ends
// and then given up. An answer arriving during a read is that read's, and the read's own answer
// then comes after displaced seconds (0: between reads, where nothing takes it).
struct timed_link {
    struct answer {
        double at;
        int32_t offset, count;
        std::vector<uint8_t> bytes;
    };
    int32_t size;
    std::map<int, double> late; // request number: how late its first attempt is answered
    double displaced = 0;
    std::vector<uint8_t> file;
    double now = 0;
    int requests = 0, foreign = 0;
    std::vector<answer> coming;
    std::vector<std::pair<double, double>> owed; // window end, arrival
    vexmo::unanswered_reads counts;

    timed_link(int32_t n, std::map<int, double> l, double d)
        : size(n), late(std::move(l)), displaced(d), file(size_t(n)) {
        std::iota(file.begin(), file.end(), uint8_t{5});
    }
    void arrive_unread() {
        std::erase_if(coming, [&](const answer &a) { return a.at <= now; });
        std::erase_if(owed, [&](const auto &o) { return o.second <= now; });
    }
    vexmo::unanswered_fn library() {
        return [this] {
            for (const auto &o : owed)
                counts.given_up += o.first <= now && o.second > now;
            std::erase_if(owed, [&](const auto &o) { return o.first <= now; });
            return counts;
        };
    }
    vexmo::window_clock clock() {
        return {[this] { return now; },
                [this](double s) {
                    now += s;
                    arrive_unread();
                }};
    }
    vexmo::file_read_fn fn() {
        return [this](int32_t offset, int32_t length, uint8_t *dest, int32_t &count) {
            for (const auto &[until, at] : owed) // the drain before the first write
                now = std::max(now, std::min(until, at));
            library()();
            arrive_unread();
            const int n = requests++;
            now += 0.2;
            answer own{now, offset, std::min(length, size - offset), {}};
            own.bytes.assign(file.begin() + offset, file.begin() + offset + own.count);
            auto first =
                std::min_element(coming.begin(), coming.end(),
                                 [](const answer &a, const answer &b) { return a.at < b.at; });
            answer got = own;
            if (first != coming.end() && first->at <= now) {
                got = *first;
                coming.erase(first);
                // The same request's answer (a read made again) carries the same bytes.
                foreign += got.offset != own.offset || got.count != own.count;
                if (displaced > 0)
                    coming.push_back({now + displaced, offset, own.count, own.bytes});
            } else if (auto it = late.find(n); it != late.end()) {
                ++counts.left;
                owed.emplace_back(now + vexmo::answer_window_s, now + it->second);
                coming.push_back({now + it->second, offset, own.count, own.bytes});
            }
            count = got.count;
            std::copy(got.bytes.begin(), got.bytes.end(), dest);
            return int32_t{0};
        };
    }
};

TEST(RecordReader, ASuspicionEndsWhenItsAnswerIsAccountedFor) {
    struct row {
        const char *name;
        int32_t size;
        int records;
        std::map<int, double> late;
        double displaced;
        std::vector<int32_t> last_record; // the lengths its reads asked for
        bool waits;                       // the reader waited without sending
    };
    const row rows[] = {
        {"drained inside its window: nothing stays suspect",
         4063,
         3,
         {{0, 1.0}},
         0,
         {3996, 67},
         false},
        {"given up, then seen: its length is free again",
         4063,
         20,
         {{0, 5.0}},
         0,
         {3996, 67},
         false},
        {"two given up, one dropped between reads: only its length stays suspect",
         4063,
         30,
         {{0, 4.5}, {5, 5.0}},
         0,
         {3995, 68},
         false},
        {"an answer later than its window, of another count, is dropped",
         4063,
         30,
         {{0, 5.0}},
         4.0,
         {3996, 67},
         false},
        {"every length suspect: the reader waits for the window", 2, 60, {{0, 5.0}}, 0, {2}, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        timed_link link(r.size, r.late, r.displaced);
        vexmo::record_reader reader(3996, link.library(), {}, link.clock());
        std::vector<int32_t> lengths;
        for (int record = 0; record < r.records; ++record) {
            std::vector<uint8_t> out(size_t(r.size));
            int32_t offset = 0;
            vexmo::read_failure failure;
            lengths.clear();
            auto fn = link.fn();
            auto logged = [&](int32_t off, int32_t len, uint8_t *dest, int32_t &count) {
                lengths.push_back(len);
                return fn(off, len, dest, count);
            };
            ASSERT_TRUE(reader.read(logged, out.data(), r.size, offset, failure))
                << "record " << record << ": " << failure.cause;
            ASSERT_EQ(out, link.file) << "record " << record;
        }
        EXPECT_EQ(lengths, r.last_record);
        EXPECT_EQ(reader.strays(), link.foreign) << "every answer of another read was dropped";
        EXPECT_EQ(reader.quiet_waits() > 0, r.waits);
    }
}
