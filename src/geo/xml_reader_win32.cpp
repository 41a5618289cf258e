// SPDX-License-Identifier: MIT
// The XML events read with Windows' XmlLite. MinGW has its header but no import library, so
// xmllite.dll is loaded at run time. DTD processing is prohibited: a DOCTYPE is an error, and
// with no DTD no entity can be declared, so nothing but the source is ever read. References to
// undeclared entities are looked for in the raw bytes as XmlLite takes them, since wine's
// XmlLite passes them through as text.
#include "xml_reader.h"
#include "xml_entities.h"

#include <windows.h>
#include <objidl.h>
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
// IUnknown's and ISequentialStream's, defined here for the same reason.
constexpr GUID iid_unknown = {
    0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID iid_sequential_stream = {
    0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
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

// The source as the stream XmlLite reads, each piece checked for entity references on its way
// in. It lives on read_xml's stack, past the reader that holds it.
class source_stream final : public ISequentialStream {
public:
    explicit source_stream(xml_source &source) : source_(source) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        if (IsEqualGUID(riid, iid_unknown) || IsEqualGUID(riid, iid_sequential_stream)) {
            *out = static_cast<ISequentialStream *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

    // Fills the buffer but at the end (S_FALSE then), as a file stream does. A source that
    // failed, or an entity reference seen, ends the stream too: wine's XmlLite asks again and
    // again after a failed read. read_xml looks at both before anything XmlLite says.
    HRESULT STDMETHODCALLTYPE Read(void *into, ULONG room, ULONG *read) override {
        ULONG got = 0;
        while (got < room && !failed_ && !entity_line_) {
            char *at = static_cast<char *>(into) + got;
            const std::ptrdiff_t n = source_.read(at, room - got, why_);
            if (n < 0) {
                failed_ = true;
            } else if (n == 0) {
                break;
            } else if (size_t line = scanner_.feed(std::string_view(at, size_t(n)))) {
                entity_line_ = line;
            } else {
                got += ULONG(n);
            }
        }
        if (read)
            *read = got;
        return got == room ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void *, ULONG, ULONG *) override {
        return STG_E_ACCESSDENIED;
    }

    bool failed() const { return failed_; }
    const std::string &why() const { return why_; }
    size_t entity_line() const { return entity_line_; }

private:
    xml_source &source_;
    entity_scanner scanner_;
    ULONG refs_ = 1;
    bool failed_ = false;
    std::string why_;
    size_t entity_line_ = 0;
};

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

bool read_xml(xml_source &source, xml_events &events, std::string &problem) {
    auto fail = [&](size_t line, const std::string &why) {
        problem = "line " + std::to_string(std::max<size_t>(line, 1)) + ": " + why;
        return false;
    };
    library xmllite;
    if (!xmllite.module)
        return fail(1, "xmllite.dll could not be loaded");
    auto create = reinterpret_cast<create_reader_fn>(
        reinterpret_cast<void *>(GetProcAddress(xmllite.module, "CreateXmlReader")));
    if (!create)
        return fail(1, "xmllite.dll has no CreateXmlReader");
    source_stream stream(source);
    com_ptr<IXmlReader> reader;
    if (FAILED(create(iid_xml_reader, reinterpret_cast<void **>(&reader.p), nullptr)) || !reader.p)
        return fail(1, "XmlLite could not make a reader");
    if (FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(reader->SetInput(static_cast<ISequentialStream *>(&stream))))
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
    // What stopped the reader: the source, an entity reference seen in it, or XmlLite itself.
    auto reader_failed = [&](HRESULT hr) {
        if (stream.failed()) {
            problem = stream.why();
            return false;
        }
        if (stream.entity_line())
            return fail(stream.entity_line(), "an entity other than the five predefined ones");
        return fail(line(), reader_complaint(hr));
    };
    // An event stopped it; an entity reference XmlLite has read ahead to still comes first, as
    // it would have had the document been looked at whole.
    auto stopped = [&] {
        if (stream.failed() || stream.entity_line())
            return reader_failed(S_OK);
        return fail(line(), why.empty() ? "stopped" : why);
    };
    XmlNodeType type;
    HRESULT hr;
    while ((hr = reader->Read(&type)) == S_OK) {
        // Nothing good comes after the stream ended early; wine's XmlLite may go on reporting
        // empty nodes at such an end.
        if (stream.failed() || stream.entity_line())
            return reader_failed(hr);
        switch (type) {
        case XmlNodeType_Element: {
            bool empty = reader->IsEmptyElement();
            if (FAILED(hr = read_start(reader.p, element, storage, attributes)))
                return reader_failed(hr);
            if (!events.start_element(element.ns, element.local, attributes, why) ||
                (empty && !events.end_element(why)))
                return stopped();
            break;
        }
        case XmlNodeType_EndElement:
            if (!events.end_element(why))
                return stopped();
            break;
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
        case XmlNodeType_Whitespace: {
            const WCHAR *text = nullptr;
            UINT length = 0;
            if (FAILED(hr = reader->GetValue(&text, &length)))
                return reader_failed(hr);
            if (!events.text(to_utf8(text, length), why))
                return stopped();
            break;
        }
        case XmlNodeType_DocumentType:
            return fail(line(), "a DOCTYPE is not allowed");
        default:
            break;
        }
    }
    if (hr != S_FALSE || stream.failed() || stream.entity_line())
        return reader_failed(hr);
    return true;
}

} // namespace vexgeo
