// SPDX-License-Identifier: MIT
// A check of the raw document for entity references, for an XML parser that lets undeclared
// ones through as text (wine's XmlLite does) where it should refuse them.
#ifndef VEXGEO_XML_ENTITIES_H
#define VEXGEO_XML_ENTITIES_H

#include <cstddef>
#include <string_view>

namespace vexgeo {

// The line (from 1) of the first reference to an entity other than lt, gt, amp, apos and quot
// in xml, outside comments, CDATA sections and processing instructions; 0 when there is none.
// Character references (&#...;) are not entities. From a DOCTYPE on nothing is looked at (0):
// the parser refuses it. A document in UTF-16 (a byte-order mark or a
// zero byte in its first two) is not looked at: 0.
size_t undeclared_entity_line(std::string_view xml);

} // namespace vexgeo

#endif
