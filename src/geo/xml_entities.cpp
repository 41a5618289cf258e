// SPDX-License-Identifier: MIT
// Entity references found in the raw bytes of an ASCII-compatible document.
#include "xml_entities.h"

#include <algorithm>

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

} // namespace

size_t undeclared_entity_line(std::string_view xml) {
    if (xml.size() >= 2 && (xml[0] == '\0' || xml[1] == '\0' || xml.starts_with("\xff\xfe") ||
                            xml.starts_with("\xfe\xff")))
        return 0;
    size_t line = 1;
    for (size_t i = 0; i < xml.size(); ++i) {
        char c = xml[i];
        if (c == '\n') {
            ++line;
        } else if (c == '<') {
            std::string_view rest = xml.substr(i);
            std::string_view open, close;
            if (rest.starts_with("<!--"))
                open = "<!--", close = "-->";
            else if (rest.starts_with("<![CDATA["))
                open = "<![CDATA[", close = "]]>";
            else if (rest.starts_with("<?"))
                open = "<?", close = "?>";
            else if (rest.starts_with("<!DOCTYPE"))
                return 0; // refused whole by the parser, which reads no DTD
            else
                continue;
            size_t end = xml.find(close, i + open.size());
            if (end == std::string_view::npos)
                return 0; // unterminated: the parser says so
            line += std::count(xml.begin() + i, xml.begin() + end, '\n');
            i = end + close.size() - 1;
        } else if (c == '&' && i + 1 < xml.size() && xml[i + 1] != '#') {
            size_t end = i + 1;
            while (end < xml.size() && name_char(xml[end]))
                ++end;
            // A lone & is not well formed, which is for the parser to say.
            if (end > i + 1 && end < xml.size() && xml[end] == ';' &&
                !predefined(xml.substr(i + 1, end - i - 1)))
                return line;
        }
    }
    return 0;
}

} // namespace vexgeo
