// SPDX-License-Identifier: MIT
// The XML events read with expat. Namespaces are split by expat (a newline between URI and local
// name, since no URI holds one). No external-entity handler is set, so nothing outside the buffer
// is ever read, and expat's own guard against entity amplification stays as it is.
#include "xml_reader.h"

#include <expat.h>

#include <vector>

namespace vexgeo {
namespace {

constexpr char ns_separator = '\n';
// What the parser is handed at a time: large enough that a call costs nothing against the text.
constexpr size_t piece_size = 64 * 1024;

struct parse_state {
    parse_state(XML_Parser p, xml_events &e) : parser(p), events(e) {}
    XML_Parser parser;
    xml_events &events;
    bool stopped = false; // by one of our handlers, for why
    std::string why;
    unsigned long line = 0; // where it stopped
    std::vector<xml_attribute> attributes;
};

void split_name(const XML_Char *name, std::string_view &ns, std::string_view &local) {
    std::string_view whole(name);
    size_t cut = whole.find(ns_separator);
    if (cut == std::string_view::npos) {
        ns = {};
        local = whole;
    } else {
        ns = whole.substr(0, cut);
        local = whole.substr(cut + 1);
    }
}

void stop(parse_state &s) {
    s.stopped = true;
    s.line = XML_GetCurrentLineNumber(s.parser);
    XML_StopParser(s.parser, XML_FALSE);
}

void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **atts) {
    auto &s = *static_cast<parse_state *>(data);
    if (s.stopped)
        return;
    s.attributes.clear();
    for (const XML_Char **a = atts; a[0] != nullptr; a += 2) {
        xml_attribute attribute;
        split_name(a[0], attribute.ns, attribute.local);
        attribute.value = a[1];
        s.attributes.push_back(attribute);
    }
    std::string_view ns, local;
    split_name(name, ns, local);
    if (!s.events.start_element(ns, local, s.attributes, s.why))
        stop(s);
}

void XMLCALL on_end(void *data, const XML_Char *) {
    auto &s = *static_cast<parse_state *>(data);
    // Expat still reports the end of an empty element whose start stopped it.
    if (s.stopped)
        return;
    if (!s.events.end_element(s.why))
        stop(s);
}

void XMLCALL on_text(void *data, const XML_Char *text, int length) {
    auto &s = *static_cast<parse_state *>(data);
    if (s.stopped)
        return;
    if (!s.events.text(std::string_view(text, static_cast<size_t>(length)), s.why))
        stop(s);
}

void XMLCALL on_doctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int) {
    auto &s = *static_cast<parse_state *>(data);
    s.why = "a DOCTYPE is not allowed";
    stop(s);
}

void XMLCALL on_entity_declaration(void *data, const XML_Char *, int, const XML_Char *, int,
                                   const XML_Char *, const XML_Char *, const XML_Char *,
                                   const XML_Char *) {
    auto &s = *static_cast<parse_state *>(data);
    s.why = "an entity declaration is not allowed";
    stop(s);
}

std::string parser_complaint(XML_Error code) {
    if (code == XML_ERROR_UNDEFINED_ENTITY)
        return "an entity other than the five predefined ones";
    const XML_LChar *text = XML_ErrorString(code);
    return std::string("not well-formed XML (") + (text ? text : "unknown error") + ")";
}

} // namespace

bool read_xml(xml_source &source, xml_events &events, std::string &problem) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, ns_separator);
    if (parser == nullptr) {
        problem = "line 1: out of memory";
        return false;
    }
    parse_state s(parser, events);
    XML_SetUserData(parser, &s);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    XML_SetEntityDeclHandler(parser, on_entity_declaration);
    bool ok = true, source_failed = false;
    for (bool last = false; ok && !last;) {
        void *buffer = XML_GetBuffer(parser, int(piece_size));
        if (buffer == nullptr) {
            problem =
                "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": out of memory";
            XML_ParserFree(parser);
            return false;
        }
        const std::ptrdiff_t n = source.read(static_cast<char *>(buffer), piece_size, problem);
        if (n < 0) {
            ok = false;
            source_failed = true;
            break;
        }
        last = n == 0;
        ok = XML_ParseBuffer(parser, int(n), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
    }
    if (!ok && !source_failed) {
        if (s.stopped) {
            problem = "line " + std::to_string(s.line) + ": " + (s.why.empty() ? "stopped" : s.why);
        } else {
            problem = "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                      parser_complaint(XML_GetErrorCode(parser));
        }
    }
    XML_ParserFree(parser);
    return ok;
}

} // namespace vexgeo
