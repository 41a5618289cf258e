// SPDX-License-Identifier: MIT
#include "instrument.h"

#include <algorithm>
#include <cstring>

#include "codes.h"
#include "mxx_frame.h"
#include "rng.h"

namespace vexsim {

namespace {

// Fixed text fields are NUL-padded; a text longer than its field goes out whole, which lets a
// test send an answer that does not fit the host's buffer.
std::vector<uint8_t> text_field(const std::string &text, size_t width) {
    std::vector<uint8_t> out(std::max(width, text.size()), 0);
    std::memcpy(out.data(), text.data(), text.size());
    return out;
}

std::vector<uint8_t> u32_bytes(uint32_t v) {
    std::vector<uint8_t> out(4);
    mxx::put_u32(out.data(), v);
    return out;
}

// Rounds towards minus infinity for a positive b: -1500 / 1000 gives -1 with remainder -500, so
// the result is -2. Plain division would round a time before the reference up to a later second.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// A request whose payload is not exactly n bytes is answered as a bad request.
bool payload_size_is(const std::vector<uint8_t> &payload, size_t n, reply &r) {
    if (payload.size() == n)
        return true;
    r.status = status::bad_request;
    return false;
}

} // namespace

// Codes in the answer range, request codes moved up by answer_offset, are not requests, and
// neither are resend and reject. handle() stays silent on them, so an answer that comes back is
// not answered in turn.
bool is_request_code(uint16_t c) {
    return c != code::resend && c != code::reject &&
           (c < code::get_fw_version + code::answer_offset ||
            c > code::get_screen + code::answer_offset);
}

// The length is handed on as 16 bits while the buffer is sized from the whole payload, so a
// payload must stay below 65536 bytes.
std::vector<uint8_t> encode(const reply &r) {
    std::vector<uint8_t> out(r.payload.size() + mxx::frame_overhead);
    mxx::build_frame(out.data(), r.code, r.payload.data(), uint16_t(r.payload.size()), r.param,
                     r.status);
    return out;
}

// The argument cfg has been moved from by the time the clock is set, hence cfg_.start_time. This
// relies on cfg_ being declared before clock_sec_, as members are initialised in declaration
// order.
instrument::instrument(instrument_config cfg, sim_log log, int64_t now_ms)
    : cfg_(std::move(cfg)), log_(std::move(log)), params_(params_size),
      flash_(ext_flash_size, 0xFF), clock_sec_(to_seconds(cfg_.start_time)), clock_ref_ms_(now_ms) {
    // The same seed gives the same parameter bytes in every run; the constant keeps this sequence
    // apart from the one for the screen.
    rng r(cfg_.seed ^ 0x5041524Dull);
    for (auto &b : params_)
        b = uint8_t(r.below(256));
    // params_answer() copies this many bytes and writes the 4-byte count without checks of its
    // own, so the count field must fit and the size must not exceed params_.
    cfg_.params_answer_size =
        std::clamp(cfg_.params_answer_size, int(params_count_offset + 4), int(params_size));
    cfg_.read_limit = std::min(cfg_.read_limit, max_read_data);
    first_table_ = log_.entries;
    // Values with the top bit set take no part in the maximum.
    for (const auto &e : first_table_)
        if (e.value < 0x80000000u)
            highest_value_ = std::max(highest_value_, e.value);
    // The first timed reading comes one whole interval after the start: created at 1000 with an
    // interval of 5000, it is due at 6000.
    if (cfg_.measure_every_ms > 0)
        next_reading_ms_ = now_ms + cfg_.measure_every_ms;
}

// Whole seconds since the reference are added to the set time, so 2500 ms add 2 s. A frozen clock
// shows the set time itself, which set_time can still change.
civil_time instrument::clock(int64_t now_ms) const {
    if (cfg_.frozen_clock)
        return from_seconds(clock_sec_);
    return from_seconds(clock_sec_ + floor_div(now_ms - clock_ref_ms_, 1000));
}

uint64_t instrument::fs_bytes() const {
    uint64_t n = 0;
    for (const auto &f : log_.files)
        n += f.second.size();
    return n;
}

std::optional<reply> instrument::handle(const frame &req, int64_t now_ms) {
    if (!is_request_code(req.code))
        return std::nullopt;
    // Timed readings that are due go first, so the command sees the log as it stands at now_ms.
    advance(now_ms);
    reply r;
    r.code = uint16_t(req.code + code::answer_offset);
    r.param = req.param;
    // Both handlers fill the same prepared answer and return nothing only for a code they do not
    // know. A code unknown to both gets a reject carrying the request's param. A known code with a
    // bad payload still gets its normal answer code, with an error status.
    if (auto out = generic(req, now_ms, r))
        return out;
    if (auto out = measuring(req, now_ms, r))
        return out;
    reply refuse;
    refuse.code = code::reject;
    refuse.param = req.param;
    return refuse;
}

std::optional<reply> instrument::generic(const frame &req, int64_t now_ms, reply &r) {
    const auto &p = req.payload;
    auto want = [&](size_t n) { return payload_size_is(p, n, r); };
    switch (req.code) {
    case code::get_fw_version:
        if (want(0))
            r.payload = text_field(cfg_.fw, 8);
        return r;
    case code::get_time:
        if (want(0)) {
            civil_time t = clock(now_ms);
            const int fields[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
            r.payload.resize(24);
            for (int i = 0; i < 6; ++i)
                mxx::put_u32(r.payload.data() + 4 * i, uint32_t(fields[i]));
        }
        return r;
    case code::set_time:
        if (want(24)) {
            // The fields are read as signed, so a negative one reaches civil_valid() as negative
            // rather than as a huge number.
            auto f = [&](int i) { return int32_t(mxx::get_u32(p.data() + 4 * i)); };
            civil_time t{f(0), f(1), f(2), f(3), f(4), f(5)};
            if (!civil_valid(t)) {
                r.status = status::bad_request;
            } else {
                // Time and reference change together: with the old reference, the time elapsed
                // since then would be added to the new setting.
                clock_sec_ = to_seconds(t);
                clock_ref_ms_ = now_ms;
            }
        }
        return r;
    case code::get_serial:
        if (want(0))
            r.payload = text_field(cfg_.serial, 8);
        return r;
    case code::get_model_rev:
        if (want(0))
            r.payload = u32_bytes(cfg_.model_rev);
        return r;
    case code::restart:
        // Only the state goes back to 0; log, files, clock and flash are kept.
        if (want(0))
            state_ = 0;
        return r;
    case code::erase_ext_flash:
        if (want(0)) {
            std::fill(flash_.begin(), flash_.end(), uint8_t(0xFF));
            r.payload = u32_bytes(0);
        }
        return r;
    case code::read_ext_flash:
        if (want(2)) {
            size_t addr = mxx::get_u16(p.data());
            // A read has a fixed length, so the last valid address is the flash size less
            // ext_flash_read. The sum is made in size_t and cannot wrap at 16 bits.
            if (addr + ext_flash_read > flash_.size())
                r.status = status::out_of_range;
            else
                r.payload.assign(flash_.begin() + long(addr),
                                 flash_.begin() + long(addr + ext_flash_read));
        }
        return r;
    case code::write_ext_flash:
        // The payload is a 2-byte address followed by the data. A write that would run past the
        // end is refused whole, and one with no data changes nothing.
        if (p.size() < 2) {
            r.status = status::bad_request;
        } else {
            size_t addr = mxx::get_u16(p.data()), n = p.size() - 2;
            if (addr + n > flash_.size())
                r.status = status::out_of_range;
            else
                std::copy(p.begin() + 2, p.end(), flash_.begin() + long(addr));
        }
        return r;
    case code::flash_fw:
        // Only the length is checked; the firmware shown by get_fw_version stays as configured.
        want(8);
        return r;
    case code::set_serial:
        // The field needs no terminator when all 8 bytes are used; a shorter serial ends at its
        // first NUL.
        if (want(8))
            cfg_.serial.assign(reinterpret_cast<const char *>(p.data()),
                               strnlen(reinterpret_cast<const char *>(p.data()), 8));
        return r;
    case code::set_model_rev:
        if (want(4))
            cfg_.model_rev = mxx::get_u32(p.data());
        return r;
    default:
        return std::nullopt;
    }
}

std::optional<reply> instrument::measuring(const frame &req, int64_t now_ms, reply &r) {
    const auto &p = req.payload;
    auto want = [&](size_t n) { return payload_size_is(p, n, r); };
    switch (req.code) {
    case code::memory_usage:
        if (want(0)) {
            uint64_t used = fs_bytes();
            std::string text = std::to_string(used) + " of " + std::to_string(max_fs_bytes) +
                               " bytes used in " + std::to_string(log_.files.size()) + " files";
            // The byte count goes out twice, as a number and then within a NUL-terminated text.
            // For 300 bytes in 3 files the number is 300 and the text begins with "300 of".
            r.payload = u32_bytes(uint32_t(used));
            r.payload.insert(r.payload.end(), text.begin(), text.end());
            r.payload.push_back(0);
        }
        return r;
    case code::send_event:
        if (want(4))
            last_event_ = int32_t(mxx::get_u32(p.data()));
        return r;
    case code::set_state:
        if (want(4))
            state_ = mxx::get_u32(p.data());
        return r;
    case code::get_state:
        if (want(0))
            r.payload = u32_bytes(state_);
        return r;
    case code::get_params:
        if (want(0))
            r.payload = params_answer();
        return r;
    case code::set_params:
        // The answer puts the log's entry count over bytes 94..97 whatever was written here.
        if (want(params_write_size))
            std::copy(p.begin(), p.end(), params_.begin());
        return r;
    case code::get_status:
        if (want(0))
            r.payload = status_answer();
        return r;
    case code::get_entry_list:
        if (want(4))
            entry_list(req, r);
        return r;
    case code::clear_logs:
        // The 4 payload bytes must be there, but their value is not passed on.
        if (want(4))
            clear_logs();
        return r;
    case code::file_info:
        if (want(file_req_size))
            file_info(req, r);
        return r;
    case code::write_file:
        // No fixed size is demanded before this call, unlike in the neighbouring cases.
        write_file(req, r);
        return r;
    case code::read_file:
        if (want(file_req_size))
            read_file(req, r);
        return r;
    case code::measure:
        if (want(0)) {
            take_reading(now_ms);
            // Counted up before it is sent, so the answer includes this reading.
            r.payload = u32_bytes(uint32_t(++measure_count_));
        }
        return r;
    case code::get_screen:
        if (want(0))
            r.payload = screen_answer();
        return r;
    default:
        return std::nullopt;
    }
}

std::vector<uint8_t> instrument::params_answer() const {
    std::vector<uint8_t> out(params_.begin(), params_.begin() + cfg_.params_answer_size);
    // A configured count replaces the real one, so a test can make the instrument claim more or
    // fewer entries than it holds. Only the copy is patched, not params_.
    uint32_t count = cfg_.reported_count.value_or(uint32_t(log_.entries.size()));
    mxx::put_u32(out.data() + params_count_offset, count);
    return out;
}

std::vector<uint8_t> instrument::status_answer() const {
    // Zero-filled because not every byte is written: the battery takes 12 and 13, the measure
    // count starts at 16, and 14 and 15 stay 0.
    std::vector<uint8_t> out(20, 0);
    mxx::put_u32(out.data(), uint32_t(log_.entries.size()));
    mxx::put_u32(out.data() + 4, uint32_t(fs_bytes()));
    mxx::put_u32(out.data() + 8, state_);
    mxx::put_u16(out.data() + 12, 3900); // battery, mV
    mxx::put_u32(out.data() + 16, uint32_t(measure_count_));
    return out;
}

std::vector<uint8_t> instrument::screen_answer() const {
    std::vector<uint8_t> out(1060);
    // The state is part of the seed, so repeated requests in one state give the same picture and a
    // change of state gives different noise.
    rng r(cfg_.seed ^ 0x5343524Eull ^ state_);
    for (auto &b : out)
        b = uint8_t(r.below(256));
    std::string head = "vexmo " + cfg_.serial;
    // The heading overwrites the start of the noise; the smaller size keeps a long configured
    // serial from running past the buffer.
    std::memcpy(out.data(), head.data(), std::min(head.size(), out.size()));
    return out;
}

} // namespace vexsim
