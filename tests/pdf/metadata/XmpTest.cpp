// The XMP packet: the default packet, property replacement, packets with other prefixes,
// unusable packets and the written form.
#include "pdf/metadata/VellixXmp.h"

#include "XmpQuery.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace vellix;
using testxmp::TPacketQuery;

namespace {

const char* const Rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

TEST(Xmp, DefaultPacketWithOneProperty) {
    TVellixXMP xmp;
    ASSERT_TRUE(xmp.LoadPacket(""));
    xmp.SetCreatorTool(u"ZUD Ideruredid");
    const TBytes packet = xmp.SavePacket();

    // The header comes first, without an XML declaration.
    EXPECT_EQ(packet.rfind("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>", 0),
              0u)
        << packet;
    EXPECT_EQ(packet.find("<?xml"), TBytes::npos);

    TPacketQuery q(packet);
    ASSERT_TRUE(q.Parsed());
    // Three descriptions, one per schema, in this order and without rdf:about.
    EXPECT_EQ(q.Count("/x:xmpmeta/rdf:RDF/*"), 3);
    EXPECT_EQ(q.Count("/x:xmpmeta/rdf:RDF/rdf:Description"), 3);
    EXPECT_EQ(q.Count("//@rdf:about"), 0);
    EXPECT_EQ(q.Names("/x:xmpmeta/rdf:RDF/rdf:Description[1]/*"),
              "dc:format dc:creator dc:description dc:title");
    // The property set last moved to the end of its description.
    EXPECT_EQ(q.Names("/x:xmpmeta/rdf:RDF/rdf:Description[2]/*"),
              "xmp:CreateDate xmp:ModifyDate xmp:CreatorTool");
    EXPECT_EQ(q.Names("/x:xmpmeta/rdf:RDF/rdf:Description[3]/*"), "pdf:Keywords pdf:Producer");
    EXPECT_EQ(q.Value("//xmp:CreatorTool"), "ZUD Ideruredid");
    EXPECT_EQ(q.Value("//dc:format"), "application/pdf");
    EXPECT_EQ(q.Count("//dc:creator/rdf:Bag/rdf:li"), 1);
    EXPECT_EQ(q.Count("//dc:title/rdf:Alt/rdf:li[@xml:lang='x-default']"), 1);
    EXPECT_EQ(q.Count("//dc:description/rdf:Alt/rdf:li[@xml:lang='x-default']"), 1);
    EXPECT_EQ(q.Count("/processing-instruction('xpacket')"), 2);
    EXPECT_EQ(q.Value("/processing-instruction('xpacket')[2]"), "end=\"w\"");

    // 1023 spaces and a line feed stand right before the closing instruction.
    const std::size_t end = packet.rfind("<?xpacket end=\"w\"?>");
    ASSERT_NE(end, TBytes::npos);
    ASSERT_GE(end, 1025u);
    EXPECT_EQ(packet.substr(end - 1025, 1025), "\n" + TBytes(1023, ' ') + "\n");
    EXPECT_NE(packet[end - 1026], ' ');

    // The padding does not pile up when the packet is updated again.
    TVellixXMP again;
    ASSERT_TRUE(again.LoadPacket(packet));
    again.SetProducer(u"P");
    const TBytes updated = again.SavePacket();
    EXPECT_EQ(updated.find(TBytes(1024, ' ')), TBytes::npos);
    EXPECT_EQ(updated.find(TBytes(1023, ' ')), updated.rfind(TBytes(1023, ' ')));
}

TEST(Xmp, SettersReplaceTheirProperty) {
    TVellixXMP xmp;
    xmp.SetTitle(u"First");
    xmp.SetTitle(u"Second \u6587 <&>");
    xmp.SetAuthor(u"Ann");
    xmp.SetSubject(u"About");
    xmp.SetKeywords(u"k1, k2");
    xmp.SetProducer(u"Prod");
    xmp.SetCreateDate(u"D:20240102133005Z");
    xmp.SetModifyDate(u"D:20240102133005-05'00'");
    TPacketQuery q(xmp.SavePacket());
    ASSERT_TRUE(q.Parsed());
    EXPECT_EQ(q.Count("//dc:title"), 1);
    EXPECT_EQ(q.Value("//dc:title/rdf:Alt/rdf:li"), "Second \xE6\x96\x87 <&>");
    EXPECT_EQ(q.Value("//dc:creator/rdf:Bag/rdf:li"), "Ann");
    EXPECT_EQ(q.Value("//dc:description/rdf:Alt/rdf:li"), "About");
    EXPECT_EQ(q.Value("//pdf:Keywords"), "k1, k2");
    EXPECT_EQ(q.Value("//pdf:Producer"), "Prod");
    EXPECT_EQ(q.Value("//xmp:CreateDate"), "2024-01-02T13:30:05Z");
    EXPECT_EQ(q.Value("//xmp:ModifyDate"), "2024-01-02T13:30:05-05:00");
    EXPECT_EQ(q.Count("/x:xmpmeta/rdf:RDF/rdf:Description"), 3);
}

// A packet that binds other prefixes to the same namespaces, with indentation, an author
// list, a second description for the pdf schema and a property the library does not know.
const char* const ForeignPacket = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- made elsewhere -->
<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<m:xmpmeta xmlns:m="adobe:ns:meta/" m:xmptk="Other Toolkit">
   <r:RDF xmlns:r="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
      <r:Description r:about="" xmlns:purl="http://purl.org/dc/elements/1.1/"
            xmlns:a="http://ns.adobe.com/pdf/1.3/">
         <purl:title><r:Alt><r:li xml:lang="x-default">Old title</r:li></r:Alt></purl:title>
         <purl:creator>
            <r:Bag><r:li>Jane</r:li><r:li>Joe</r:li></r:Bag>
         </purl:creator>
         <a:Producer>Old producer</a:Producer>
         <purl:rights>All rights reserved</purl:rights>
      </r:Description>
      <r:Description r:about="" xmlns:pdf2="http://ns.adobe.com/pdf/1.3/">
         <pdf2:Keywords>old words</pdf2:Keywords>
      </r:Description>
   </r:RDF>
</m:xmpmeta>
                                        
<?xpacket end="w"?>)";

TEST(Xmp, PacketWithOtherPrefixes) {
    TVellixXMP xmp;
    ASSERT_TRUE(xmp.LoadPacket(ForeignPacket));
    // The author equal to the first stored creator changes nothing: both names stay.
    xmp.SetAuthor(u"Jane");
    xmp.SetTitle(u"New title");
    xmp.SetProducer(u"New producer");
    const TBytes packet = xmp.SavePacket();
    TPacketQuery q(packet);
    ASSERT_TRUE(q.Parsed()) << packet;

    EXPECT_EQ(q.Count("/x:xmpmeta/rdf:RDF/rdf:Description"), 2);
    EXPECT_EQ(q.Values("//dc:creator/rdf:Bag/rdf:li"), "Jane|Joe");
    EXPECT_EQ(q.Values("//dc:title/rdf:Alt/rdf:li"), "New title");
    EXPECT_EQ(q.Values("//dc:rights"), "All rights reserved");
    EXPECT_EQ(q.Value("/x:xmpmeta/@x:xmptk"), "Other Toolkit");
    // The producer went to the last description that declares the pdf schema; the older
    // one in the first description is not looked for and stays.
    EXPECT_EQ(q.Values("/x:xmpmeta/rdf:RDF/rdf:Description[2]/pdf:Producer"), "New producer");
    EXPECT_EQ(q.Values("/x:xmpmeta/rdf:RDF/rdf:Description[1]/pdf:Producer"), "Old producer");
    // The new elements use the packet's own prefixes, so no declaration is added.
    EXPECT_NE(packet.find("<purl:title>"), TBytes::npos);
    EXPECT_NE(packet.find("<pdf2:Producer>New producer</pdf2:Producer>"), TBytes::npos);
    EXPECT_EQ(packet.find("xmlns:dc="), TBytes::npos);

    // What preceded the header went; the old indentation was replaced consistently, so the
    // new property sits on a line of its own.
    EXPECT_EQ(packet.rfind("<?xpacket begin=", 0), 0u);
    const std::size_t title = packet.find("<purl:title>");
    const std::size_t lineStart = packet.rfind('\n', title) + 1;
    EXPECT_EQ(packet.find_first_not_of(' ', lineStart), title);
    EXPECT_NE(packet.find("</purl:title>\n"), TBytes::npos);
    EXPECT_EQ(packet.find("\n   <r:RDF"), TBytes::npos);

    // A different author replaces the whole list.
    TVellixXMP other;
    ASSERT_TRUE(other.LoadPacket(ForeignPacket));
    other.SetAuthor(u"Kim");
    EXPECT_EQ(TPacketQuery(other.SavePacket()).Values("//dc:creator/rdf:Bag/rdf:li"), "Kim");
}

// Each object has its own document: updates on several threads at once give the same packets
// as on one.
TEST(Xmp, UpdatesOnSeveralThreads) {
    const auto update = [](int n) {
        TVellixXMP xmp;
        if (!xmp.LoadPacket(ForeignPacket)) return TBytes();
        xmp.SetTitle(u"Title " + std::u16string(1, static_cast<char16_t>(u'0' + n % 10)));
        xmp.SetModifyDate(u"D:20240102133005Z");
        return xmp.SavePacket();
    };
    std::vector<TBytes> expected;
    for (int n = 0; n < 10; ++n) expected.push_back(update(n));
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 50; ++n) {
                if (update(n) != expected[n % 10]) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(Xmp, EmptyTextLeavesThePropertyAlone) {
    TVellixXMP xmp;
    ASSERT_TRUE(xmp.LoadPacket(ForeignPacket));
    xmp.SetTitle(u"");
    xmp.SetKeywords(u"");
    TPacketQuery q(xmp.SavePacket());
    EXPECT_EQ(q.Values("//dc:title/rdf:Alt/rdf:li"), "Old title");
    EXPECT_EQ(q.Values("//pdf:Keywords"), "old words");
}

TEST(Xmp, NamespaceDeclaredOnlyAboveTheDescriptions) {
    const char* packet = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:dc="http://purl.org/dc/elements/1.1/"><rdf:Description rdf:about=""><dc:title><rdf:Alt><rdf:li xml:lang="x-default">Old</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)";
    TVellixXMP xmp;
    ASSERT_TRUE(xmp.LoadPacket(packet));
    xmp.SetTitle(u"New");
    TPacketQuery q(xmp.SavePacket());
    EXPECT_EQ(q.Count("/x:xmpmeta/rdf:RDF/rdf:Description"), 2);
    EXPECT_EQ(q.Values("//dc:title/rdf:Alt/rdf:li"), "Old|New");
}

TEST(Xmp, PacketsReplacedByTheDefault) {
    const char* const packets[] = {
        // rdf:RDF as the root, no x:xmpmeta.
        R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>T</dc:title></rdf:Description></rdf:RDF>)",
        // x:xmpmeta not at the root.
        R"(<wrap><x:xmpmeta xmlns:x="adobe:ns:meta/"/></wrap>)",
    };
    for (const char* stored : packets) {
        TVellixXMP xmp;
        ASSERT_TRUE(xmp.LoadPacket(stored));
        xmp.SetProducer(u"P");
        TPacketQuery q(xmp.SavePacket());
        EXPECT_EQ(q.Count("/x:xmpmeta/rdf:RDF/rdf:Description"), 3) << stored;
        EXPECT_EQ(q.Value("//pdf:Producer"), "P") << stored;
        EXPECT_EQ(q.Count("//dc:title/rdf:Alt"), 1) << stored;
    }
    // x:xmpmeta without rdf:RDF gets one.
    TVellixXMP xmp;
    ASSERT_TRUE(xmp.LoadPacket("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
    xmp.SetKeywords(u"k");
    const TBytes packet = xmp.SavePacket();
    TPacketQuery q(packet);
    EXPECT_EQ(q.Value("/x:xmpmeta/rdf:RDF/rdf:Description/pdf:Keywords"), "k");
    // Without the packet instructions there is nothing to pad, and nothing is cut.
    EXPECT_EQ(packet.find("<?xpacket"), TBytes::npos);
    EXPECT_EQ(packet.rfind("<x:xmpmeta", 0), 0u);
}

TEST(Xmp, UnusablePacketsAreRefused) {
    const char* const packets[] = {
        "not xml at all",
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>",
        "<a><b></a>",
    };
    for (const char* stored : packets) {
        TVellixXMP xmp;
        EXPECT_FALSE(xmp.LoadPacket(stored)) << stored;
        xmp.SetTitle(u"T");
        EXPECT_EQ(xmp.SavePacket(), "") << stored;
    }
}

// Hostile or odd input: no external entity is read, malformed UTF-8 is repaired, and text
// that XML cannot carry does not break the next load.
TEST(Xmp, UntrustedInput) {
    const char* external = R"(<?xml version="1.0"?>
<!DOCTYPE x:xmpmeta [<!ENTITY secret SYSTEM "file:///etc/passwd">]>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description xmlns:pdf="http://ns.adobe.com/pdf/1.3/"><pdf:Keywords>&secret;</pdf:Keywords></rdf:Description></rdf:RDF></x:xmpmeta>)";
    TVellixXMP xmp;
    ASSERT_TRUE(xmp.LoadPacket(external));
    xmp.SetTitle(u"T");
    const TBytes kept = xmp.SavePacket();
    EXPECT_EQ(kept.find("root:"), TBytes::npos);
    EXPECT_NE(kept.find("<pdf:Keywords>&secret;</pdf:Keywords>"), TBytes::npos) << kept;

    const TBytes broken = TBytes("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"") +
                          Rdf +
                          "\"><rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
                          "<pdf:Keywords>a\xFF"
                          "b</pdf:Keywords></rdf:Description>"
                          "</rdf:RDF></x:xmpmeta>";
    TVellixXMP repaired;
    ASSERT_TRUE(repaired.LoadPacket(broken));
    repaired.SetTitle(u"T\u0001\u0008\tx");
    const TBytes packet = repaired.SavePacket();
    TPacketQuery q(packet);
    ASSERT_TRUE(q.Parsed()) << packet;
    EXPECT_EQ(q.Value("//pdf:Keywords"), "a\xEF\xBF\xBD"
                                         "b");
    EXPECT_EQ(q.Value("//dc:title/rdf:Alt/rdf:li"), "T\xEF\xBF\xBD\xEF\xBF\xBD\tx");
}

} // namespace
