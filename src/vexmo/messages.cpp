// SPDX-License-Identifier: MIT
#include "messages.h"

#include "vexmoint.h"

namespace vexmo {

namespace {
// Routes messages to the sink of the current thread. A message_scope installs a sink and restores
// the previous one when it ends, so scopes must end in reverse order of their start. A thread
// without a scope has no sink, and its messages are dropped.
thread_local message_sink *current_sink = nullptr;
} // namespace

message_scope::message_scope(message_sink *sink) : previous_(current_sink) { current_sink = sink; }

message_scope::~message_scope() { current_sink = previous_; }

// Trace messages need a verbose sink; errors and notes go to the sink in either case.
void say(message_level level, const std::string &text) {
    if (current_sink && (level != message_level::trace || current_sink->verbose()))
        current_sink->message(level, text);
}

void error(const std::string &text) { say(message_level::error, text); }

void note(const std::string &text) { say(message_level::note, text); }

// Hands the result back unchanged, so a call can be wrapped where it stands.
int32_t logged(const std::string &what, int32_t result) {
    if (current_sink && current_sink->verbose())
        current_sink->message(message_level::trace, what + " -> " + std::to_string(result) +
                                                         " (" + vexmo_strerror(result) + ")");
    return result;
}

// Adds advice only where the user can act; other results keep the library's text.
std::string explain(int32_t result) {
    std::string text = vexmo_strerror(result);
    switch (result) {
    case VEXMO_LINK_ERR_PERMISSION:
#ifdef _WIN32
        text += "; check that no other program uses the port";
#else
        text += "; install the udev rule (60-vexmoint.rules in lib/udev/rules.d) and plug the "
                "instrument in again, or add your user to the dialout group";
#endif
        break;
    case VEXMO_LINK_ERR_BUSY:
        text += "; close the other program that has the instrument open";
        break;
    case VEXMO_NO_ANSWER:
        text += "; check the cable and that the instrument is switched on";
        break;
    default:
        break;
    }
    return text;
}

} // namespace vexmo
