// SPDX-License-Identifier: MIT
// The XML events read with Windows' XmlLite. MinGW has its header but no import library, so
// xmllite.dll is loaded at run time. DTD processing is prohibited: a DOCTYPE is an error, and
// with no DTD no entity can be declared, so nothing outside the buffer is ever read. References
// to undeclared entities are looked for in the raw buffer first, since wine's XmlLite passes
// them through as text.
#include "xml_reader.h"
#include "xml_entities.h"

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <xmllite.h>

#include "utf16.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vexgeo {
namespace {

// IID_IXmlReader, defined here: its GUID's definition lives in the import library MinGW lacks.
constexpr GUID iid_xml_reader = {
    0x7279fc81, 0x709d, 0x4095, {0xb6, 0x3d, 0x69, 0xfe, 0x4b, 0x0d, 0x90, 0x30}};
constexpr std::wstring_view xmlns_uri = L"http://www.w3.org/2000/xmlns/";

using create_reader_fn = HRESULT(WINAPI *)(REFIID, void **, IMalloc *);

template <class T> struct com_ptr {
    T *p = nullptr;
    ~com_ptr() {
        if (p)
            p->Release();
    }
    T *operator->() const { return p; }
};

struct library {
    HMODULE module = LoadLibraryW(L"xmllite.dll");
    ~library() {
        if (module)
            FreeLibrary(module);
    }
};

std::string to_utf8(const WCHAR *text, UINT length) {
    return utf16::to_utf8(std::wstring_view(text, length));
}

std::string reader_complaint(HRESULT hr) {
    switch (static_cast<unsigned long>(hr)) {
    case WC_E_DTDPROHIBITED:
    case WC_E_DECLDOCTYPE:
        return "a DOCTYPE is not allowed";
    case WC_E_DECLENTITY:
        return "an entity declaration is not allowed";
    case WC_E_UNDECLAREDENTITY:
    case WC_E_NOEXTERNALENTITYREF:
        return "an entity other than the five predefined ones";
    case MX_E_INPUTEND:
        return "not well-formed XML (the document ends too early)";
    case MX_E_ENCODING:
        return "not well-formed XML (unreadable encoding)";
    }
    char text[64];
    std::snprintf(text, sizeof text, "not well-formed XML (XmlLite 0x%08lX)",
                  static_cast<unsigned long>(hr));
    return text;
}

struct element_text {
    std::string ns, local;
};

// One element's start: its names and attributes converted to UTF-8, without namespace
// declarations.
HRESULT read_start(IXmlReader *reader, element_text &element, std::vector<std::string> &storage,
                   std::vector<xml_attribute> &attributes) {
    const WCHAR *text = nullptr;
    UINT length = 0;
    HRESULT hr = reader->GetNamespaceUri(&text, &length);
    if (FAILED(hr))
        return hr;
    element.ns = to_utf8(text, length);
    if (FAILED(hr = reader->GetLocalName(&text, &length)))
        return hr;
    element.local = to_utf8(text, length);
    storage.clear();
    for (hr = reader->MoveToFirstAttribute(); hr == S_OK; hr = reader->MoveToNextAttribute()) {
        if (FAILED(hr = reader->GetNamespaceUri(&text, &length)))
            return hr;
        if (std::wstring_view(text, length) == xmlns_uri)
            continue;
        storage.push_back(to_utf8(text, length));
        if (FAILED(hr = reader->GetLocalName(&text, &length)))
            return hr;
        storage.push_back(to_utf8(text, length));
        if (FAILED(hr = reader->GetValue(&text, &length)))
            return hr;
        storage.push_back(to_utf8(text, length));
    }
    if (FAILED(hr))
        return hr;
    attributes.clear();
    for (size_t i = 0; i + 2 < storage.size(); i += 3)
        attributes.push_back({storage[i], storage[i + 1], storage[i + 2]});
    return reader->MoveToElement();
}

} // namespace

bool read_xml(std::string_view xml, xml_events &events, std::string &problem) {
    auto fail = [&](size_t line, const std::string &why) {
        problem = "line " + std::to_string(std::max<size_t>(line, 1)) + ": " + why;
        return false;
    };
    if (xml.size() > 0x7fffffffu)
        return fail(1, "the document is too large");
    if (size_t line = undeclared_entity_line(xml))
        return fail(line, "an entity other than the five predefined ones");
    library xmllite;
    if (!xmllite.module)
        return fail(1, "xmllite.dll could not be loaded");
    auto create = reinterpret_cast<create_reader_fn>(
        reinterpret_cast<void *>(GetProcAddress(xmllite.module, "CreateXmlReader")));
    if (!create)
        return fail(1, "xmllite.dll has no CreateXmlReader");
    com_ptr<IStream> stream;
    stream.p = SHCreateMemStream(reinterpret_cast<const BYTE *>(xml.data()),
                                 static_cast<UINT>(xml.size()));
    if (!stream.p)
        return fail(1, "out of memory");
    com_ptr<IXmlReader> reader;
    if (FAILED(create(iid_xml_reader, reinterpret_cast<void **>(&reader.p), nullptr)) || !reader.p)
        return fail(1, "XmlLite could not make a reader");
    if (FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(reader->SetInput(stream.p)))
        return fail(1, "XmlLite refused its settings");

    element_text element;
    std::vector<std::string> storage;
    std::vector<xml_attribute> attributes;
    std::string why;
    auto line = [&] {
        UINT n = 0;
        reader->GetLineNumber(&n);
        return n;
    };
    XmlNodeType type;
    HRESULT hr;
    while ((hr = reader->Read(&type)) == S_OK) {
        switch (type) {
        case XmlNodeType_Element: {
            bool empty = reader->IsEmptyElement();
            if (FAILED(hr = read_start(reader.p, element, storage, attributes)))
                return fail(line(), reader_complaint(hr));
            if (!events.start_element(element.ns, element.local, attributes, why) ||
                (empty && !events.end_element(why)))
                return fail(line(), why.empty() ? "stopped" : why);
            break;
        }
        case XmlNodeType_EndElement:
            if (!events.end_element(why))
                return fail(line(), why.empty() ? "stopped" : why);
            break;
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
        case XmlNodeType_Whitespace: {
            const WCHAR *text = nullptr;
            UINT length = 0;
            if (FAILED(hr = reader->GetValue(&text, &length)))
                return fail(line(), reader_complaint(hr));
            if (!events.text(to_utf8(text, length), why))
                return fail(line(), why.empty() ? "stopped" : why);
            break;
        }
        case XmlNodeType_DocumentType:
            return fail(line(), "a DOCTYPE is not allowed");
        default:
            break;
        }
    }
    if (hr != S_FALSE)
        return fail(line(), reader_complaint(hr));
    return true;
}

} // namespace vexgeo
