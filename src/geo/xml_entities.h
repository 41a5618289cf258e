// SPDX-License-Identifier: MIT
// A check of the raw document for entity references, for an XML parser that lets undeclared
// ones through as text (wine's XmlLite does) where it should refuse them.
#ifndef VEXGEO_XML_ENTITIES_H
#define VEXGEO_XML_ENTITIES_H

#include <cstddef>
#include <string>
#include <string_view>

namespace vexgeo {

// The line (from 1) of the first reference to an entity other than lt, gt, amp, apos and quot
// in xml, outside comments, CDATA sections and processing instructions; 0 when there is none.
// Character references (&#...;) are not entities. From a DOCTYPE on nothing is looked at (0):
// the parser refuses it. A document in UTF-16 (a byte-order mark or a
// zero byte in its first two) is not looked at: 0.
size_t undeclared_entity_line(std::string_view xml);

// The same check over a document given in pieces of any size, each looked at once.
class entity_scanner {
public:
    // The next piece: the line of the first such reference once one is seen (in this piece or
    // an earlier one), else 0.
    size_t feed(std::string_view piece);

private:
    enum class state { start, text, markup, inside, reference, done };
    void step(char c);
    state state_ = state::start;
    std::string head_;       // start: the first bytes; markup: "<" and what follows so far
    std::string_view close_; // inside: what ends it
    std::string tail_;       // inside: the last characters, fewer than close_ has
    std::string name_;       // reference: the name so far (up to 5 characters)
    bool long_name_ = false;
    size_t line_ = 1, found_ = 0;
};

} // namespace vexgeo

#endif
