#include "pdf/metadata/VellixXmp.h"

#include "pdf/metadata/VellixTextString.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <mutex>
#include <memory>
#include <vector>

namespace vellix {

namespace {

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

std::string Text(std::string_view text) {
    return std::string(text);
}

struct TXmpNamespace {
    const char* Prefix;
    std::string_view Uri;
};

// The prefixes the queries use; a packet may bind other prefixes to the same namespaces.
constexpr TXmpNamespace Namespaces[] = {
    {"x", XmpNsMeta},  {"rdf", XmpNsRdf}, {"dc", XmpNsDc},
    {"xmp", XmpNsXmp}, {"pdf", XmpNsPdf}, {"pdfaid", XmpNsPdfaid},
};

std::string_view NamespaceOf(std::string_view prefix) {
    for (const auto& ns : Namespaces) {
        if (prefix == ns.Prefix) return ns.Uri;
    }
    return {};
}

void IgnoreXmlError(void*, xmlErrorPtr) {}

// The nodes that expression selects, relative to context (the document when null). A query
// that fails selects nothing.
std::vector<xmlNodePtr> Select(xmlDocPtr doc, xmlNodePtr context, const char* expression) {
    // One query context per thread, made once with the six prefixes registered: making a
    // context registers every XPath function anew, which cost more than the queries.
    struct TContextDeleter {
        void operator()(xmlXPathContextPtr query) const { xmlXPathFreeContext(query); }
    };
    thread_local std::unique_ptr<xmlXPathContext, TContextDeleter> cached = [] {
        std::unique_ptr<xmlXPathContext, TContextDeleter> made(xmlXPathNewContext(nullptr));
        if (made) {
            made->error = IgnoreXmlError;
            for (const auto& ns : Namespaces) {
                xmlXPathRegisterNs(made.get(), X(ns.Prefix), X(Text(ns.Uri).c_str()));
            }
        }
        return made;
    }();
    std::vector<xmlNodePtr> nodes;
    xmlXPathContextPtr query = cached.get();
    if (!query) return nodes;
    query->doc = doc;
    query->node = context ? context : reinterpret_cast<xmlNodePtr>(doc);
    if (xmlXPathObjectPtr result = xmlXPathEvalExpression(X(expression), query)) {
        if (result->type == XPATH_NODESET && result->nodesetval) {
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                nodes.push_back(result->nodesetval->nodeTab[i]);
            }
        }
        xmlXPathFreeObject(result);
    }
    query->doc = nullptr;
    query->node = nullptr;
    return nodes;
}

xmlNodePtr SelectFirst(xmlDocPtr doc, xmlNodePtr context, const char* expression) {
    const std::vector<xmlNodePtr> nodes = Select(doc, context, expression);
    return nodes.empty() ? nullptr : nodes.front();
}

bool IsBlank(const xmlChar* content) {
    if (!content) return true;
    for (; *content; ++content) {
        if (*content != ' ' && *content != '\t' && *content != '\n' && *content != '\r') {
            return false;
        }
    }
    return true;
}

// Removes the whitespace that only indents elements (blank text beside element children),
// so that the serialiser can indent the whole tree consistently. Text of elements without
// element children and text under xml:space="preserve" stays.
void RemoveIndentation(xmlNodePtr element) {
    bool hasElements = false;
    for (xmlNodePtr child = element->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) hasElements = true;
    }
    if (!hasElements) return;
    const bool preserve = xmlNodeGetSpacePreserve(element) == 1;
    for (xmlNodePtr child = element->children; child;) {
        xmlNodePtr next = child->next;
        if (child->type == XML_ELEMENT_NODE) {
            RemoveIndentation(child);
        } else if (!preserve && child->type == XML_TEXT_NODE && IsBlank(child->content)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        child = next;
    }
}

// The packet starts at its header: comments and instructions before the first "xpacket"
// instruction are dropped.
void DropLeadingNodes(xmlDocPtr doc) {
    xmlNodePtr header = nullptr;
    for (xmlNodePtr node = doc->children; node && !header; node = node->next) {
        if (node->type == XML_PI_NODE && xmlStrEqual(node->name, X("xpacket"))) header = node;
    }
    while (header && doc->children != header &&
           (doc->children->type == XML_COMMENT_NODE || doc->children->type == XML_PI_NODE)) {
        xmlNodePtr node = doc->children;
        xmlUnlinkNode(node);
        xmlFreeNode(node);
    }
}

// Text as XML content: UTF-8, with the characters XML 1.0 cannot carry at all (C0 controls
// other than tab, line feed and carriage return) replaced by U+FFFD, so that the written
// packet always parses again.
std::string XmlContent(std::u16string_view text) {
    std::u16string clean(text);
    for (char16_t& c : clean) {
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) c = 0xFFFD;
    }
    return EncodeUtf8Text(clean);
}

// The namespace declaration for uri in scope at node, declared on node with prefix when none
// is in scope.
xmlNsPtr NamespaceAt(xmlDocPtr doc, xmlNodePtr node, std::string_view uri, const char* prefix) {
    const std::string href(uri);
    if (xmlNsPtr ns = xmlSearchNsByHref(doc, node, X(href.c_str()))) return ns;
    return xmlNewNs(node, X(href.c_str()), X(prefix));
}

bool DeclaresNamespace(xmlNodePtr node, std::string_view uri) {
    for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
        if (ns->prefix && ns->href && uri == reinterpret_cast<const char*>(ns->href)) {
            return true;
        }
    }
    return false;
}

bool IsDigits(std::u16string_view text) {
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

} // namespace

void InitialiseXmlServices() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

struct TVellixXMP::TImpl {
    xmlDocPtr Doc = nullptr;

    void Reset(xmlDocPtr doc = nullptr) {
        if (Doc) xmlFreeDoc(Doc);
        Doc = doc;
    }
    ~TImpl() { Reset(); }
};

std::u16string XmpDateFromPdfDate(std::u16string_view date) {
    if (date.size() < 16 || date.substr(0, 2) != u"D:" || !IsDigits(date.substr(2, 14))) {
        return std::u16string(date);
    }
    std::u16string out;
    out += date.substr(2, 4);
    out += u'-';
    out += date.substr(6, 2);
    out += u'-';
    out += date.substr(8, 2);
    out += u'T';
    out += date.substr(10, 2);
    out += u':';
    out += date.substr(12, 2);
    out += u':';
    out += date.substr(14, 2);
    const std::u16string_view zone = date.substr(16);
    if (!zone.empty() && zone[0] == u'Z') {
        out += u'Z';
    } else if (zone.size() >= 3 && (zone[0] == u'+' || zone[0] == u'-') &&
               IsDigits(zone.substr(1, 2))) {
        out += zone.substr(0, 3);
        out += u':';
        const bool minutes = zone.size() >= 6 && IsDigits(zone.substr(4, 2));
        out += minutes ? zone.substr(4, 2) : u"00";
    }
    return out;
}

TVellixXMP::TVellixXMP() : FImpl(std::make_unique<TImpl>()) {
    InitialiseXmlServices();
    BuildDefaultPacket();
}

TVellixXMP::~TVellixXMP() = default;

void TVellixXMP::BuildDefaultPacket() {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    FImpl->Reset(doc);
    if (!doc) return;
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc),
                xmlNewDocPI(doc, X("xpacket"),
                            X("begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"")));
    xmlNodePtr meta = xmlNewDocNode(doc, nullptr, X("xmpmeta"), nullptr);
    xmlSetNs(meta, xmlNewNs(meta, X(Text(XmpNsMeta).c_str()), X("x")));
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), meta);
    xmlNodePtr rdf = xmlNewDocNode(doc, nullptr, X("RDF"), nullptr);
    xmlSetNs(rdf, xmlNewNs(rdf, X(Text(XmpNsRdf).c_str()), X("rdf")));
    xmlAddChild(meta, rdf);
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), xmlNewDocPI(doc, X("xpacket"), X("end=\"w\"")));

    SetProperty("dc", "format", u"application/pdf");
    SetProperty("dc", "creator", u"");
    SetProperty("dc", "description", u"");
    SetProperty("dc", "title", u"");
    SetProperty("xmp", "CreatorTool", u"");
    SetProperty("xmp", "CreateDate", u"");
    SetProperty("xmp", "ModifyDate", u"");
    SetProperty("pdf", "Keywords", u"");
    SetProperty("pdf", "Producer", u"");
}

bool TVellixXMP::LoadPacket(TBytesView bytes) {
    FImpl->Reset();
    for (auto& text : FRemembered) text.clear();
    if (bytes.empty()) {
        BuildDefaultPacket();
        return true;
    }
    // Malformed UTF-8 is repaired first, so that a stray byte does not make a packet unusable.
    const std::string text = EncodeUtf8Text(DecodeUtf8Text(bytes));
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    FImpl->Reset(doc);

    xmlNodePtr meta = SelectFirst(doc, nullptr, "/x:xmpmeta");
    if (!meta) {
        BuildDefaultPacket();
        return true;
    }
    RemoveIndentation(meta);
    DropLeadingNodes(doc);
    if (!SelectFirst(doc, nullptr, "/x:xmpmeta/rdf:RDF")) {
        xmlNodePtr rdf = xmlNewDocNode(doc, nullptr, X("RDF"), nullptr);
        xmlSetNs(rdf, NamespaceAt(doc, meta, XmpNsRdf, "rdf"));
        xmlAddChild(meta, rdf);
    }
    xmlNodePtr author =
        SelectFirst(doc, nullptr, "/x:xmpmeta/rdf:RDF/rdf:Description/dc:creator/rdf:Bag/rdf:li");
    if (author && author->children && author->children->content &&
        (author->children->type == XML_TEXT_NODE ||
         author->children->type == XML_CDATA_SECTION_NODE)) {
        const auto* content = reinterpret_cast<const char*>(author->children->content);
        FRemembered[Author] = DecodeUtf8Text(content);
    }
    return true;
}

void TVellixXMP::SetProperty(std::string_view prefix, std::string_view name,
                             std::u16string_view text) {
    xmlDocPtr doc = FImpl->Doc;
    const std::string_view uri = NamespaceOf(prefix);
    if (!doc || uri.empty()) return;
    xmlNodePtr rdf = SelectFirst(doc, nullptr, "/x:xmpmeta/rdf:RDF");
    if (!rdf) return;

    xmlNodePtr description = nullptr;
    for (xmlNodePtr node : Select(doc, nullptr, "/x:xmpmeta/rdf:RDF/rdf:Description")) {
        if (DeclaresNamespace(node, uri)) description = node;
    }
    const std::string prefixText(prefix);
    if (!description) {
        description = xmlNewDocNode(doc, rdf->ns, X("Description"), nullptr);
        xmlNewNs(description, X(Text(uri).c_str()), X(prefixText.c_str()));
        xmlAddChild(rdf, description);
    }

    const std::string nameText(name);
    if (xmlNodePtr old = SelectFirst(doc, description, (prefixText + ":" + nameText).c_str())) {
        xmlUnlinkNode(old);
        xmlFreeNode(old);
    }

    xmlNodePtr property = xmlNewDocNode(doc, nullptr, X(nameText.c_str()), nullptr);
    xmlAddChild(description, property);
    xmlSetNs(property, NamespaceAt(doc, description, uri, prefixText.c_str()));
    xmlNodePtr holder = property;
    const bool bag = prefix == "dc" && name == "creator";
    const bool alternative = prefix == "dc" && (name == "title" || name == "description");
    if (bag || alternative) {
        xmlNsPtr rdfNs = NamespaceAt(doc, property, XmpNsRdf, "rdf");
        xmlNodePtr array = xmlNewDocNode(doc, rdfNs, X(bag ? "Bag" : "Alt"), nullptr);
        xmlAddChild(property, array);
        holder = xmlNewDocNode(doc, rdfNs, X("li"), nullptr);
        xmlAddChild(array, holder);
        if (alternative) xmlNodeSetLang(holder, X("x-default"));
    }
    if (!text.empty()) xmlAddChild(holder, xmlNewDocText(doc, X(XmlContent(text).c_str())));
}

void TVellixXMP::SetField(TField field, std::u16string_view text, std::u16string_view value) {
    static constexpr struct {
        const char* Prefix;
        const char* Name;
    } Properties[] = {
        {"dc", "title"},        {"dc", "creator"},   {"dc", "description"}, {"pdf", "Keywords"},
        {"xmp", "CreatorTool"}, {"pdf", "Producer"}, {"xmp", "CreateDate"}, {"xmp", "ModifyDate"},
    };
    if (FRemembered[field] == text) return;
    FRemembered[field] = std::u16string(text);
    SetProperty(Properties[field].Prefix, Properties[field].Name, value);
}

void TVellixXMP::SetTitle(std::u16string_view text) {
    SetField(Title, text, text);
}
void TVellixXMP::SetAuthor(std::u16string_view text) {
    SetField(Author, text, text);
}
void TVellixXMP::SetSubject(std::u16string_view text) {
    SetField(Subject, text, text);
}
void TVellixXMP::SetKeywords(std::u16string_view text) {
    SetField(Keywords, text, text);
}
void TVellixXMP::SetCreatorTool(std::u16string_view text) {
    SetField(CreatorTool, text, text);
}
void TVellixXMP::SetProducer(std::u16string_view text) {
    SetField(Producer, text, text);
}
void TVellixXMP::SetCreateDate(std::u16string_view pdfDate) {
    SetField(CreateDate, pdfDate, XmpDateFromPdfDate(pdfDate));
}
void TVellixXMP::SetModifyDate(std::u16string_view pdfDate) {
    SetField(ModifyDate, pdfDate, XmpDateFromPdfDate(pdfDate));
}

bool TVellixXMP::SetInfoEntry(TBytesView entryName, std::u16string_view text) {
    if (entryName == "Title") {
        SetTitle(text);
    } else if (entryName == "Author") {
        SetAuthor(text);
    } else if (entryName == "Subject") {
        SetSubject(text);
    } else if (entryName == "Keywords") {
        SetKeywords(text);
    } else if (entryName == "Creator") {
        SetCreatorTool(text);
    } else if (entryName == "Producer") {
        SetProducer(text);
    } else if (entryName == "CreationDate") {
        SetCreateDate(text);
    } else if (entryName == "ModDate") {
        SetModifyDate(text);
    } else {
        return false;
    }
    return true;
}

TBytes TVellixXMP::SavePacket() const {
    xmlDocPtr doc = FImpl->Doc;
    if (!doc) return {};
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return {};
    TBytes packet;
    if (xmlSaveCtxtPtr save =
            xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_FORMAT | XML_SAVE_NO_DECL)) {
        const long written = xmlSaveDoc(save, doc);
        xmlSaveClose(save);
        if (written >= 0) {
            packet.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                          static_cast<std::size_t>(xmlBufferLength(buffer)));
        }
    }
    xmlBufferFree(buffer);

    // Room for other tools to grow the packet in place.
    const std::size_t end = packet.rfind("<?xpacket end=");
    if (end != TBytes::npos && end != 0) packet.insert(end, TBytes(1023, ' ') + "\n");
    return packet;
}

} // namespace vellix
