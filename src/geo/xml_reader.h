// SPDX-License-Identifier: MIT
// One small event interface over the platform's XML parser (expat on POSIX, XmlLite on Windows),
// so that the GPX reader is pure code and the same on both. No DTD is ever read: a DOCTYPE, an
// entity declaration and any entity reference but the five predefined are refused.
#ifndef VEXGEO_XML_READER_H
#define VEXGEO_XML_READER_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vexgeo {

// A name split by its namespace: ns is the URI ("" when none), local the part after any prefix.
struct xml_attribute {
    std::string_view ns, local, value; // value: entities and character references resolved
};

// The events of one document in order. Each returns false to stop the reading, with why set to
// a text (no line number: the reader adds it). The views live for the call only.
class xml_events {
public:
    virtual ~xml_events() = default;
    // Namespace declarations (xmlns, xmlns:p) are not among attributes.
    virtual bool start_element(std::string_view ns, std::string_view local,
                               std::span<const xml_attribute> attributes, std::string &why) = 0;
    virtual bool end_element(std::string &why) = 0;
    // Character data, in one or several pieces, CDATA and whitespace between elements included.
    virtual bool text(std::string_view piece, std::string &why) = 0;
};

// Where a document's bytes come from, a piece at a time, so that no document is held whole.
class xml_source {
public:
    virtual ~xml_source() = default;
    // Up to room bytes of the document into buffer: how many were put there, 0 at its end, or
    // -1 with why set when the rest cannot be had.
    virtual std::ptrdiff_t read(char *buffer, size_t room, std::string &why) = 0;
};

// A document held in memory.
class xml_memory_source final : public xml_source {
public:
    explicit xml_memory_source(std::string_view xml) : rest_(xml) {}
    std::ptrdiff_t read(char *buffer, size_t room, std::string &why) override;

private:
    std::string_view rest_;
};

// Reads the document from source (UTF-8 or as its declaration says) and hands its events to
// events. true when the whole document was read, was well formed and no event stopped it; else
// false with problem set to "line N: why" (a stopping event's why, or the parser's complaint),
// or to the source's why alone when the source failed.
bool read_xml(xml_source &source, xml_events &events, std::string &problem);

} // namespace vexgeo

#endif
