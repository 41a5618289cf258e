// SPDX-License-Identifier: MIT
// Entity references found in the raw bytes of an ASCII-compatible document, a byte at a time, so
// that a document read in pieces is checked as it goes.
#include "xml_entities.h"

#include <algorithm>
#include <array>

namespace vexgeo {
namespace {

bool name_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || u >= 0x80;
}

bool predefined(std::string_view name) {
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

// What the markup opened by each start is closed by; an empty close: a DOCTYPE, refused whole by
// the parser, which reads no DTD.
struct opening {
    std::string_view open, close;
};
constexpr std::array<opening, 4> openings{{
    {"<!--", "-->"},
    {"<![CDATA[", "]]>"},
    {"<?", "?>"},
    {"<!DOCTYPE", ""},
}};

} // namespace

void entity_scanner::step(char c) {
    switch (state_) {
    case state::markup: {
        head_ += c;
        bool prefix = false;
        for (const opening &o : openings) {
            if (head_ == o.open) {
                state_ = o.close.empty() ? state::done : state::inside;
                close_ = o.close;
                tail_.clear();
                return;
            }
            prefix = prefix || o.open.starts_with(head_);
        }
        if (prefix)
            return;
        state_ = state::text; // an element's tag: c is text again
        break;
    }
    case state::inside:
        if (c == '\n')
            ++line_;
        tail_ += c;
        if (std::string_view(tail_).ends_with(close_)) {
            state_ = state::text;
        } else if (tail_.size() == close_.size()) {
            tail_.erase(0, 1);
        }
        return;
    case state::reference:
        if (name_char(c) && !(name_.empty() && c == '#')) {
            if (name_.size() < 5)
                name_ += c;
            else
                long_name_ = true;
            return;
        }
        if (c == ';' && !name_.empty() && (long_name_ || !predefined(name_))) {
            found_ = line_;
            state_ = state::done;
            return;
        }
        state_ = state::text; // a character reference, or no reference at all: c is text again
        break;
    case state::done:
        return;
    case state::start:
    case state::text:
        break;
    }
    if (c == '\n') {
        ++line_;
    } else if (c == '<') {
        state_ = state::markup;
        head_.assign(1, '<');
    } else if (c == '&') {
        state_ = state::reference;
        name_.clear();
        long_name_ = false;
    }
}

size_t entity_scanner::feed(std::string_view piece) {
    if (state_ == state::start) {
        const size_t n = std::min(piece.size(), 2 - head_.size());
        head_.append(piece.substr(0, n));
        piece.remove_prefix(n);
        if (head_.size() < 2)
            return 0;
        if (head_[0] == '\0' || head_[1] == '\0' || head_ == "\xff\xfe" || head_ == "\xfe\xff") {
            state_ = state::done;
            return 0;
        }
        const std::string first = head_;
        state_ = state::text;
        for (char c : first)
            step(c);
    }
    for (char c : piece) {
        if (state_ == state::done)
            break;
        step(c);
    }
    return found_;
}

size_t undeclared_entity_line(std::string_view xml) {
    entity_scanner scanner;
    return scanner.feed(xml);
}

} // namespace vexgeo
