// SPDX-License-Identifier: MIT
// The raw-buffer check for entity references that stands in where a parser lets them through.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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
        {"<a>&quot5;&quotx;</a>", 1}, // longer than a predefined name
        {"<a><!--->&x;--></a>", 0},   // "-->" only where the comment's own dashes end
        {"<a><?->\n?>&x;</a>", 2},
        {"<!-x&y;", 1},
    };
    for (const entity_case &c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(vexgeo::undeclared_entity_line(c.xml), c.line);
        // Pieces of every size, a markup start or a name cut anywhere, find the same line.
        for (size_t step = 1; step <= 4; ++step) {
            vexgeo::entity_scanner scanner;
            size_t found = 0;
            for (size_t at = 0; at < c.xml.size(); at += step)
                found = scanner.feed(std::string_view(c.xml).substr(at, step));
            EXPECT_EQ(found, c.line) << "pieces of " << step;
        }
    }
}

} // namespace
