// SPDX-License-Identifier: MIT
// The raw-buffer check for entity references that stands in where a parser lets them through.
#include <gtest/gtest.h>

#include <string>

#include "xml_entities.h"

namespace {

TEST(XmlEntities, FindsUndeclaredReferencesOutsideCommentsCdataAndInstructions) {
    struct entity_case {
        std::string xml;
        size_t line;
    };
    const entity_case cases[] = {
        {"<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;</a>", 0},
        {"<a>\n\n x&xxe;y</a>", 3},
        {"<a b=\"&xxe;\"/>", 1},
        {"<a>&amp;xxe;</a>", 0}, // an escaped & is text
        {"<a><!-- &xxe; \n --><![CDATA[\n&xxe;]]><?pi &xxe;?>\n&no;</a>", 4},
        {"<a><!-- &xxe; -->&ok</a>", 0}, // not well formed, but no entity: the parser's to say
        {"<a><![CDATA[ &xxe; </a>", 0},
        {"<!DOCTYPE a [<!ENTITY e \"&f;\">]><a>&e;</a>", 0},
        {std::string("\xff\xfe<\0&\0x\0;\0", 10), 0},
    };
    for (const entity_case &c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(vexgeo::undeclared_entity_line(c.xml), c.line);
    }
}

} // namespace
