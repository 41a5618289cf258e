// SPDX-License-Identifier: MIT
// What the C ABI's functions share: the caller's message callback as the thread's sink, and the
// time options as a C caller gives them.
#ifndef VEXMO_ABI_SUPPORT_H
#define VEXMO_ABI_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "folder_geo.h"
#include "messages.h"

namespace vexmo {

// The message, user and verbose members of a caller's options as this thread's sink for the
// length of one call.
template <class Options> class callback_sink : public message_sink {
public:
    explicit callback_sink(const Options &o) : o_(o) {}
    void message(message_level level, const std::string &text) override {
        if (o_.message)
            o_.message(int32_t(level), text.c_str(), o_.user);
    }
    bool verbose() const override { return o_.verbose != 0; }

private:
    const Options &o_;
};

// from into a caller's buffer of size bytes, terminated and cut to fit; nothing when there is
// no buffer.
inline void copy_text(const std::string &from, char *to, int64_t size) {
    if (!to || size <= 0)
        return;
    size_t n = std::min(from.size(), size_t(size - 1));
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// utc_offset, tz (null when not given) and no_clock_correction checked as vexmo's command line
// checks them; false with the reason said as an error.
inline bool time_from_c(const char *utc_offset, const char *tz, int32_t no_clock_correction,
                        time_choice &out) {
    std::string problem;
    if (utc_offset && tz)
        problem = "--utc-offset and --tz: give one of them, not both";
    else if (make_time_choice(utc_offset ? std::optional<std::string>(utc_offset) : std::nullopt,
                              tz ? std::optional<std::string>(tz) : std::nullopt,
                              no_clock_correction != 0, out, problem))
        return true;
    error(problem);
    return false;
}

} // namespace vexmo

#endif
