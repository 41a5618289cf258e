// SPDX-License-Identifier: MIT
#include "messages.h"

#include "vexmoint.h"

namespace vexmo {

namespace {
thread_local message_sink *current_sink = nullptr;
} // namespace

message_scope::message_scope(message_sink *sink) : previous_(current_sink) { current_sink = sink; }

message_scope::~message_scope() { current_sink = previous_; }

void say(message_level level, const std::string &text) {
    if (current_sink && (level != message_level::trace || current_sink->verbose()))
        current_sink->message(level, text);
}

void error(const std::string &text) { say(message_level::error, text); }

void note(const std::string &text) { say(message_level::note, text); }

int32_t logged(const std::string &what, int32_t result) {
    if (current_sink && current_sink->verbose())
        current_sink->message(message_level::trace, what + " -> " + std::to_string(result) + " (" +
                                                        vexmo_strerror(result) + ")");
    return result;
}

// The library's texts already say what a user can do; adding advice here said it twice.
std::string explain(int32_t result) { return vexmo_strerror(result); }

} // namespace vexmo
