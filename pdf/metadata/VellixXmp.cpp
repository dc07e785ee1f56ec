#include "pdf/metadata/VellixXmp.h"

#include "pdf/metadata/VellixTextString.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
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
constexpr TXmpNamespace KNamespaces[] = {
    {"x", XmpNsMeta},  {"rdf", XmpNsRdf}, {"dc", XmpNsDc},
    {"xmp", XmpNsXmp}, {"pdf", XmpNsPdf}, {"pdfaid", XmpNsPdfaid},
};

std::string_view NamespaceOf(std::string_view prefix) {
    for (const auto& ns : KNamespaces) {
        if (prefix == ns.Prefix) return ns.Uri;
    }
    return {};
}

// libxml2 hands its structured errors over as const from 2.12 on (the Windows build's own
// copy); Debian's 2.9 does not.
#if LIBXML_VERSION >= 21200
void IgnoreXmlError(void*, const xmlError*) {}
#else
void IgnoreXmlError(void*, xmlErrorPtr) {}
#endif

// The parser's state as its fields hold it: newer libxml2 versions mark the fields deprecated
// in favour of functions that are missing from older ones, and the fields are still there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
bool SaxDisabled(xmlParserCtxtPtr ctxt) {
    return ctxt->disableSAX != 0;
}
int LastErrorCode(xmlParserCtxtPtr ctxt) {
    return ctxt->lastError.code;
}
#pragma GCC diagnostic pop

// XPath query contexts made with the six prefixes registered (making a context registers
// every XPath function anew, which cost more than the queries), each lent to one query at a
// time and kept for the next. A shared pool, not one per thread: a thread-local object with a
// destructor crashes threads at their end with some C++ runtimes (MinGW's).
class TQueryContexts {
public:
    TQueryContexts() = default;
    TQueryContexts(const TQueryContexts&) = delete;
    TQueryContexts& operator=(const TQueryContexts&) = delete;
    ~TQueryContexts() {
        for (xmlXPathContextPtr query : FIdle) xmlXPathFreeContext(query);
    }
    // An idle context or a new one; null when none could be made.
    xmlXPathContextPtr Take() {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            if (!FIdle.empty()) {
                xmlXPathContextPtr query = FIdle.back();
                FIdle.pop_back();
                return query;
            }
        }
        xmlXPathContextPtr made = xmlXPathNewContext(nullptr);
        if (made) {
            made->error = IgnoreXmlError;
            for (const auto& ns : KNamespaces) {
                xmlXPathRegisterNs(made, X(ns.Prefix), X(Text(ns.Uri).c_str()));
            }
        }
        return made;
    }
    void Give(xmlXPathContextPtr query) {
        std::lock_guard<std::mutex> lock(FMutex);
        try {
            FIdle.push_back(query);
        } catch (...) {
            xmlXPathFreeContext(query);
        }
    }

private:
    std::mutex FMutex;
    std::vector<xmlXPathContextPtr> FIdle;
};

TQueryContexts GQueryContexts;

// The nodes that expression selects, relative to context (the document when null). A query
// that fails selects nothing and sets failed: the expressions here are all valid, so a
// failure means that the XML library could not allocate memory.
std::vector<xmlNodePtr> Select(xmlDocPtr doc, xmlNodePtr context, const char* expression,
                               bool& failed) {
    std::vector<xmlNodePtr> nodes;
    xmlXPathContextPtr query = GQueryContexts.Take();
    if (!query) {
        failed = true;
        return nodes;
    }
    struct TGiveBack {
        xmlXPathContextPtr Query;
        ~TGiveBack() {
            Query->doc = nullptr;
            Query->node = nullptr;
            GQueryContexts.Give(Query);
        }
    } giveBack{query};
    query->doc = doc;
    query->node = context ? context : reinterpret_cast<xmlNodePtr>(doc);
    if (xmlXPathObjectPtr result = xmlXPathEvalExpression(X(expression), query)) {
        if (result->type == XPATH_NODESET && result->nodesetval) {
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                nodes.push_back(result->nodesetval->nodeTab[i]);
            }
        }
        xmlXPathFreeObject(result);
    } else {
        failed = true;
    }
    return nodes;
}

xmlNodePtr SelectFirst(xmlDocPtr doc, xmlNodePtr context, const char* expression, bool& failed) {
    const std::vector<xmlNodePtr> nodes = Select(doc, context, expression, failed);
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

// Whether an element or attribute of namespace ns is the property uri:name (any property of
// uri when name is null).
bool IsProperty(const xmlNs* ns, const xmlChar* localName, std::string_view uri, const char* name) {
    if (!ns || !ns->href || uri != reinterpret_cast<const char*>(ns->href)) return false;
    return !name || xmlStrEqual(localName, X(name));
}

// A description that says nothing: no property element and no attribute but rdf:about.
bool IsEmptyDescription(xmlNodePtr description) {
    for (xmlNodePtr child = description->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) return false;
    }
    for (xmlAttrPtr attribute = description->properties; attribute; attribute = attribute->next) {
        if (!IsProperty(attribute->ns, attribute->name, XmpNsRdf, "about")) return false;
    }
    return true;
}

bool IsDigits(std::u16string_view text) {
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

// Counts the nodes a packet's parse makes and stops the parse past MaxXmpNodes. The counted
// events (elements with their attributes, comments, instructions, entity references and
// declarations) are those that need markup of their own; text nodes lie between them, so
// the whole tree holds at most about twice the count.
struct TParseBudget {
    startElementNsSAX2Func StartElement = nullptr;
    commentSAXFunc Comment = nullptr;
    processingInstructionSAXFunc Instruction = nullptr;
    referenceSAXFunc Reference = nullptr;
    entityDeclSAXFunc EntityDeclaration = nullptr;
    std::size_t Nodes = 0;
    bool Exceeded = false;
    bool LostNode = false; // a node the tree builder could not allocate
};

bool Spend(void* context, std::size_t nodes, TParseBudget*& budget) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    budget = static_cast<TParseBudget*>(ctxt->_private);
    budget->Nodes += nodes;
    if (budget->Nodes <= MaxXmpNodes) return true;
    if (!budget->Exceeded) {
        budget->Exceeded = true;
        xmlStopParser(ctxt);
    }
    return false;
}

void BudgetStartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                        const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                        int attributeCount, int defaultedCount, const xmlChar** attributes) {
    TParseBudget* budget = nullptr;
    const auto count =
        static_cast<std::size_t>(1 + std::max(0, namespaceCount) + std::max(0, attributeCount));
    if (!Spend(context, count, budget)) return;
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    xmlNodePtr parent = ctxt->node;
    budget->StartElement(context, localName, prefix, uri, namespaceCount, namespaces,
                         attributeCount, defaultedCount, attributes);
    if (SaxDisabled(ctxt) || budget->Exceeded) return;
    // The tree builder leaves out an element, its namespace or an attribute it cannot
    // allocate without always saying so: the new element is checked against the event.
    xmlNodePtr element = ctxt->node;
    if (!element || element == parent || element->type != XML_ELEMENT_NODE ||
        (uri && !element->ns)) {
        budget->LostNode = true;
        return;
    }
    // An element whose prefix is not declared keeps its qualified name.
    const bool named = xmlStrEqual(element->name, localName) ||
                       (!uri && prefix && xmlStrQEqual(prefix, localName, element->name));
    if (!named || (uri && (!xmlStrEqual(element->ns->href, uri) ||
                           (prefix ? !xmlStrEqual(element->ns->prefix, prefix)
                                   : element->ns->prefix != nullptr)))) {
        budget->LostNode = true;
        return;
    }
    for (int i = 0; i < namespaceCount; ++i) {
        const xmlChar* declaredPrefix = namespaces[2 * i];
        const xmlChar* declaredUri = namespaces[2 * i + 1];
        bool found = false;
        for (xmlNsPtr ns = element->nsDef; ns && !found; ns = ns->next) {
            found = xmlStrEqual(ns->href, declaredUri) &&
                    (declaredPrefix ? xmlStrEqual(ns->prefix, declaredPrefix) : !ns->prefix);
        }
        if (!found) {
            budget->LostNode = true;
            return;
        }
    }
    int held = 0;
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
        ++held;
        if (!attribute->name) budget->LostNode = true;
    }
    if (held < attributeCount) budget->LostNode = true;
}

// The node that a comment or instruction handler adds to (null inside a document type,
// where nothing is checked).
xmlNodePtr NodeParent(void* context) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    if (ctxt->inSubset != 0) return nullptr;
    return ctxt->node ? ctxt->node : reinterpret_cast<xmlNodePtr>(ctxt->myDoc);
}

// libxml2's tree builder drops a comment or instruction whose node it cannot allocate without
// any error: a handler that added nothing is taken as that failure.
template <class Call>
void AddChecked(void* context, TParseBudget* budget, const xmlChar* content, Call call) {
    xmlNodePtr parent = NodeParent(context);
    xmlNodePtr last = parent ? parent->last : nullptr;
    call();
    if (!parent || budget->Exceeded) return;
    if (parent->last == last || (content && *content && !parent->last->content)) {
        budget->LostNode = true;
    }
}

void BudgetComment(void* context, const xmlChar* value) {
    TParseBudget* budget = nullptr;
    if (!Spend(context, 1, budget)) return;
    AddChecked(context, budget, value, [&] { budget->Comment(context, value); });
}

void BudgetInstruction(void* context, const xmlChar* target, const xmlChar* data) {
    TParseBudget* budget = nullptr;
    if (!Spend(context, 1, budget)) return;
    AddChecked(context, budget, data, [&] { budget->Instruction(context, target, data); });
}

void BudgetReference(void* context, const xmlChar* name) {
    TParseBudget* budget = nullptr;
    if (Spend(context, 1, budget)) budget->Reference(context, name);
}

void BudgetEntityDeclaration(void* context, const xmlChar* name, int type, const xmlChar* publicId,
                             const xmlChar* systemId, xmlChar* content) {
    TParseBudget* budget = nullptr;
    if (Spend(context, 1, budget)) {
        budget->EntityDeclaration(context, name, type, publicId, systemId, content);
    }
}

// Parses text into a tree under the node budget. Null, with result saying why, when the text
// is not well-formed, passes the budget or meets an allocation failure (which the tree
// builder reports without marking the text malformed, so it is looked for here: a tree cut
// short by it must never count as the packet).
xmlDocPtr ParseWithBudget(const std::string& text, TXmpLoadResult& result) {
    result = TXmpLoadResult::OutOfMemory;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt || !ctxt->sax) {
        if (ctxt) xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    TParseBudget budget;
    xmlSAXHandlerPtr sax = ctxt->sax;
    budget.StartElement = sax->startElementNs;
    budget.Comment = sax->comment;
    budget.Instruction = sax->processingInstruction;
    budget.Reference = sax->reference;
    budget.EntityDeclaration = sax->entityDecl;
    if (budget.StartElement) sax->startElementNs = BudgetStartElement;
    if (budget.Comment) sax->comment = BudgetComment;
    if (budget.Instruction) sax->processingInstruction = BudgetInstruction;
    if (budget.Reference) sax->reference = BudgetReference;
    if (budget.EntityDeclaration) sax->entityDecl = BudgetEntityDeclaration;
    ctxt->_private = &budget;
    // No network, no external DTD, entities not substituted, libxml2's size limits kept (never
    // XML_PARSE_HUGE). The text is UTF-8 already, which libxml2 reads without a converter;
    // an encoding the declaration names is ignored.
    xmlDocPtr doc = xmlCtxtReadMemory(
        ctxt, text.data(), static_cast<int>(text.size()), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
    // No document and no error of the text recorded: the parse could not even start (its
    // input buffer could not be allocated).
    const bool noMemory = budget.LostNode || ctxt->errNo == XML_ERR_NO_MEMORY ||
                          LastErrorCode(ctxt) == XML_ERR_NO_MEMORY ||
                          (!doc && ctxt->errNo == XML_ERR_OK);
    ctxt->_private = nullptr;
    xmlFreeParserCtxt(ctxt);
    if (budget.Exceeded || noMemory) {
        if (doc) xmlFreeDoc(doc);
        result = budget.Exceeded ? TXmpLoadResult::TooLarge : TXmpLoadResult::OutOfMemory;
        return nullptr;
    }
    result = doc ? TXmpLoadResult::Loaded : TXmpLoadResult::NotWellFormed;
    return doc;
}

// Removes the entity reference nodes below node (in content and in attribute values).
void DropEntityReferences(xmlNodePtr node) {
    for (xmlAttrPtr attribute = node->type == XML_ELEMENT_NODE ? node->properties : nullptr;
         attribute; attribute = attribute->next) {
        DropEntityReferences(reinterpret_cast<xmlNodePtr>(attribute));
    }
    for (xmlNodePtr child = node->children; child;) {
        xmlNodePtr next = child->next;
        if (child->type == XML_ENTITY_REF_NODE) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE || child->type == XML_ATTRIBUTE_NODE) {
            DropEntityReferences(child);
        }
        child = next;
    }
}

// A packet carries no document type: its declarations (entities above all) would be copied
// into every packet written. The references to declared entities go with it, since they
// would name entities no longer declared; their text is not substituted, which would let a
// few references expand without bound.
void DropDocumentType(xmlDocPtr doc) {
    if (!doc->intSubset && !doc->extSubset) return;
    for (xmlNodePtr node = doc->children; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) DropEntityReferences(node);
    }
    xmlDtdPtr internal = doc->intSubset;
    xmlDtdPtr external = doc->extSubset != internal ? doc->extSubset : nullptr;
    for (xmlDtdPtr dtd : {internal, external}) {
        if (!dtd) continue;
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd)); // also clears the document's field
        doc->intSubset = doc->intSubset == dtd ? nullptr : doc->intSubset;
        doc->extSubset = doc->extSubset == dtd ? nullptr : doc->extSubset;
        xmlFreeDtd(dtd);
    }
}

} // namespace

void InitialiseXmlServices() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

struct TVellixXMP::TImpl {
    xmlDocPtr Doc = nullptr;
    // Set when the XML library failed to allocate memory for a change: the packet in hand
    // then lacks it and is never saved.
    mutable bool Failed = false;

    void Reset(xmlDocPtr doc = nullptr) {
        if (Doc) xmlFreeDoc(Doc);
        Doc = doc;
        Failed = false;
    }
    // node, noting a failure when it is null.
    template <class T> T* Made(T* node) {
        if (!node) Failed = true;
        return node;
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
    if (!FImpl->Made(doc)) return;
    TImpl& impl = *FImpl;
    const auto docNode = reinterpret_cast<xmlNodePtr>(doc);
    xmlNodePtr header = impl.Made(xmlNewDocPI(
        doc, X("xpacket"), X("begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"")));
    xmlNodePtr meta = impl.Made(xmlNewDocNode(doc, nullptr, X("xmpmeta"), nullptr));
    xmlNodePtr rdf = impl.Made(xmlNewDocNode(doc, nullptr, X("RDF"), nullptr));
    xmlNodePtr trailer = impl.Made(xmlNewDocPI(doc, X("xpacket"), X("end=\"w\"")));
    if (impl.Failed) {
        // Nodes not yet in the tree are freed here; the tree goes with the document.
        for (xmlNodePtr node : {header, meta, rdf, trailer}) {
            if (node) xmlFreeNode(node);
        }
        return;
    }
    xmlAddChild(docNode, header);
    xmlSetNs(meta, impl.Made(xmlNewNs(meta, X(Text(XmpNsMeta).c_str()), X("x"))));
    xmlAddChild(docNode, meta);
    xmlSetNs(rdf, impl.Made(xmlNewNs(rdf, X(Text(XmpNsRdf).c_str()), X("rdf"))));
    xmlAddChild(meta, rdf);
    xmlAddChild(docNode, trailer);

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
    FLoadResult = TXmpLoadResult::Loaded;
    for (auto& text : FRemembered) text.clear();
    if (bytes.empty()) {
        BuildDefaultPacket();
        return true;
    }
    if (bytes.size() > MaxXmpPacketBytes) {
        FLoadResult = TXmpLoadResult::TooLarge;
        return false;
    }
    // Malformed UTF-8 is repaired first, so that a stray byte does not make a packet unusable.
    const std::string text = EncodeUtf8Text(DecodeUtf8Text(bytes));
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        FLoadResult = TXmpLoadResult::TooLarge;
        return false;
    }
    xmlDocPtr doc = ParseWithBudget(text, FLoadResult);
    if (!doc) return false;
    FImpl->Reset(doc);

    bool failed = false;
    xmlNodePtr meta = SelectFirst(doc, nullptr, "/x:xmpmeta", failed);
    if (failed) {
        FImpl->Reset();
        FLoadResult = TXmpLoadResult::OutOfMemory;
        return false;
    }
    if (!meta) {
        BuildDefaultPacket();
        return true;
    }
    DropDocumentType(doc);
    RemoveIndentation(meta);
    DropLeadingNodes(doc);
    if (!SelectFirst(doc, nullptr, "/x:xmpmeta/rdf:RDF", failed) && !failed) {
        xmlNodePtr rdf = FImpl->Made(xmlNewDocNode(doc, nullptr, X("RDF"), nullptr));
        if (rdf) {
            xmlSetNs(rdf, FImpl->Made(NamespaceAt(doc, meta, XmpNsRdf, "rdf")));
            xmlAddChild(meta, rdf);
        }
    }
    xmlNodePtr author =
        SelectFirst(doc, nullptr, "/x:xmpmeta/rdf:RDF/rdf:Description/dc:creator/*/rdf:li", failed);
    if (author && author->children && author->children->content &&
        (author->children->type == XML_TEXT_NODE ||
         author->children->type == XML_CDATA_SECTION_NODE)) {
        const auto* content = reinterpret_cast<const char*>(author->children->content);
        FRemembered[Author] = DecodeUtf8Text(content);
    }
    if (failed || FImpl->Failed) {
        FImpl->Reset();
        FLoadResult = TXmpLoadResult::OutOfMemory;
        return false;
    }
    return true;
}

bool TVellixXMP::PropertyHasText(const char* prefix, const char* name) const {
    xmlDocPtr doc = FImpl->Doc;
    if (!doc) return false;
    // The property as an element or as an attribute of any description.
    const std::string path = std::string("/x:xmpmeta/rdf:RDF/rdf:Description/");
    const std::string qualified = std::string(prefix) + ":" + name;
    bool failed = false;
    for (const std::string& expression : {path + qualified, path + "@" + qualified}) {
        for (xmlNodePtr node : Select(doc, nullptr, expression.c_str(), failed)) {
            xmlChar* content = xmlNodeGetContent(node);
            const bool blank = IsBlank(content);
            if (content) xmlFree(content);
            if (!blank) return true;
        }
    }
    if (failed) FImpl->Failed = true;
    return false;
}

bool TVellixXMP::HasProperty(std::string_view uri, const char* name) const {
    xmlDocPtr doc = FImpl->Doc;
    if (!doc) return false;
    bool failed = false;
    for (xmlNodePtr node : Select(doc, nullptr, "/x:xmpmeta/rdf:RDF/rdf:Description", failed)) {
        for (xmlNodePtr child = node->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE && IsProperty(child->ns, child->name, uri, name))
                return true;
        }
        for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
            if (IsProperty(attribute->ns, attribute->name, uri, name)) return true;
        }
    }
    if (failed) FImpl->Failed = true;
    return false;
}

void TVellixXMP::RemoveProperties(std::string_view uri, const char* name) {
    xmlDocPtr doc = FImpl->Doc;
    if (!doc) return;
    bool failed = false;
    for (xmlNodePtr node : Select(doc, nullptr, "/x:xmpmeta/rdf:RDF/rdf:Description", failed)) {
        bool removed = false;
        for (xmlNodePtr child = node->children; child;) {
            xmlNodePtr next = child->next;
            if (child->type == XML_ELEMENT_NODE && IsProperty(child->ns, child->name, uri, name)) {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
                removed = true;
            }
            child = next;
        }
        for (xmlAttrPtr attribute = node->properties; attribute;) {
            xmlAttrPtr next = attribute->next;
            if (IsProperty(attribute->ns, attribute->name, uri, name)) {
                xmlRemoveProp(attribute);
                removed = true;
            }
            attribute = next;
        }
        // A description that held only these properties goes with them.
        if (removed && IsEmptyDescription(node)) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        }
    }
    if (failed) FImpl->Failed = true;
}

bool TVellixXMP::DeclaresPdfA() const {
    return HasProperty(XmpNsPdfaid, "part");
}

void TVellixXMP::RemovePdfAIdentification() {
    RemoveProperties(XmpNsPdfaid, nullptr);
}

void TVellixXMP::SetModificationDates(std::u16string_view pdfDate) {
    const std::u16string date = XmpDateFromPdfDate(pdfDate);
    RemoveProperties(XmpNsXmp, "ModifyDate");
    RemoveProperties(XmpNsXmp, "MetadataDate");
    SetProperty("xmp", "ModifyDate", date);
    SetProperty("xmp", "MetadataDate", date);
    FRemembered[ModifyDate] = std::u16string(pdfDate);
}

void TVellixXMP::FillFromInformation(std::u16string_view title, std::u16string_view author,
                                     std::u16string_view subject, std::u16string_view keywords) {
    if (!title.empty() && !PropertyHasText("dc", "title")) SetTitle(title);
    if (!author.empty() && !PropertyHasText("dc", "creator")) SetAuthor(author);
    if (!subject.empty() && !PropertyHasText("dc", "description")) SetSubject(subject);
    if (!keywords.empty() && !PropertyHasText("pdf", "Keywords")) SetKeywords(keywords);
}

void TVellixXMP::SetProperty(std::string_view prefix, std::string_view name,
                             std::u16string_view text) {
    xmlDocPtr doc = FImpl->Doc;
    const std::string_view uri = NamespaceOf(prefix);
    if (!doc || uri.empty()) return;
    TImpl& impl = *FImpl;
    bool failed = false;
    xmlNodePtr rdf = SelectFirst(doc, nullptr, "/x:xmpmeta/rdf:RDF", failed);
    if (!rdf) {
        if (failed) impl.Failed = true;
        return;
    }

    xmlNodePtr description = nullptr;
    for (xmlNodePtr node : Select(doc, nullptr, "/x:xmpmeta/rdf:RDF/rdf:Description", failed)) {
        if (DeclaresNamespace(node, uri)) description = node;
    }
    const std::string prefixText(prefix);
    if (!description && !failed) {
        description = impl.Made(xmlNewDocNode(doc, rdf->ns, X("Description"), nullptr));
        if (!description) return;
        impl.Made(xmlNewNs(description, X(Text(uri).c_str()), X(prefixText.c_str())));
        xmlAddChild(rdf, description);
    }

    const std::string nameText(name);
    if (xmlNodePtr old =
            SelectFirst(doc, description, (prefixText + ":" + nameText).c_str(), failed)) {
        xmlUnlinkNode(old);
        xmlFreeNode(old);
    }
    if (failed) {
        impl.Failed = true;
        return;
    }

    xmlNodePtr property = impl.Made(xmlNewDocNode(doc, nullptr, X(nameText.c_str()), nullptr));
    if (!property) return;
    xmlAddChild(description, property);
    xmlSetNs(property, impl.Made(NamespaceAt(doc, description, uri, prefixText.c_str())));
    xmlNodePtr holder = property;
    const bool sequence = prefix == "dc" && name == "creator";
    const bool alternative = prefix == "dc" && (name == "title" || name == "description");
    if (sequence || alternative) {
        xmlNsPtr rdfNs = impl.Made(NamespaceAt(doc, property, XmpNsRdf, "rdf"));
        xmlNodePtr array =
            impl.Made(xmlNewDocNode(doc, rdfNs, X(sequence ? "Seq" : "Alt"), nullptr));
        if (!array) return;
        xmlAddChild(property, array);
        holder = impl.Made(xmlNewDocNode(doc, rdfNs, X("li"), nullptr));
        if (!holder) return;
        xmlAddChild(array, holder);
        if (alternative) {
            xmlNodeSetLang(holder, X("x-default"));
            if (!xmlHasNsProp(holder, X("lang"), XML_XML_NAMESPACE)) impl.Failed = true;
        }
    }
    if (!text.empty()) {
        xmlNodePtr content = impl.Made(xmlNewDocText(doc, X(XmlContent(text).c_str())));
        if (content) xmlAddChild(holder, content);
    }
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
    if (!doc || FImpl->Failed) return {};
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return {};
    TBytes packet;
    if (xmlSaveCtxtPtr save =
            xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_FORMAT | XML_SAVE_NO_DECL)) {
        const long written = xmlSaveDoc(save, doc);
        const int closed = xmlSaveClose(save);
        if (written >= 0 && closed >= 0) {
            packet.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                          static_cast<std::size_t>(xmlBufferLength(buffer)));
        }
    }
    xmlBufferFree(buffer);
    // No padding before the trailer. Padding is whitespace left for tools that rewrite a
    // packet in place without knowing the file around it. Here the packet is rewritten whole
    // with each save of the document, and in a copy that encrypts its metadata, or keeps the
    // packet compressed, no such tool could edit it in place anyway; each kilobyte of padding
    // would be a kilobyte more in every copy. The trailer keeps end="w": a packet scanner may
    // still rewrite the packet in place when its new text fits in the old one's length.
    return packet;
}

} // namespace vellix
