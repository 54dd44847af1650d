// Archive byte layout: count and string length forms, class records and tags.
#include <gtest/gtest.h>

#include "tests/scanner/regtree_fixtures.h"

namespace {

// The two schemas differ, so the schema a header read returns also shows which class record it was
// taken from.
const ZNArchiveClass kThing = {"Thing", 1};
const ZNArchiveClass kOther = {"Other", 3};

// Takes a plain function pointer, so a lambda passed here cannot capture anything. The bytes are
// returned by value and outlive the local archive.
Bytes Stored(void (*write)(ZNArchive&))
{
    ZNArchive ar;
    write(ar);
    return ar.Bytes();
}

} // namespace

TEST(Archive, CountForms)
{
    // Counts up to 0xFFFE take one little-endian word. The word 0xFFFF announces a 32-bit count,
    // so the count 0xFFFF itself already needs the long form.
    struct Case { DWORD count; Bytes bytes; } cases[] = {
        {0, {0, 0}},
        {0xFFFE, {0xFE, 0xFF}},
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {0x12345678, {0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        ZNArchive out;
        out.WriteCount(c.count);
        EXPECT_EQ(out.Bytes(), c.bytes) << c.count;
        ZNArchive in(c.bytes.data(), c.bytes.size());
        // Starts at a value that is in none of the cases, so that reading a count of 0 must really
        // store it.
        DWORD count = 1;
        // No elements follow the count in these cases; the element size 0 keeps the check against
        // the remaining bytes from refusing them.
        EXPECT_EQ(in.ReadCount(count, 0), TRUE);
        EXPECT_EQ(count, c.count);
    }
    // A count whose elements cannot fit in the rest is refused.
    Bytes three{3, 0, 'a', 'b'};
    // Three elements of at least one byte each are announced, but two bytes remain after the
    // count.
    ZNArchive in(three.data(), three.size());
    DWORD count = 7;
    EXPECT_FALSE(in.ReadCount(count, 1));
    // A refused count is set to 0 rather than left at 7, so a caller that loops over it does
    // nothing.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(in.Error(), ZNArchiveError::BadCount);
}

TEST(Archive, StringLengthForms)
{
    // FF FE FF marks a Unicode string and a length byte follows. 254 still fits in that byte; 255
    // does not, because FF there announces a word. In the same way 0xFFFD is the longest word
    // length, and from 0xFFFE on the word is FFFF and a 32-bit length follows.
    struct Case { size_t length; Bytes prefix; } cases[] = {
        {0, {0xFF, 0xFE, 0xFF, 0x00}},
        {254, {0xFF, 0xFE, 0xFF, 0xFE}},
        {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0}},
    };
    for (const Case& c : cases) {
        // U+263A has two different bytes, 3A and 26, so the check of the first stored byte below
        // also proves the low byte comes first.
        std::wstring text(c.length, L'\x263A');
        ZNArchive out;
        out.WriteString(text);
        const Bytes& bytes = out.Bytes();
        ASSERT_EQ(bytes.size(), c.prefix.size() + 2 * c.length);
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.length;
        // An empty string ends with its prefix, so there is no character byte to look at.
        if (c.length) {
            EXPECT_EQ(bytes[c.prefix.size()], 0x3A);
        }
        ZNArchive in(bytes.data(), bytes.size());
        std::wstring back;
        EXPECT_TRUE(in.ReadString(back));
        EXPECT_EQ(back, text);
        EXPECT_EQ(in.Remaining(), 0u);
    }
}

TEST(Archive, ReadsEightBitStringsAndEveryLengthEscape)
{
    // Without the FF FE FF marker the text is 8-bit: a length byte, then after FF a word, then
    // after FFFF a 32-bit length. The writer does not produce these forms in the test above, but
    // the reader must take them, and Remaining shows that it used up exactly the bytes of the
    // string.
    struct Case { Bytes bytes; std::wstring text; } cases[] = {
        {{3, 'a', 'b', 'c'}, L"abc"},
        {{0xFF, 2, 0, 'h', 'i'}, L"hi"},                           // 8-bit, word length
        {{0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 'z'}, L"z"},               // 8-bit, 32-bit length
        {{0xFF, 0xFE, 0xFF, 0xFF, 1, 0, 'q', 0}, L"q"},            // Unicode, word length
        {{0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 1, 0, 0, 0, 'w', 0}, L"w"}, // Unicode, 0xFFFE escapes too
    };
    for (const Case& c : cases) {
        ZNArchive in(c.bytes.data(), c.bytes.size());
        std::wstring text;
        EXPECT_TRUE(in.ReadString(text));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(in.Remaining(), 0u);
    }
}

TEST(Archive, RefusesStringsLongerThanTheData)
{
    // Truncated means the length itself is cut off; BadCount means the length was read but the
    // characters do not fit. In the fifth case two characters need 4 bytes and 3 are left. The
    // last case has 0xFFFFFFFF as its 32-bit length, which is an escape to a still longer form and
    // is refused as BadString, not as a count.
    struct Case { Bytes bytes; ZNArchiveError error; } cases[] = {
        {{}, ZNArchiveError::Truncated},
        {{0xFF}, ZNArchiveError::Truncated},
        {{0xFF, 0xFE, 0xFF}, ZNArchiveError::Truncated},
        {{5, 'a'}, ZNArchiveError::BadCount},
        {{0xFF, 0xFE, 0xFF, 2, 'a', 0, 'b'}, ZNArchiveError::BadCount},
        {{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, ZNArchiveError::BadCount},
        {{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ZNArchiveError::BadString},
    };
    for (const Case& c : cases) {
        ZNArchive in(c.bytes.data(), c.bytes.size());
        // Filled beforehand, so the test sees that a failed read clears the string.
        std::wstring text = L"old";
        EXPECT_FALSE(in.ReadString(text));
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(in.Error(), c.error);
        // Later reads give nothing and keep the first error.
        EXPECT_EQ(in.ReadDword(), 0u);
        EXPECT_EQ(in.Error(), c.error);
    }
}

TEST(Archive, ByteAndStringArrays)
{
    ZNArchive out;
    out.WriteByteArray({1, 2, 3});
    out.WriteStringArray({L"C:\\a", L"", L"C:\\b c"});
    ZNArchive in(out.Bytes().data(), out.Bytes().size());
    Bytes data;
    std::vector<std::wstring> list;
    EXPECT_TRUE(in.ReadByteArray(data));
    EXPECT_TRUE(in.ReadStringArray(list));
    EXPECT_EQ(data, (Bytes{1, 2, 3}));
    EXPECT_EQ(list, (std::vector<std::wstring>{L"C:\\a", L"", L"C:\\b c"}));
    EXPECT_EQ(in.Remaining(), 0u);

    // Three strings are announced. "a" reads well, then a length of 5 meets a single remaining
    // byte. The list still holds the strings of the good read, so its being empty afterwards shows
    // that neither those nor the first damaged string are kept.
    Bytes damaged{3, 0, 1, 'a', 5, 'b'}; // the second string runs past the end
    ZNArchive bad(damaged.data(), damaged.size());
    EXPECT_FALSE(bad.ReadStringArray(list));
    EXPECT_TRUE(list.empty());
}

TEST(Archive, ObjectHeadersNumberClassesAndObjects)
{
    // Classes and objects draw their numbers from one sequence. A class seen for the first time
    // takes a number and its object takes the next; a later object of that class takes one number
    // and its header refers to the class by number.
    const Bytes bytes = Stored([](ZNArchive& ar) {
        ar.WriteObjectHeader(kThing); // class 1, object 2
        ar.WriteObjectHeader(kOther); // class 3, object 4
        ar.WriteObjectHeader(kThing); // object 5
        ar.WriteObjectHeader(kOther); // object 6
    });
    ByteBuilder expected;
    expected.NewClass("Thing", 1).NewClass("Other", 3).ClassTag(1).ClassTag(3);
    EXPECT_EQ(bytes, expected.bytes);

    ZNArchive in(bytes.data(), bytes.size());
    WORD schema = 0;
    EXPECT_TRUE(in.ReadObjectHeader(kThing, &schema));
    EXPECT_EQ(schema, 1);
    EXPECT_TRUE(in.ReadObjectHeader(kOther, &schema));
    EXPECT_EQ(schema, 3);
    // The schema pointer may be left out when the caller does not need it.
    EXPECT_TRUE(in.ReadObjectHeader(kThing));
    EXPECT_TRUE(in.ReadObjectHeader(kOther, &schema));
    EXPECT_EQ(schema, 3);
    EXPECT_FALSE(in.Failed());
}

TEST(Archive, ClassNumbersFrom7FFFUseTheLongTag)
{
    ZNArchive out;
    for (int i = 0; i < 0x7FFD; ++i)
        out.WriteObjectHeader(kThing); // class 1, objects 2..0x7FFE
    out.WriteObjectHeader(kOther);     // class 0x7FFF
    out.WriteObjectHeader(kOther);
    const Bytes& bytes = out.Bytes();
    ByteBuilder tail;
    // In a short tag 0x7FFF is the escape to the long form, so class number 0x7FFF cannot be
    // written short. Its tag is the escape word and then a dword with the top bit set over the
    // number.
    tail.NewClass("Other", 3).Word(0x7FFF).Dword(0x80007FFF);
    // Must stop the test when it fails, because the subtraction from end() below would otherwise
    // go before the start of the buffer.
    ASSERT_GE(bytes.size(), tail.bytes.size());
    EXPECT_TRUE(std::equal(tail.bytes.begin(), tail.bytes.end(), bytes.end() - tail.bytes.size()));

    ZNArchive in(bytes.data(), bytes.size());
    // The reader has to number every object just as the writer did, or the long tag at the end
    // would name the wrong class. The assertion stops at the first failure instead of reporting
    // thousands.
    for (int i = 0; i < 0x7FFD; ++i)
        ASSERT_TRUE(in.ReadObjectHeader(kThing));
    EXPECT_TRUE(in.ReadObjectHeader(kOther));
    EXPECT_TRUE(in.ReadObjectHeader(kOther));
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(Archive, RefusesUnexpectedObjectHeaders)
{
    // Cases that begin with a good "Thing" record pass the first read and fail on the second; the
    // others fail at once. In the good record the class is number 1 and its object number 2, so 2
    // is a valid object number but not a class. A name length of 0xFFFF gives BadClass although
    // the bytes are missing too, so the length is judged before the name is read; a length of 5
    // with three bytes present gives Truncated.
    struct Case {
        const char* what;
        Bytes bytes;
        ZNArchiveError error;
    } cases[] = {
        {"null object", ByteBuilder().Word(0).bytes, ZNArchiveError::BadObject},
        {"object reference", ByteBuilder().NewClass("Thing").Word(2).bytes, ZNArchiveError::BadObject},
        {"long object reference", ByteBuilder().NewClass("Thing").Word(0x7FFF).Dword(2).bytes,
         ZNArchiveError::BadObject},
        {"unknown class number", ByteBuilder().NewClass("Thing").ClassTag(9).bytes, ZNArchiveError::BadClass},
        {"class number of an object", ByteBuilder().NewClass("Thing").ClassTag(2).bytes,
         ZNArchiveError::BadClass},
        {"long unknown class", ByteBuilder().NewClass("Thing").Word(0x7FFF).Dword(0xFFFFFFFF).bytes,
         ZNArchiveError::BadClass},
        {"other class name", ByteBuilder().NewClass("Thinh").bytes, ZNArchiveError::BadClass},
        {"name of 64 characters", ByteBuilder().NewClass(std::string(64, 'T')).bytes, ZNArchiveError::BadClass},
        {"name length 0xFFFF", ByteBuilder().Word(0xFFFF).Word(1).Word(0xFFFF).bytes, ZNArchiveError::BadClass},
        {"class recorded twice", ByteBuilder().NewClass("Thing").NewClass("Thing").bytes,
         ZNArchiveError::BadClass},
        {"name cut short", ByteBuilder().Word(0xFFFF).Word(1).Word(5).Raw("Thi").bytes, ZNArchiveError::Truncated},
        {"tag cut short", Bytes{0xFF}, ZNArchiveError::Truncated},
    };
    for (const Case& c : cases) {
        ZNArchive in(c.bytes.data(), c.bytes.size());
        BOOL ok = TRUE;
        // Stops at the first refusal, so the error checked below belongs to the header that was
        // refused.
        for (int i = 0; i < 2 && ok; ++i)
            ok = in.ReadObjectHeader(kThing);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(in.Error(), c.error) << c.what;
    }
    // Any schema is accepted for a known class.
    Bytes schema9 = ByteBuilder().NewClass("Thing", 9).bytes;
    ZNArchive in(schema9.data(), schema9.size());
    WORD schema = 0;
    EXPECT_TRUE(in.ReadObjectHeader(kThing, &schema));
    EXPECT_EQ(schema, 9);
}
