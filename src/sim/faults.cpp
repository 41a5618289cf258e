// SPDX-License-Identifier: MIT
#include "faults.h"

#include <algorithm>
#include <cstring>

#include "codes.h"
#include "mxx_frame.h"
#include "rng.h"

namespace vexsim {

namespace {

// New salts go last: a salt's number seeds its decisions, so the others keep theirs.
enum salt : uint64_t {
    s_noise = 1,
    s_noise_bytes,
    s_corrupt,
    s_drop,
    s_resend,
    s_reject,
    s_delay,
    s_delay_pick,
};

// The first matching rule decides, also for the delay when rules overlap. When none matches, delay
// keeps the caller's value.
bool any_hit(const std::vector<code_rule> &rules, uint16_t code, int nth, int *delay = nullptr) {
    for (const auto &r : rules)
        if (r.hits(code, nth)) {
            if (delay)
                *delay = r.delay_ms;
            return true;
        }
    return false;
}

// The request log's line for an answer that went out, or "" when it gets none.
std::string log_line(const frame &req, const reply &out, bool sent) {
    if (out.status != status::ok)
        return "";
    // A log clear is recorded before sent is looked at, because it has taken effect even if its
    // answer is dropped; a file read counts only when its answer goes out.
    if (req.code == code::clear_logs)
        return "clear";
    if (req.code != code::read_file || !sent || req.payload.size() != file_req_size ||
        out.payload.size() < 4)
        return "";
    const char *name = reinterpret_cast<const char *>(req.payload.data());
    const uint8_t *p = req.payload.data();
    // strnlen stops at max_name because a name that fills its field may have no terminator.
    return std::string(name, strnlen(name, max_name)) + " " +
           std::to_string(int32_t(mxx::get_u32(p + 32))) + " " +
           std::to_string(int32_t(mxx::get_u32(p + 36))) + " " +
           std::to_string(mxx::get_u32(out.payload.data()));
}

reply notice(uint16_t code, const frame &req) {
    reply r;
    r.code = code;
    r.param = req.param;
    return r;
}

} // namespace

// Keeps no state, so draws can be skipped or reordered without changing others. Salt, code and nth
// occupy separate bits of the hashed word. The top 53 bits are divided by 2 to the 53rd, giving 0
// up to but not including 1: a chance of 0 never hits and a chance of 1 always does.
double responder::draw(uint16_t code, int nth, uint64_t salt) const {
    uint64_t x = mix64(f_.seed ^ mix64(salt << 48 ^ uint64_t(code) << 32 ^ uint64_t(nth)));
    return double(x >> 11) * (1.0 / 9007199254740992.0);
}

std::vector<uint8_t> responder::noise(uint16_t code, int nth) const {
    rng r(f_.seed ^ mix64(s_noise_bytes << 48 ^ uint64_t(code) << 32 ^ uint64_t(nth)));
    std::vector<uint8_t> out(size_t(std::max(f_.noise_len, 1)));
    for (auto &b : out) {
        b = uint8_t(r.below(256));
        if (!f_.noise_markers && b == mxx::marker[0])
            b ^= 1; // never the start of a marker
    }
    if (f_.noise_markers && out.size() >= 4) {
        // A marker whose header check fails, and a marker piece at the very end.
        size_t at = r.below(uint32_t(out.size() - 3));
        std::copy(mxx::marker, mxx::marker + 4, out.begin() + long(at));
        // The tail is limited to the bytes after the full marker, so it cannot overwrite it.
        size_t tail = std::min<size_t>(out.size() - at - 4, 1 + r.below(3));
        std::copy(mxx::marker, mxx::marker + tail, out.end() - long(tail));
    }
    return out;
}

response responder::respond(const frame &req, int64_t now_ms) {
    response res;
    // Leaves before the counters move, so an ignored code does not shift nth or total_ for later
    // requests.
    if (!is_request_code(req.code)) {
        res.note = "ignored";
        return res;
    }
    ++total_;
    const uint16_t c = req.code;
    const int nth = ++per_code_[c];

    std::optional<reply> out;
    bool carried_out = false;
    // Reject is tried before resend. Either notice means the instrument does not see the request,
    // so its state stays as it was.
    if (any_hit(f_.reject_cmd, c, nth) || draw(c, nth, s_reject) < f_.reject) {
        out = notice(code::reject, req);
        res.note = "reject notice";
    } else if (any_hit(f_.resend_cmd, c, nth) || draw(c, nth, s_resend) < f_.resend) {
        out = notice(code::resend, req);
        res.note = "resend notice";
    } else {
        out = inst_.handle(req, now_ms);
        carried_out = true;
    }
    // Decided after the instrument has handled the request, so a dropped answer can still belong
    // to a command that took effect.
    bool dropped =
        std::find(f_.drop_nth.begin(), f_.drop_nth.end(), int(total_)) != f_.drop_nth.end() ||
        any_hit(f_.drop_cmd, c, nth) || draw(c, nth, s_drop) < f_.drop;
    if (log_ && carried_out && out)
        if (std::string line = log_line(req, *out, !dropped); !line.empty())
            log_(line);
    if (out && !dropped) {
        std::vector<uint8_t> bytes = encode(*out);
        int delay = 0;
        // A matching delay rule takes precedence over the random delay, even if its delay is 0.
        if (!any_hit(f_.delay_cmd, c, nth, &delay) && draw(c, nth, s_delay) < f_.delay &&
            !f_.delay_ms.empty()) {
            size_t pick = size_t(draw(c, nth, s_delay_pick) * double(f_.delay_ms.size()));
            delay = f_.delay_ms[std::min(pick, f_.delay_ms.size() - 1)];
        }
        // The junk is queued ahead of the answer with the same delay, so it arrives directly
        // before it.
        if (draw(c, nth, s_noise) < f_.noise)
            res.out.push_back({noise(c, nth), delay});
        // One draw decides both whether and where. With corrupt at 0.2, a draw of 0.05 damages
        // byte 11 and one of 0.15 the last byte.
        if (double d = draw(c, nth, s_corrupt); d < f_.corrupt) {
            // Alternate between the header check and the payload check.
            size_t at = d < f_.corrupt / 2 ? 11 : bytes.size() - 1;
            bytes[at] ^= 0x5A;
            res.note += res.note.empty() ? "corrupt check" : ", corrupt check";
        }
        if (delay > 0)
            res.note += (res.note.empty() ? "delay " : ", delay ") + std::to_string(delay) + " ms";
        res.out.push_back({std::move(bytes), delay});
    } else if (out) {
        res.note = "dropped";
    }
    // The response to the triggering request is still filled in; unplugged_ keeps the total, which
    // stays past the limit, from triggering again.
    if (!unplugged_ && ((f_.unplug_after > 0 && total_ >= uint64_t(f_.unplug_after)) ||
                        (f_.unplug_cmd && f_.unplug_cmd->hits(c, nth))))
        res.unplug = unplugged_ = true;
    return res;
}

} // namespace vexsim
