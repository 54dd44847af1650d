// The reader of the downloaded XML feeds: it takes a well-formed document
// with the expected root and nothing else, and bounds what a hostile one
// costs (size, nesting depth).
#include "core/FeedReader.h"
#include "tests/common/WinTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hands whole documents to a FeedReader as strings and checks whether they are taken, what the
// error text says and that a refusal leaves no root behind. Feed wraps a fragment in the expected
// root element, so that a row can vary one detail inside an otherwise good document. One test
// reads a node back to see its entities translated. The last one parses a deeply nested document
// in a bounded run, because a failure there could bring down the whole test program.
std::string Narrow(const std::wstring& text)
{
    return testsupport::Narrow(text);
}

// Ends in a line break, so the rows that put it before Good also cover white space between
// declaration and root.
const std::string Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
const std::string Good = "<UNINSTALLER><INFO><VERSION>1.0</VERSION></INFO></UNINSTALLER>";

std::string Feed(const std::string& inner)
{
    return "<UNINSTALLER>" + inner + "</UNINSTALLER>";
}

// Well-formed feeds of every kind the writers use, and documents that are
// not well-formed although rapidxml alone would take them.
TEST(FeedReader, TakesWellFormedFeedsOnly)
{
    // A hex escape goes on for as long as hex digits follow it. A new row must therefore not place
    // a digit or a letter from a to f directly behind one, or the bytes change without a warning
    // in the row itself.
    const struct {
        const char* what;
        std::string text;
        // A piece of the expected error text, not the whole of it, so the wording around it may
        // change.
        const char* refused; // nullptr: taken
    } cases[] = {
        {"a plain feed", Good, nullptr},
        {"with its declaration", Declaration + Good, nullptr},
        {"declaration, version only, single quotes", "<?xml version='1.0'?>" + Good, nullptr},
        {"standalone", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>" + Good, nullptr},
        {"with a byte-order mark", "\xEF\xBB\xBF" + Declaration + Good, nullptr},
        {"predefined entities and character references",
         Feed("<T a=\"&quot;x&apos;\">&lt;&gt;&amp; &#233;&#xE9; &#x10FFFF;</T>"), nullptr},
        {"non-ASCII text and names", Feed("<NAME\xC3\xA9 lang\xC3\xA9=\"1\">Caf\xC3\xA9 \xE2\x82\xAC</NAME\xC3\xA9>"),
         nullptr},
        {"CDATA with markup characters", Feed("<T><![CDATA[a & b < c]]></T>"), nullptr},
        {"comments and a processing instruction", Feed("<!-- a note - here --><?kaju keep?><T/>"), nullptr},
        {"undefined entity", Feed("<T>&nbsp;</T>"), "undefined entity"},
        {"undefined entity in an attribute", Feed("<T a=\"&copy;\"/>"), "undefined entity"},
        {"a bare ampersand", Feed("<T>fish & chips</T>"), "undefined entity"},
        {"reference to NUL", Feed("<T>&#0;</T>"), "reference to no character"},
        {"reference to a surrogate", Feed("<T>&#xD800;</T>"), "reference to no character"},
        {"reference past U+10FFFF", Feed("<T>&#x110000;</T>"), "reference to no character"},
        {"reference to a control character", Feed("<T>&#1;</T>"), "reference to no character"},
        {"a reference without digits", Feed("<T>&#x;</T>"), "reference to no character"},
        {"element name starting with a digit", Feed("<1T>x</1T>"), "no XML name"},
        {"element name with a bad character", Feed("<T@x>x</T@x>"), "no XML name"},
        {"attribute name with a bad character", Feed("<T a$b=\"1\"/>"), "no XML name"},
        {"an attribute given twice", Feed("<T a=\"1\" a=\"2\"/>"), "given twice"},
        {"\"<\" in an attribute value", Feed("<T a=\"x<y\"/>"), "attribute value holds"},
        {"\"]]>\" in character data", Feed("<T>a ]]> b</T>"), "]]>"},
        {"\"--\" in a comment", Feed("<!-- a -- b -->"), "comment holds"},
        {"declaration without a version", "<?xml encoding=\"UTF-8\"?>" + Good, "names no version"},
        {"declaration of version 2.0", "<?xml version=\"2.0\"?>" + Good, "is not 1.x"},
        {"declaration with an unknown attribute", "<?xml version=\"1.0\" colour=\"red\"?>" + Good, "malformed"},
        {"declaration with its attributes out of order",
         "<?xml encoding=\"UTF-8\" version=\"1.0\"?>" + Good, "names no version"},
        {"declaration with an unquoted value", "<?xml version=1.0?>" + Good, "names no version"},
        {"declaration of another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + Good,
         "other than UTF-8"},
        {"declaration after white space", "  " + Declaration + Good, "not at the start"},
        {"declaration inside the feed", Feed("<?xml version=\"1.0\"?><T/>"), "not at the start"},
        {"a document type declaration", "<!DOCTYPE UNINSTALLER [<!ENTITY e \"x\">]>" + Feed("<T>&e;</T>"),
         "document type declaration"},
        {"a cut UTF-8 sequence", Feed("<T>\xC3</T>"), "not UTF-8"},
        {"a lone continuation byte", Feed("<T>\x80</T>"), "not UTF-8"},
        {"an overlong form", Feed("<T>\xC0\xAF</T>"), "not UTF-8"},
        {"an encoded surrogate", Feed("<T>\xED\xA0\x80</T>"), "not UTF-8"},
        {"past U+10FFFF", Feed("<T>\xF4\x90\x80\x80</T>"), "not UTF-8"},
        {"a control character", Feed("<T>\x01</T>"), "does not allow"},
        {"U+FFFE", Feed("<T>\xEF\xBF\xBE</T>"), "does not allow"},
    };
    for (const auto& c : cases) {
        // A new reader for each row, so that neither an error nor a tree is carried over from the
        // document before.
        FeedReader reader;
        // The second argument is the root element the reader insists on; the rows are built around
        // that same name.
        const bool taken = reader.Parse(c.text, "UNINSTALLER");
        if (!c.refused) {
            EXPECT_TRUE(taken) << c.what << ": " << Narrow(reader.Error());
            continue;
        }
        EXPECT_FALSE(taken) << c.what << ": taken";
        // Looks for the row's own reason. Without this a document refused for some other mistake
        // would pass as if its rule worked.
        EXPECT_NE(std::string::npos, Narrow(reader.Error()).find(c.refused))
            << c.what << ": refused as \"" << Narrow(reader.Error()) << "\"";
        // After a refusal a caller must not get at a half-read tree.
        EXPECT_EQ(nullptr, reader.Root()) << c.what;
    }
}

// Entities of the taken feed read as their characters.
TEST(FeedReader, TheReadersSeeTheTextTranslated)
{
    FeedReader reader;
    // Has to stop the test on failure, since the next line goes through Root(), which is null
    // after a refusal.
    ASSERT_TRUE(reader.Parse(Feed("<T>&lt;a&amp;b&gt;</T>"), "UNINSTALLER")) << Narrow(reader.Error());
    const rapidxml::xml_node<char>* node = reader.Root()->first_node("T");
    ASSERT_NE(nullptr, node);
    // Built from pointer and length, since a rapidxml value need not end in a zero. The 15
    // characters of the source shrink to the 5 of <a&b>, so the length must be the translated one.
    EXPECT_EQ("<a&b>", std::string(node->value(), node->value_size()));
}

// The parser descends once per level on the thread's stack: without the
// bound, 25,000 levels overflow a megabyte of stack. The parse runs bounded,
// so that a missing bound fails here at once instead of hanging the run.
TEST(FeedReader, DeepNestingIsRefusedBeforeTheParserDescends)
{
    const std::string nested = testsupport::NestedFeed("UNINSTALLER", 25000);
    // Starts as true, so that the check below fails if the bounded body never sets it.
    bool taken = true;
    std::wstring error;
    testsupport::RunBoundedOrEnd("FeedReader.DeepNestingIsRefusedBeforeTheParserDescends", [&] {
        FeedReader reader;
        taken = reader.Parse(nested, "UNINSTALLER");
        // Copied out because the reader ends with the lambda, while the checks run after it.
        error = reader.Error();
    });
    EXPECT_FALSE(taken);
    // The limit is part of the text looked for, so changing the bound means changing this line
    // too.
    EXPECT_NE(std::string::npos, Narrow(error).find("nests deeper than 32 levels")) << Narrow(error);
}

} // namespace
