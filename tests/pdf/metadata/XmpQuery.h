// Reads XMP packets in tests: XPath queries with the usual prefixes bound, whatever prefixes
// the packet itself uses.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>
#include <vector>

namespace testxmp {

class TPacketQuery {
public:
    explicit TPacketQuery(const std::string& packet)
        : FDoc(xmlReadMemory(packet.data(), static_cast<int>(packet.size()), nullptr, "UTF-8",
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
    ~TPacketQuery() {
        if (FDoc) xmlFreeDoc(FDoc);
    }
    TPacketQuery(const TPacketQuery&) = delete;
    TPacketQuery& operator=(const TPacketQuery&) = delete;

    bool Parsed() const { return FDoc != nullptr; }
    int Count(const char* path) const { return static_cast<int>(Nodes(path).size()); }
    // The text of the first match, or "<none>".
    std::string Value(const char* path) const {
        const auto nodes = Nodes(path);
        return nodes.empty() ? "<none>" : Content(nodes.front());
    }
    // The texts of all matches, joined by "|".
    std::string Values(const char* path) const { return Join(path, "|", false); }
    // The qualified names of all matches, joined by spaces.
    std::string Names(const char* path) const { return Join(path, " ", true); }

private:
    static std::string Content(xmlNodePtr node) {
        xmlChar* text = xmlNodeGetContent(node);
        std::string out = text ? reinterpret_cast<const char*>(text) : "";
        xmlFree(text);
        return out;
    }

    std::string Join(const char* path, const char* separator, bool names) const {
        std::string out;
        for (xmlNodePtr node : Nodes(path)) {
            if (!out.empty()) out += separator;
            if (names) {
                out += node->ns && node->ns->prefix
                           ? reinterpret_cast<const char*>(node->ns->prefix) + std::string(":")
                           : "";
                out += reinterpret_cast<const char*>(node->name);
            } else {
                out += Content(node);
            }
        }
        return out;
    }

    std::vector<xmlNodePtr> Nodes(const char* path) const {
        std::vector<xmlNodePtr> nodes;
        if (!FDoc) return nodes;
        xmlXPathContextPtr context = xmlXPathNewContext(FDoc);
        const char* bindings[][2] = {
            {"x", "adobe:ns:meta/"},
            {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
            {"dc", "http://purl.org/dc/elements/1.1/"},
            {"xmp", "http://ns.adobe.com/xap/1.0/"},
            {"pdf", "http://ns.adobe.com/pdf/1.3/"},
            {"pdfaid", "http://www.aiim.org/pdfa/ns/id/"},
        };
        for (const auto& b : bindings) {
            xmlXPathRegisterNs(context, reinterpret_cast<const xmlChar*>(b[0]),
                               reinterpret_cast<const xmlChar*>(b[1]));
        }
        xmlXPathObjectPtr result =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), context);
        if (result && result->nodesetval) {
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                nodes.push_back(result->nodesetval->nodeTab[i]);
            }
        }
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(context);
        return nodes;
    }

    xmlDocPtr FDoc;
};

} // namespace testxmp
