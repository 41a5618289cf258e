// SPDX-License-Identifier: MIT
// Where the messages of the code below the commands go: to the sink the calling thread set, so
// that the program prints them and a library call hands them to its caller, and two threads'
// downloads never mix their messages.
#ifndef VEXMO_MESSAGES_H
#define VEXMO_MESSAGES_H

#include <cstdint>
#include <string>

namespace vexmo {

// The same numbers as vexmolog.h's message levels.
enum class message_level : int32_t { note = 0, error = 1, trace = 2 };

class message_sink {
public:
    virtual ~message_sink() = default;
    // text is plain, not yet made safe for a terminal.
    virtual void message(message_level level, const std::string &text) = 0;
    // Whether trace messages are wanted; when not, none are made.
    virtual bool verbose() const = 0;
};

// Sends this thread's messages to sink while it lives, then back to where they went before.
// With no sink set, messages are dropped.
class message_scope {
public:
    explicit message_scope(message_sink *sink);
    ~message_scope();
    message_scope(const message_scope &) = delete;
    message_scope &operator=(const message_scope &) = delete;

private:
    message_sink *previous_;
};

// A message of any level to this thread's sink; a trace only when the sink is verbose.
void say(message_level level, const std::string &text);
// A failure, said in words a user can act on.
void error(const std::string &text);
// What is going on.
void note(const std::string &text);
// A trace "<what> -> <result> (<meaning>)" when verbose. Returns result.
int32_t logged(const std::string &what, int32_t result);

// The library's text for a result: what went wrong and what a user can do about it.
std::string explain(int32_t result);

} // namespace vexmo

#endif
