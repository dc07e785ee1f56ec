// The object model: text forms, container rules and the structure's ownership rules.
#include "pdf/objects/VellixStructure.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vellix;

namespace {

// A value given to NewNumber and the text WriteText must give for it.
struct TNumberCase {
    double Value;
    const char* Text;
};

// Numbers round to four decimal places, drop trailing zeros and use no exponent: 1.23456 gives
// 1.2346, 2.00004 gives 2, and -0.00004 gives 0 with no minus sign. From 2^63 in size upward the
// text ends in .0, so it reads as a real rather than an integer.
TEST(StructureText, NumbersRoundAtFourPlacesWithoutExponent) {
    const TNumberCase cases[] = {
        {0, "0"},
        {612, "612"},
        {0.5, "0.5"},
        {-0.25, "-0.25"},
        {1.23456, "1.2346"},
        {2.00004, "2"},
        {-0.00004, "0"},
        {0.00005, "0.0001"},
        {1e-5, "0"},
        {-3, "-3"},
        {100000, "100000"},
        {-0.99996, "-1"},
        {123456789012.5, "123456789012.5"},
        {1e17, "100000000000000000"},
        {1e18, "1000000000000000000"},
        // Integers reach up to 2^63 - 1 in readers; from 2^63 on the text is a real's.
        {9.2e18, "9200000000000000000"},
        {9223372036854775808.0, "9223372036854775808.0"},
        {-2.5e19, "-25000000000000000000.0"},
    };
    TPDFStructure s;
    for (const auto& c : cases) {
        TPDFNumeric* number = s.NewNumber(c.Value);
        EXPECT_EQ(number->WriteText(), c.Text) << c.Value;
        // Large values are written whole: what is written reads back as the same value.
        if (c.Value >= 1e17 || c.Value <= -1e17) {
            EXPECT_EQ(s.ParseText(number->WriteText())->As<TPDFNumeric>()->Value(), c.Value)
                << c.Value;
        }
    }
}

// IntegerValue rounds halves to the even neighbour, so 2.5 and -2.5 go toward zero while 3.5 goes
// up. A value past the 64-bit range is clamped to INT64_MAX.
TEST(StructureText, IntegerViewRoundsHalvesToEven) {
    TPDFStructure s;
    EXPECT_EQ(s.NewNumber(2.5)->IntegerValue(), 2);
    EXPECT_EQ(s.NewNumber(3.5)->IntegerValue(), 4);
    EXPECT_EQ(s.NewNumber(-2.5)->IntegerValue(), -2);
    EXPECT_EQ(s.NewNumber(1e30)->IntegerValue(), INT64_MAX);
}

TEST(StructureText, StringsEscapeExactlyEightBytes) {
    TPDFStructure s;
    // Parentheses, backslash, newline, backspace, tab, form feed and carriage return get escapes.
    // Vertical tab, a zero byte and 0xff are written as they are, which is why the length-given
    // TBytes form is needed here.
    EXPECT_EQ(s.NewString("a(b)c\n\\")->WriteText(), "(a\\(b\\)c\\n\\\\)");
    EXPECT_EQ(s.NewString(TBytes("\b\t\f\r\x0b\x00\xff", 7))->WriteText(),
              TBytes("(\\b\\t\\f\\r\x0b\x00\xff)", 13));
    EXPECT_EQ(s.NewString("")->WriteText(), "()");
    // The hex form writes each byte as two uppercase digits.
    EXPECT_EQ(s.NewString(TBytes("\x01\xab", 2), TPDFStringForm::Hex)->WriteText(), "<01AB>");
    EXPECT_EQ(s.NewString("", TPDFStringForm::Hex)->WriteText(), "<>");
}

TEST(StructureText, NamesEscapeDelimitersAndNonPrintables) {
    TPDFStructure s;
    // Space and # are escaped as #XX with uppercase digits, as are delimiters, % and bytes outside
    // printable ASCII. An empty name is just the slash.
    EXPECT_EQ(s.NewName("A B#")->WriteText(), "/A#20B#23");
    EXPECT_EQ(s.NewName("\xe9()/<>[]{}%")->WriteText(), "/#E9#28#29#2F#3C#3E#5B#5D#7B#7D#25");
    EXPECT_EQ(s.NewName("")->WriteText(), "/");
    EXPECT_EQ(s.NewName("Type")->WriteText(), "/Type");
}

TEST(StructureText, ArraysBreakLinesAfterEightyBytes) {
    TPDFStructure s;
    // Items are separated by single spaces, with a space inside each bracket even when the array
    // is empty.
    EXPECT_EQ(s.NewIntegerArray({1, 2, 3})->WriteText(), "[ 1 2 3 ]");
    EXPECT_EQ(s.NewArray()->WriteText(), "[ ]");

    TPDFArray* refs = s.NewArray();
    // Numbers 100 to 129 all have three digits, so every item has the same 8-byte width and the
    // break point is predictable.
    for (int i = 0; i < 30; ++i) refs->Add(s.NewReference(100 + i, 0));
    const TBytes text = refs->WriteText();
    // Each "NNN 0 R " item is 8 bytes: "[ " plus ten items is 82 > 80, so a line holds ten.
    EXPECT_EQ(text.substr(0, 83),
              "[ 100 0 R 101 0 R 102 0 R 103 0 R 104 0 R 105 0 R 106 0 R 107 0 R "
              "108 0 R 109 0 R \n");
    // Each line must start with an item, not a space, and stay within 90 bytes. The loop ends at
    // the last line, which has no newline.
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        const std::size_t lineEnd = text.find('\n', lineStart);
        EXPECT_NE(text[lineStart], ' ');
        if (lineEnd == TBytes::npos) break;
        EXPECT_LE(lineEnd - lineStart, 90u);
        lineStart = lineEnd + 1;
    }
    EXPECT_EQ(text.back(), ']');
}

TEST(StructureText, DictionariesOneEntryPerLineNestedWithoutBlankLines) {
    TPDFStructure s;
    TPDFDictionary* d = s.NewDictionary();
    EXPECT_EQ(d->WriteText(), "<<\n>>\n");
    // Each entry is key, space and value on its own line. A nested dictionary opens on its key's
    // line, and its closing ">>" plus newline ends that entry, so no blank line appears before the
    // outer ">>".
    d->SetValue("Type", s.NewName("Page"));
    d->SetValue("Parent", s.NewReference(3, 0));
    TPDFDictionary* inner = s.NewDictionary();
    inner->SetValue("F1", s.NewReference(7, 0));
    d->SetValue("Resources", inner);
    EXPECT_EQ(d->WriteText(), "<<\n/Type /Page\n/Parent 3 0 R\n/Resources <<\n/F1 7 0 R\n>>\n>>\n");
}

TEST(StructureText, StreamsFrameTheirDataAndKeepLengthDirect) {
    TPDFStructure s;
    // An uncompressed stream made from "abc" gets a /Length of 3, and its data is framed by the
    // stream and endstream lines.
    TPDFStream* stream = s.NewStream("abc", false);
    EXPECT_EQ(stream->WriteText(), "<<\n/Length 3\n>>\nstream\nabc\nendstream");
    stream->Dictionary()->SetValue("Length", s.NewReference(7, 0));
    // New data rewrites /Length as a direct number even after it was set to a reference. "hello!!"
    // has 7 bytes, and the Numeric check below shows the 7 is not the reference.
    stream->SetRawData("hello!!");
    // GetValue with false does not resolve, so the check sees the stored object itself.
    const TPDFObject* length = stream->Dictionary()->GetValue("Length", false);
    ASSERT_NE(length->As<TPDFNumeric>(), nullptr);
    EXPECT_EQ(length->WriteText(), "7");
}

TEST(StructureText, CompressedStreamDecodesBack) {
    TPDFStructure s;
    const TBytes plain(5000, 'x');
    // Compressing 5000 equal bytes sets /Filter /FlateDecode and makes Data shorter. DecodedData
    // inflates it back to the plain bytes.
    TPDFStream* stream = s.NewStream(plain, true);
    EXPECT_EQ(stream->Dictionary()->GetValue("Filter")->WriteText(), "/FlateDecode");
    EXPECT_LT(stream->Data().size(), plain.size());
    EXPECT_EQ(stream->DecodedData(), plain);
    // Replacing the data uncompressed removes the /Filter entry, so DecodedData returns the raw
    // bytes unchanged.
    stream->SetData("raw", false);
    EXPECT_EQ(stream->Dictionary()->GetValue("Filter"), nullptr);
    EXPECT_EQ(stream->DecodedData(), "raw");
}

TEST(StructureText, ReferencesAndScalars) {
    TPDFStructure s;
    EXPECT_EQ(s.NewReference(12, 0)->WriteText(), "12 0 R");
    EXPECT_EQ(s.NewNull()->WriteText(), "null");
    EXPECT_EQ(s.NewBoolean(true)->WriteText(), "true");
    EXPECT_EQ(s.NewBoolean(false)->WriteText(), "false");
}

TEST(StructureDictionary, SetEntryReplacesInPlaceAndRefusesItself) {
    TPDFStructure s;
    TPDFDictionary* d = s.NewDictionary();
    d->SetValue("A", s.NewNumber(1));
    d->SetValue("B", s.NewNumber(2));
    d->SetValue("C", s.NewNumber(3));
    // SetEntry returns the index of the entry it replaced, 1 for B, and keeps that position.
    EXPECT_EQ(d->SetEntry(s.NewName("B"), s.NewNumber(20)), 1);
    EXPECT_EQ(d->WriteText(), "<<\n/A 1\n/B 20\n/C 3\n>>\n");
    // Storing the dictionary in itself is refused, so the count stays 3. Removing A then moves C
    // from index 2 to 1, and EntryAt past the end gives an entry with a null key.
    d->SetValue("D", d);
    EXPECT_EQ(d->Count(), 3u);
    d->RemoveKey("A");
    EXPECT_EQ(d->IndexOf("C"), 1);
    EXPECT_EQ(d->EntryAt(5).Key, nullptr);
}

TEST(StructureDictionary, GetValueResolvesOneLevelThroughTheHandler) {
    TPDFStructure s;
    TPDFDictionary* d = s.NewDictionary();
    d->SetValue("Count", s.NewReference(5, 0));
    d->SetValue("Type", s.NewReference(6, 0));
    EXPECT_EQ(d->GetValue("Count", true), nullptr); // no handler installed
    TPDFObject* target = s.NewNumber(41.6);
    // The handler receives the object number, the generation and the reference. Returning null for
    // every number but 5 leaves Type unresolved.
    s.OnResolveReference = [&](std::int32_t number, std::int32_t, TPDFIndRef*) {
        return number == 5 ? target : nullptr;
    };
    EXPECT_EQ(d->GetValue("Count", true), target);
    EXPECT_EQ(d->GetValue("Count", false)->Kind(), TPDFObjectKind::IndRef);
    // GetInteger resolves the reference and rounds 41.6 to 42. For Type the handler gives null, so
    // the default -1 comes back.
    EXPECT_EQ(d->GetInteger("Count", -1), 42);
    EXPECT_EQ(d->GetInteger("Type", -1), -1);
    EXPECT_EQ(d->TypeName(), ""); // a reference is not resolved for the type
}

TEST(StructureDictionary, AssignSharesWithinAndReparsesAcross) {
    TPDFStructure s, other;
    TPDFDictionary* source = s.NewDictionary();
    TPDFNumeric* value = s.NewNumber(1);
    source->SetValue("A", value);
    TPDFDictionary* same = s.NewDictionary();
    // Within one structure Assign shares the value objects, so the same pointer is found.
    same->Assign(*source);
    EXPECT_EQ(same->GetValue("A"), value);

    TPDFDictionary* foreign = other.NewDictionary();
    // Across structures the values are made anew and owned by the target, with the same written
    // text.
    foreign->Assign(*source);
    ASSERT_NE(foreign->GetValue("A"), nullptr);
    EXPECT_EQ(&foreign->GetValue("A")->Owner(), &other);
    EXPECT_EQ(foreign->WriteText(), source->WriteText());
}

// Large dictionaries find keys through an index: every operation must give what a scan of
// the entries in order gives. A model (the entries as key texts, first match wins) is driven
// through the same random operations at sizes below, at and far above the index size.
TEST(StructureDictionary, LookUpsMatchAScanAtEverySize) {
    // Sizes sit just below and at IndexedFromCount, with 3 far below it and 300 far above it.
    const std::size_t sizes[] = {3, TPDFDictionary::IndexedFromCount - 1,
                                 TPDFDictionary::IndexedFromCount, 300};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        TPDFStructure s;
        TPDFDictionary* d = s.NewDictionary();
        // The model holds key texts and values in entry order. modelIndex returns the first match,
        // as IndexOf must.
        std::vector<std::pair<TBytes, int>> model;
        const auto modelIndex = [&](const TBytes& key) -> std::ptrdiff_t {
            for (std::size_t i = 0; i < model.size(); ++i) {
                if (model[i].first == key) return static_cast<std::ptrdiff_t>(i);
            }
            return -1;
        };
        // A fixed-seed linear congruential generator makes every run the same. The shift drops the
        // low bits, whose cycles are short.
        std::uint32_t random = 12345;
        const auto next = [&](std::uint32_t bound) {
            random = random * 1103515245u + 12345u;
            return (random >> 8) % bound;
        };
        const auto keyText = [&](std::uint32_t k) { return "K" + std::to_string(k); };
        // Keys are drawn from about one and a half times the size, so lookups meet absent keys and
        // inserts often meet existing ones. For size 3, keyRange is 3 + 1 + 1 = 5, giving K0 to
        // K4.
        const auto keyRange = static_cast<std::uint32_t>(size + size / 2 + 1);
        for (int step = 0; step < 10 * static_cast<int>(size) + 200; ++step) {
            const TBytes key = keyText(next(keyRange));
            const int value = step;
            switch (next(10)) {
            case 0: { // removal
                // The model drops only its first match, so RemoveKey must remove just the first of
                // duplicate keys.
                d->RemoveKey(key);
                if (const std::ptrdiff_t i = modelIndex(key); i >= 0)
                    model.erase(model.begin() + i);
                break;
            }
            case 1: { // a key renamed in place: duplicates arise, the first one is found
                if (model.empty()) break;
                const std::size_t i = next(static_cast<std::uint32_t>(model.size()));
                // Dictionary entry order equals model order, so EntryAt(i) is the model's entry i.
                // Renaming through the name object must keep lookups right.
                TPDFName* name = d->EntryAt(i).Key;
                if (name->Kept()) break; // shared names are not renamed by the library
                name->SetValue(key);
                model[i].first = key;
                break;
            }
            default: { // insert or replace (a fresh name each time, as the parser makes)
                // SetEntry returns the replaced entry's index, or -1 for a new key, which matches
                // modelIndex before the model changes.
                const std::ptrdiff_t got = d->SetEntry(s.NewName(key), s.NewNumber(value));
                const std::ptrdiff_t i = modelIndex(key);
                EXPECT_EQ(got, i);
                if (i >= 0) {
                    model[static_cast<std::size_t>(i)].second = value;
                } else if (model.size() < size) {
                    model.emplace_back(key, value);
                } else {
                    model.emplace_back(key, value);
                    d->RemoveKey(model.front().first);
                    model.erase(model.begin());
                }
                break;
            }
            }
            // On every seventh step, and on each step that ends a block of 40, the count and every
            // key in range are checked against the model, both present and absent keys.
            if (step % 7 == 0 || step % 40 == 39) {
                ASSERT_EQ(d->Count(), model.size());
                for (std::uint32_t k = 0; k < keyRange; ++k) {
                    const TBytes text = keyText(k);
                    const std::ptrdiff_t i = modelIndex(text);
                    ASSERT_EQ(d->IndexOf(text), i) << text;
                    const TPDFObject* got = d->GetValue(text);
                    if (i < 0) {
                        ASSERT_EQ(got, nullptr);
                    } else {
                        ASSERT_EQ(got->As<TPDFNumeric>()->Value(),
                                  model[static_cast<std::size_t>(i)].second);
                    }
                }
            }
        }
        // Entry order is the order of insertion, as written.
        TBytes expected = "<<\n";
        for (const auto& [key, value] : model) {
            expected += "/" + key + " " + std::to_string(value) + "\n";
        }
        EXPECT_EQ(d->WriteText(), expected + ">>\n");

        // A copy made by Assign must find each key at the same index as its source.
        TPDFDictionary* copy = s.NewDictionary();
        copy->Assign(*d);
        for (const auto& [key, value] : model) {
            EXPECT_EQ(copy->IndexOf(key), d->IndexOf(key));
        }
        // After Clear the old keys are no longer found, and the first new entry sits at index 0.
        d->Clear();
        EXPECT_EQ(d->IndexOf(model.empty() ? "K0" : model.front().first), -1);
        d->SetValue("After", s.NewNumber(1));
        EXPECT_EQ(d->IndexOf("After"), 0);
    }
}

TEST(StructureDictionary, ParsedDuplicateKeysKeepTheFirstPlaceAndTheLastValue) {
    // 4 and 5000 keys test duplicates in a small and a large dictionary. Repeating K1 and K0 at
    // the end replaces their values in place, so the count stays at keys and K0 keeps index 0 with
    // the last value.
    for (const int keys : {4, 5000}) {
        TBytes text = "<<";
        for (int i = 0; i < keys; ++i) text += " /K" + std::to_string(i) + " " + std::to_string(i);
        text += " /K1 (again) /K0 (last) >>";
        TPDFStructure s;
        const auto* d = s.ParseText(text)->As<TPDFDictionary>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Count(), static_cast<std::size_t>(keys));
        EXPECT_EQ(d->IndexOf("K0"), 0);
        EXPECT_EQ(d->GetValue("K0")->WriteText(), "(last)");
        EXPECT_EQ(d->GetValue("K1")->WriteText(), "(again)");
        EXPECT_EQ(d->IndexOf("K" + std::to_string(keys - 1)), keys - 1);
        EXPECT_EQ(d->IndexOf("K" + std::to_string(keys)), -1);
    }
}

TEST(StructureOwnership, FreeObjectRefusesHeldKeptAndForeignObjects) {
    TPDFStructure s, other;
    TPDFArray* array = s.NewArray();
    TPDFNumeric* item = s.NewNumber(1);
    array->Add(item);
    // live counts the array and its item. Each FreeObject below is refused, so the only change is
    // the fresh name that SharedName makes for the uncommon text.
    const std::size_t live = s.LiveCount();
    s.FreeObject(item);                     // held by the array
    s.FreeObject(s.SharedName("Whatever")); // kept
    s.FreeObject(other.NewNull());          // not ours
    EXPECT_EQ(s.LiveCount(), live + 1);     // only the shared name was added

    // After Discard the count is back to live: the array is gone and its item remains.
    array->Discard(); // frees the array, not its item
    EXPECT_EQ(s.LiveCount(), live);
    // With the array gone nothing holds the item, so freeing it now lowers the count below live.
    s.FreeObject(item); // no longer held
    EXPECT_EQ(s.LiveCount(), live - 1);
}

TEST(StructureOwnership, StreamDiscardTakesItsDictionary) {
    TPDFStructure s;
    const std::size_t before = s.LiveCount();
    TPDFStream* stream = s.NewStream("x", false);
    // Freeing the stream's dictionary is refused while the stream uses it, so its /Length entry is
    // still there.
    s.FreeObject(stream->Dictionary()); // still used by the stream
    EXPECT_NE(stream->Dictionary()->Count(), 0u);
    const std::size_t withStream = s.LiveCount();
    stream->Discard();
    // Stream, dictionary gone; the Length number and the shared key remain until reset.
    EXPECT_EQ(s.LiveCount(), withStream - 2);
    EXPECT_GT(s.LiveCount(), before);
    // Reset frees every object, kept ones included, leaving none live.
    s.Reset();
    EXPECT_EQ(s.LiveCount(), 0u);
}

TEST(StructureOwnership, SharedNameReusesTheFirstLiveCommonName) {
    TPDFStructure s;
    TPDFName* parsed = s.NewName("Type");
    TPDFName* second = s.NewName("Type");
    // For a common name, SharedName returns the earliest live name with that text and marks it
    // kept. Later names with the same text stay unkept.
    EXPECT_EQ(s.SharedName("Type"), parsed);
    EXPECT_TRUE(parsed->Kept());
    EXPECT_FALSE(second->Kept());
    // Uncommon names and case variants are always new.
    EXPECT_NE(s.SharedName("Producer"), s.SharedName("Producer"));
    EXPECT_NE(s.SharedName("type"), s.SharedName("type"));

    TPDFStructure t;
    TPDFName* first = t.NewName("Length");
    TPDFName* later = t.NewName("Length");
    // With the first Length freed, the next live one in creation order is returned.
    t.FreeObject(first);
    EXPECT_EQ(t.SharedName("Length"), later);
    // Renaming a name moves it between the lists and keeps creation order.
    TPDFName* renamed = t.NewName("Other");
    TPDFName* older = t.NewName("Pages");
    (void)older;
    // renamed was made before older, so once it takes the text Pages it is the earliest Pages name
    // and is the one returned.
    renamed->SetValue("Pages");
    EXPECT_EQ(t.SharedName("Pages"), renamed);
}

// 20000 equal names are made and all but the last are freed. The lookup must still reach the
// survivor, and the live count is that name plus the new array.
TEST(StructureOwnership, FreeingManyObjectsKeepsLaterLookupsCorrect) {
    TPDFStructure s;
    std::vector<TPDFName*> names;
    for (int i = 0; i < 20000; ++i) names.push_back(s.NewName("Font"));
    for (int i = 0; i < 19999; ++i) s.FreeObject(names[static_cast<std::size_t>(i)]);
    EXPECT_EQ(s.SharedName("Font"), names.back());
    TPDFArray* array = s.NewArray();
    array->Add(names.back());
    EXPECT_EQ(s.LiveCount(), 2u);
}

TEST(StructureObjects, ReplaceItemIgnoresPositionsOutOfRange) {
    TPDFStructure s;
    TPDFArray* kids = s.NewArray();
    kids->Add(s.NewReference(4, 0));
    kids->Add(s.NewReference(19, 1));
    // Position 0 is replaced. Position 7 is past the two items and is ignored, so that number is
    // made but never added.
    kids->ReplaceItem(0, s.NewNumber(1));
    kids->ReplaceItem(7, s.NewNumber(2));
    EXPECT_EQ(kids->WriteText(), "[ 1 19 1 R ]");
}

} // namespace
