// Damaged, hostile and unusual stored trees: each is refused with its reason
// (leaving the tree as it was) or read into a well-formed tree, within a
// memory bound proportional to the file.
#include <gtest/gtest.h>

#include <random>

#include "tests/scanner/alloc_tracker.h"
#include "tests/scanner/regtree_fixtures.h"

namespace {

using E = ZNArchiveError;

// Version 1 and the item count.
ByteBuilder Tree(WORD items)
{
    // The count is written as one word, so 0xFFFF would be read as the escape to a 32-bit count.
    // Cases with larger counts write that form themselves.
    ByteBuilder b;
    b.Dword(1).Word(items);
    return b;
}

// Version 1, the item count and the root item (class 1, object 2).
ByteBuilder WithRoot(WORD items, WORD rootValues = 0)
{
    // The item count includes the root, so WithRoot(1) is a complete tree. The value count is
    // merely announced: a caller that passes one must append that many values. The next class
    // recorded gets number 3.
    ByteBuilder b = Tree(items);
    b.NewClass("ZNRegTreeItem").ItemBody(L"REGISTRY", 0, 0, 0, 0, rootValues);
    return b;
}

// Appends an item by class number, which needs an earlier record of the item class as class 1.
// Relation 1 makes it a child of the item before it and relation 2 a sibling at the given depth; 0
// belongs to the root.
ByteBuilder& Item(ByteBuilder& b, LONG relation, LONG depth, const std::wstring& name = L"K")
{
    return b.ClassTag(1).ItemBody(name, relation, depth);
}

// A value body of version 1.
ByteBuilder& ValueBody(ByteBuilder& b, const std::wstring& name, const Bytes& data)
{
    // The fields are version, name, type, a zero, state 2, then the data and the previous data,
    // each behind its count. The word count limits the data to 0xFFFE bytes.
    b.Dword(1).Str(name).Dword(REG_BINARY).Dword(0).Dword(2);
    b.Word(static_cast<WORD>(data.size()));
    b.bytes.insert(b.bytes.end(), data.begin(), data.end());
    // A zero count: there is no previous data.
    return b.Word(0);
}

// Builds the root and one key on each level below it. Chain(2) announces 3 items and stores the
// root, a key at depth 1 and its child at depth 2.
Bytes Chain(int depth)
{
    ByteBuilder b = WithRoot(static_cast<WORD>(depth + 1));
    for (int d = 1; d <= depth; ++d)
        Item(b, 1, d);
    return b.bytes;
}

// A file and the error that loading it must give; the text names the case in failure messages.
struct DamageCase {
    const char* what;
    Bytes bytes;
    E error;
};

std::vector<DamageCase> DamagedFiles()
{
    std::vector<DamageCase> cases;
    // Copies the bytes out of the builder, so temporaries and block-local builders can be passed.
    auto add = [&](const char* what, const ByteBuilder& b, E error) { cases.push_back({what, b.bytes, error}); };

    add("empty file", ByteBuilder(), E::Truncated);
    add("version cut short", ByteBuilder().Word(1), E::Truncated);
    add("version only", ByteBuilder().Dword(1), E::Truncated);
    // The zero item count is wrong too, but the version is judged first. The next case ends right
    // after its version and still gives UnsupportedVersion, so nothing more is read before the
    // refusal.
    add("version 2", ByteBuilder().Dword(2).Word(0), E::UnsupportedVersion);
    add("version -1", ByteBuilder().Dword(0xFFFFFFFF), E::UnsupportedVersion);
    add("no items", Tree(0), E::BadStructure);
    {
        ByteBuilder b;
        b.Dword(1).Word(0xFFFF).Dword(0xFFFFFFFF).NewClass("ZNRegTreeItem").ItemBody(L"REGISTRY", 0, 0);
        add("item count 0xFFFFFFFF", b, E::BadCount);
    }
    // The count is compared with the bytes left before any item is read, so 100 fails at once. Two
    // items, as in the next case, could still fit in the root's bytes, so the lack shows up at the
    // missing second header as Truncated.
    add("item count beyond the data", WithRoot(100), E::BadCount);
    add("second item missing", WithRoot(2), E::Truncated);
    add("value class in place of an item",
        Tree(1).NewClass("ZNRegVal").ItemBody(L"REGISTRY", 0, 0), E::BadClass);
    add("unknown class name", Tree(1).NewClass("CObject").ItemBody(L"REGISTRY", 0, 0), E::BadClass);
    add("class name of 64 characters", Tree(1).NewClass(std::string(64, 'Z')).ItemBody(L"R", 0, 0),
        E::BadClass);
    add("class name length 0xFFFF", Tree(1).Word(0xFFFF).Word(1).Word(0xFFFF).Raw(std::string(80, 'Z')),
        E::BadClass);
    add("null item", Tree(1).Word(0).ItemBody(L"REGISTRY", 0, 0), E::BadObject);
    {
        ByteBuilder b = WithRoot(2);
        // A tag without the class bit refers to an object already read, and 2 is the number of the
        // root. Accepting it would link the root into its own tree.
        b.Word(0x0002);
        add("item refers back to the root", b, E::BadObject);
    }
    {
        ByteBuilder b = WithRoot(2, 1);
        b.NewClass("ZNRegVal"); // class 3, value object 4
        ValueBody(b, L"v", {1});
        // Class 3 is known to the archive at this point, so the refusal depends on its being the
        // wrong class, not an unknown number.
        b.ClassTag(3).ItemBody(L"K", 1, 1);
        add("item tagged with the value class", b, E::BadClass);
    }
    {
        ByteBuilder b = WithRoot(1, 1);
        b.ClassTag(1);
        ValueBody(b, L"v", {1});
        add("value tagged with the item class", b, E::BadClass);
    }
    // The zero bytes give the reader something to go on with, so that the null tag is the reason
    // for the refusal and not the end of the data.
    add("null value", WithRoot(1, 1).Word(0).Raw(std::string(16, '\0')), E::BadObject);
    {
        ByteBuilder b = Tree(1);
        // The item is written field by field because its value count needs the long form: the word
        // 0xFFFF and then 32 bits.
        b.NewClass("ZNRegTreeItem").Dword(1).Str(L"REGISTRY").Dword(0).Dword(0).Dword(0).Dword(0);
        b.Word(0xFFFF).Dword(0x7FFFFFFF);
        add("value count 0x7FFFFFFF", b, E::BadCount);
    }
    {
        ByteBuilder b = WithRoot(1, 1);
        b.NewClass("ZNRegVal").Dword(1).Str(L"v").Dword(3).Dword(0).Dword(2);
        // Close enough to 2^32 that adding 16 or more to it in 32 bits would wrap to a small
        // number and hide the overrun.
        b.Word(0xFFFF).Dword(0xFFFFFFF0).Word(0);
        add("data count 0xFFFFFFF0", b, E::BadCount);
    }
    {
        ByteBuilder b = WithRoot(1, 1);
        b.NewClass("ZNRegVal").Dword(1).Str(L"v").Dword(3).Dword(0).Dword(2);
        // The data is one byte and valid. For array counts 0xFFFE is the largest plain word and
        // not an escape, unlike in string lengths, so it asks for 65534 bytes where 4 remain.
        b.Word(1).Byte(7).Word(0xFFFE).Dword(0);
        add("previous data count beyond the data", b, E::BadCount);
    }
    // The byte FF and the word FFFE together make the Unicode marker FF FE FF. The byte FF and the
    // word FFFF then lead to the 32-bit length.
    add("name length 0x7FFFFFFF",
        Tree(1).NewClass("ZNRegTreeItem").Dword(1).Byte(0xFF).Word(0xFFFE).Byte(0xFF).Word(0xFFFF).Dword(0x7FFFFFFF),
        E::BadCount);
    // A 32-bit length of 0xFFFFFFFF leads on to 64 bits, here 2^32 with the low half first. This
    // form is refused as such, hence BadString and not BadCount.
    add("name with a 64-bit length",
        Tree(1).NewClass("ZNRegTreeItem").Dword(1).Byte(0xFF).Word(0xFFFE).Byte(0xFF).Word(0xFFFF).Dword(0xFFFFFFFF)
            .Dword(0).Dword(1),
        E::BadString);
    // Fields no writer stores: the hand-over reader refuses them whole.
    add("root not named REGISTRY", Tree(1).NewClass("ZNRegTreeItem").ItemBody(L"HKEY_LOCAL_MACHINE", 0, 0),
        E::BadStructure);
    {
        ByteBuilder b = Tree(2);
        b.NewClass("ZNRegTreeItem").Dword(7).Word(0); // root of another version: no name is read
        add("root item of another version", Item(b, 1, 1, L"HKEY_USERS"), E::BadStructure);
    }
    // The explicit length keeps the null and the x in the name. A comparison that stopped at the
    // null would take it for REGISTRY.
    add("root named REGISTRY and more",
        Tree(1).NewClass("ZNRegTreeItem").ItemBody(std::wstring(L"REGISTRY\0x", 10), 0, 0), E::BadStructure);
    {
        ByteBuilder b = WithRoot(2);
        add("empty key name", Item(b, 1, 1, L""), E::BadStructure);
    }
    {
        ByteBuilder b = WithRoot(2);
        // The backslash separates the levels in paths given to FindNode, so such a key could not
        // be told from two nested ones.
        add("key name holding a backslash", Item(b, 1, 1, L"SOFTWARE\\Microsoft"), E::BadStructure);
    }
    {
        ByteBuilder b = WithRoot(2);
        b.ClassTag(1).ItemBody(L"K", 1, 1, 7, 1);
        add("view 7", b, E::BadStructure);
    }
    {
        ByteBuilder b = WithRoot(2);
        b.ClassTag(1).ItemBody(L"K", 1, 1, 1, -3);
        add("node state -3", b, E::BadStructure);
    }
    {
        ByteBuilder b = WithRoot(1, 1);
        b.NewClass("ZNRegVal").Dword(1).Str(L"v").Dword(3).Dword(0).Dword(77);
        b.Word(1).Byte(7).Word(0);
        add("value state 77", b, E::BadStructure);
    }
    // Eight characters need 16 bytes and 5 are present. The length itself was readable, so the
    // error is BadCount and not Truncated.
    add("name cut short",
        Tree(1).NewClass("ZNRegTreeItem").Dword(1).Byte(0xFF).Word(0xFFFE).Byte(8).Raw(std::string("R\0E\0G", 5)), E::BadCount);
    add("item cut inside its fields", Tree(1).NewClass("ZNRegTreeItem").Dword(1).Str(L"REGISTRY").Dword(0),
        E::Truncated);
    add("first item is a child", Tree(1).NewClass("ZNRegTreeItem").ItemBody(L"REGISTRY", 1, 1),
        E::BadStructure);
    add("first item below the top", Tree(1).NewClass("ZNRegTreeItem").ItemBody(L"REGISTRY", 0, 1),
        E::BadStructure);
    {
        // Relation 0 is accepted for the first item alone.
        ByteBuilder b = WithRoot(2);
        add("second root", Item(b, 0, 0), E::BadStructure);
    }
    {
        ByteBuilder b = WithRoot(2);
        // The item before it is the root at depth 0, so there is no node at depth 1 to be a
        // sibling of.
        add("sibling without a parent", Item(b, 2, 1), E::BadStructure);
    }
    {
        ByteBuilder b = WithRoot(2);
        // A child must lie exactly one level below the item before it, so after the root the depth
        // has to be 1.
        add("child two levels down", Item(b, 1, 2), E::BadStructure);
    }
    {
        ByteBuilder b = WithRoot(3);
        Item(b, 1, 1);
        add("sibling of the root", Item(b, 2, 0), E::BadStructure);
    }
    {
        ByteBuilder b = WithRoot(3);
        Item(b, 1, 1);
        // Depth is signed. Climbing from depth 1 to -3 would follow parent links past the root.
        add("sibling above the root", Item(b, 2, -3), E::BadStructure);
    }
    {
        ByteBuilder b = WithRoot(3);
        Item(b, 1, 1);
        // A sibling may stay on the level of the item before it or climb, but not go down: depth 2
        // after depth 1 needs relation 1.
        add("sibling deeper than the node before", Item(b, 2, 2), E::BadStructure);
    }
    {
        ByteBuilder b = WithRoot(2);
        add("relation 3", Item(b, 3, 1), E::BadStructure);
    }
    {
        ByteBuilder b = WithRoot(2);
        add("relation -1", Item(b, -1, 1), E::BadStructure);
    }
    {
        ByteBuilder b = WithRoot(2);
        b.ClassTag(1).Dword(7).Word(0); // another version: only its value list is read
        add("later item of another version", b, E::BadStructure);
    }
    // One level more than the longest chain that UnusualButReadableForms loads, so the two tests
    // fix the limit from both sides.
    cases.push_back({"chain deeper than 1024 levels", Chain(ZNRegTree::kMaxStoredDepth + 1), E::BadStructure});
    {
        // A complete tree, then more: a byte, or a second tree.
        Bytes oneMore = Chain(2);
        oneMore.push_back(0);
        cases.push_back({"one byte after a complete tree", oneMore, E::TrailingData});
        Bytes twoTrees = Chain(1);
        const Bytes second = Chain(1);
        twoTrees.insert(twoTrees.end(), second.begin(), second.end());
        cases.push_back({"a second tree after the first", twoTrees, E::TrailingData});
    }
    return cases;
}


} // namespace

TEST(RegTreeDamage, EveryDamagedFileIsRefusedAndTheTreeKept)
{
    // Each case is loaded three ways: into a new tree, over a filled one, and from a file on disk.
    // The reason must be the same each time.
    ZNRegTree good;
    FillRichTree(good);
    // The stored bytes stand for the whole tree: if they are equal after a refused load, nothing
    // that gets stored has changed.
    const Bytes goodBytes = StoreTree(good);
    int index = 0;
    for (const DamageCase& c : DamagedFiles()) {
        ZNRegTree fresh;
        EXPECT_EQ(LoadTree(fresh, c.bytes), c.error) << c.what;
        EXPECT_TRUE(IsRootOnly(fresh)) << c.what;

        ZNRegTree filled;
        // A new filled tree for each case, so that one case cannot affect the next.
        ASSERT_EQ(LoadTree(filled, goodBytes), E::None);
        EXPECT_EQ(LoadTree(filled, c.bytes), c.error) << c.what;
        EXPECT_EQ(StoreTree(filled), goodBytes) << c.what;

        // The index keeps the file names of the cases apart.
        const std::wstring path = TestFolder() + L"\\damaged" + std::to_wstring(index++) + L".bin";
        ASSERT_TRUE(WriteHostFile(path, c.bytes));
        ZNRegTree fromFile;
        // Starts as None, so LoadFromFile has to report the reason itself.
        ZNArchiveError error = E::None;
        EXPECT_FALSE(fromFile.LoadFromFile(path.c_str(), &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_TRUE(IsRootOnly(fromFile)) << c.what;
        DeleteFileW(path.c_str());
    }
}

TEST(RegTreeDamage, UnusualButReadableForms)
{
    struct Case {
        const char* what;
        Bytes bytes;
        bool (*check)(const ZNRegTree&);
    };
    std::vector<Case> cases;
    {
        ByteBuilder b = WithRoot(1, 1);
        // For a version other than 1 just the two byte arrays are read: {1, 2} and {3}. Version 9
        // is kept, while the name stays empty and the state 0.
        b.NewClass("ZNRegVal").Dword(9).Word(2).Byte(1).Byte(2).Word(1).Byte(3);
        cases.push_back({"value of another version", b.bytes, [](const ZNRegTree& t) {
                             const ZNRegVal& v = *t.GetRoot()->m_values.at(0);
                             return v.m_version == 9 && v.m_name.empty() && v.m_state == 0 &&
                                    v.m_data == Bytes{1, 2} && v.m_previousData == Bytes{3};
                         }});
    }
    {
        ByteBuilder b = Tree(1);
        // Written field by field to get the 8-bit name. The four dwords after it are relation,
        // depth, view 2 and state 4, and the word is an empty value list.
        b.NewClass("ZNRegTreeItem").Dword(1).AnsiStr("REGISTRY").Dword(0).Dword(0).Dword(2).Dword(4).Word(0);
        cases.push_back({"8-bit name", b.bytes, [](const ZNRegTree& t) {
                             return t.GetRoot()->m_name == L"REGISTRY" && t.GetRoot()->m_view == 2 &&
                                    t.GetRoot()->m_state == 4;
                         }});
    }
    {
        ByteBuilder b = Tree(3);
        b.NewClass("ZNRegTreeItem", 5).ItemBody(L"REGISTRY", 0, 0);
        // The long form of the tag for class 1. The writer uses it from 0x7FFF on, but the reader
        // takes it for small numbers too.
        b.Word(0x7FFF).Dword(0x80000001).ItemBody(L"A", 1, 1);
        Item(b, 2, 1, L"B");
        // (Bytes after the tree are refused: see DamagedFiles.)
        cases.push_back({"schema 5, long class tag", b.bytes, [](const ZNRegTree& t) {
                             return t.FindNode(L"REGISTRY\\A") && t.FindNode(L"REGISTRY\\B") &&
                                    CountCheckedNodes(t.GetRoot()) == 3;
                         }});
    }
    {
        ByteBuilder b = WithRoot(5);
        Item(b, 1, 1, L"A");
        Item(b, 1, 2, L"A1");
        Item(b, 1, 3, L"A11");
        // The item before it is A11 at depth 3. A sibling at depth 1 therefore belongs beside A,
        // with the root as its parent.
        Item(b, 2, 1, L"B"); // climbs two levels
        cases.push_back({"sibling after a climb", b.bytes, [](const ZNRegTree& t) {
                             const ZNRegNode* bNode = t.FindNode(L"REGISTRY\\B");
                             return t.FindNode(L"REGISTRY\\A\\A1\\A11") && bNode &&
                                    bNode->m_parent == t.GetRoot() && CountCheckedNodes(t.GetRoot()) == 5;
                         }});
    }
    cases.push_back({"chain of 1024 levels", Chain(ZNRegTree::kMaxStoredDepth),
                     [](const ZNRegTree& t) { return CountCheckedNodes(t.GetRoot()) == 1025; }});
    for (const Case& c : cases) {
        ZNRegTree tree;
        // Must stop on failure, since the checks look into nodes and values that exist only after
        // a successful load.
        ASSERT_EQ(LoadTree(tree, c.bytes), E::None) << c.what;
        EXPECT_TRUE(c.check(tree)) << c.what;
    }
}

// Mutated copies of valid files: every prefix, extreme values written over
// every offset, random bit flips and random cuts and insertions. Each copy is
// refused (and the tree left with its root alone) or read into a tree whose
// links hold and that stores and reads back to the same bytes. What a load
// allocates stays proportional to the file.
TEST(RegTreeDamage, MutatedFilesAreRefusedOrReadWithinBoundedMemory)
{
    std::vector<Bytes> bases;
    {
        ZNRegTree root;
        bases.push_back(StoreTree(root));
        ZNRegTree rich;
        FillRichTree(rich);
        bases.push_back(StoreTree(rich));
        // A base in the forms the writer does not choose, so that mutations reach those reader
        // paths as well: an 8-bit name, a value of another version and long class tags. Item
        // class, root and value class are numbers 1, 2 and 3, which gives the tags 0x80000001 and
        // 0x80000003.
        ByteBuilder odd = Tree(4);
        odd.NewClass("ZNRegTreeItem").Dword(1).AnsiStr("REGISTRY").Dword(0).Dword(0).Dword(0).Dword(0).Word(2);
        odd.NewClass("ZNRegVal").Dword(7).Word(1).Byte(9).Word(0);
        odd.Word(0x7FFF).Dword(0x80000003);
        ValueBody(odd, L"named", {1, 2, 3, 4});
        odd.Word(0x7FFF).Dword(0x80000001).ItemBody(L"HKEY_LOCAL_MACHINE", 1, 1, 2, 1, 0);
        Item(odd, 1, 2, L"SOFTWARE");
        Item(odd, 2, 1, L"HKEY_USERS");
        bases.push_back(odd.bytes);
    }

    // The fixed seed repeats the same copies on each run, so the copy number in a failure message
    // leads back to its input.
    std::mt19937 random(20261216);
    long copies = 0, accepted = 0;
    double worstRatio = 0;
    // A failed ASSERT leaves just this lambda and not the test, which is why the loops ask
    // HasFatalFailure after calling it.
    auto check = [&](const Bytes& bytes) {
        ++copies;
        // Brings the peak down to the live bytes, so peak minus before is what the load alone
        // adds.
        ResetAllocPeak();
        const size_t before = CurrentAllocStats().live;
        {
            ZNRegTree tree;
            const E error = LoadTree(tree, bytes);
            // Taken right after the load, because the node count, the storing and the rereading
            // below allocate memory of their own.
            const AllocStats stats = CurrentAllocStats();
            const size_t used = stats.peak - before;
            // Small totals are left out of the printed figure, since fixed costs would dominate
            // the ratio for very short files. The bounds below apply to them all the same.
            if (used > 1024)
                worstRatio = std::max(worstRatio, double(used) / double(bytes.size() + 1));
            // The constant covers costs that do not depend on the file: 100 bytes may use up to
            // 4000 + 16384 = 20384 bytes.
            ASSERT_LE(used, 40 * bytes.size() + 16384) << "copy " << copies;
            // Catches a damaged count that is used to reserve memory before it is compared with
            // the bytes left, even if the reservation fails.
            ASSERT_LE(stats.largestRequest, 2 * bytes.size() + 1024) << "copy " << copies;
            // Damage has to be found by checking the data, not by an allocation that happens to
            // fail.
            ASSERT_NE(error, E::OutOfMemory) << "copy " << copies;
            if (error != E::None) {
                ASSERT_TRUE(IsRootOnly(tree)) << "copy " << copies;
                return;
            }
            ++accepted;
            ASSERT_GT(CountCheckedNodes(tree.GetRoot()), 0) << "copy " << copies;
            // The comparison is with these bytes and not with the input, because an accepted copy
            // may use forms that the writer stores differently.
            const Bytes again = StoreTree(tree);
            ZNRegTree reread;
            ASSERT_EQ(LoadTree(reread, again), E::None) << "copy " << copies;
            ASSERT_EQ(StoreTree(reread), again) << "copy " << copies;
        }
        // Reached by copies that were read, after the inner block has destroyed both trees and the
        // stored bytes.
        ASSERT_EQ(CurrentAllocStats().live, before) << "copy " << copies << " leaked";
    };

    for (const Bytes& base : bases) {
        // Stops one byte short of the full length, since the complete file is not a mutation.
        for (size_t length = 0; length < base.size(); ++length) {
            Bytes cut(base.begin(), base.begin() + length);
            check(cut);
            if (HasFatalFailure())
                return;
        }
    }
    // Values on both sides of the byte, word and dword limits, among them the escapes 0xFF,
    // 0x7FFF, 0xFFFE and 0xFFFF.
    const DWORD extremes[] = {0, 1, 0x7F, 0x80, 0xFE, 0xFF, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF,
                              0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    for (const Bytes& base : bases) {
        for (size_t offset = 0; offset < base.size(); ++offset) {
            for (size_t width : {1u, 2u, 4u}) {
                if (offset + width > base.size())
                    continue;
                for (DWORD value : extremes) {
                    // Skips values too large for the width: 0x7FFF >> 8 is not zero, so it is not
                    // written as one byte. The test of the width comes first because shifting a
                    // 32-bit value by 32 is undefined.
                    if (width < 4 && value >> (8 * width))
                        continue;
                    Bytes copy = base;
                    // Low byte first, as the archive stores numbers: 0x7FFF in two bytes becomes
                    // FF 7F.
                    for (size_t i = 0; i < width; ++i)
                        copy[offset + i] = static_cast<BYTE>(value >> (8 * i));
                    // Writing a value that is already there changes nothing and would count a
                    // valid file as a mutation.
                    if (copy != base)
                        check(copy);
                    if (HasFatalFailure())
                        return;
                }
            }
        }
    }
    // The count includes the prefixes and overwritten copies above; random ones make up the rest.
    while (copies < 110000) {
        const Bytes& base = bases[random() % bases.size()];
        Bytes copy = base;
        switch (random() % 4) {
        case 0:
        case 1: // bit flips
            // One to six flips; two of them may hit the same bit and cancel out. The remainder
            // needs a base that is not empty.
            for (unsigned flips = 1 + random() % 6; flips; --flips)
                copy[random() % copy.size()] ^= static_cast<BYTE>(1u << (random() % 8));
            break;
        case 2: { // cut a run out
            size_t at = random() % copy.size();
            size_t run = 1 + random() % 16;
            // The end of the run is held to the end of the file: with 100 bytes, a run of 10 from
            // 95 removes 5.
            copy.erase(copy.begin() + at, copy.begin() + std::min(copy.size(), at + run));
            break;
        }
        default: { // insert random bytes
            // One more position than there are bytes, so that the insertion can also come after
            // the last byte.
            size_t at = random() % (copy.size() + 1);
            Bytes extra(1 + random() % 16);
            for (BYTE& b : extra)
                b = static_cast<BYTE>(random());
            copy.insert(copy.begin() + at, extra.begin(), extra.end());
            break;
        }
        }
        check(copy);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GE(copies, 100000);
    // Both outcomes must occur, or the copies would have tested just one side of the reader.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, copies);
    std::printf("%ld mutated copies, %ld read, worst allocation %.1f bytes per file byte\n", copies, accepted,
                worstRatio);
}

// The densest files a hostile writer can make: many of the shortest values,
// and many of the shortest keys (one-letter names: an empty name is refused). Reading them stays within the same bound
// per file byte as the mutated copies.
TEST(RegTreeDamage, DenseFilesStayWithinTheMemoryBound)
{
    const DWORD count = 100000;
    ByteBuilder values = Tree(1);
    values.NewClass("ZNRegTreeItem").ItemBody(L"REGISTRY", 0, 0, 0, 0, 0xFFFF);
    // ItemBody ends with the value count as a word. It is taken off and written again with the
    // 32-bit count behind the escape, because 100000 does not fit in a word.
    values.bytes.resize(values.bytes.size() - 2);
    values.Word(0xFFFF).Dword(count);
    // Another version leaves out name, type and state, so a value takes 8 bytes after its tag: the
    // version and two empty arrays. The first one records the class as number 3, and the loop adds
    // the other 99999.
    values.NewClass("ZNRegVal").Dword(7).Word(0).Word(0);
    for (DWORD i = 1; i < count; ++i)
        values.ClassTag(3).Dword(7).Word(0).Word(0);

    ByteBuilder keys;
    // The two extra items are the root and HKEY_USERS.
    keys.Dword(1).Word(0xFFFF).Dword(count + 2).NewClass("ZNRegTreeItem").ItemBody(L"REGISTRY", 0, 0);
    keys.ClassTag(1).ItemBody(L"HKEY_USERS", 1, 1);
    // The first key is a child of HKEY_USERS at depth 2 and the others are its siblings. All have
    // the same 8-bit name, so the load also shows that equal names under one parent are accepted.
    for (DWORD i = 0; i < count; ++i)
        keys.ClassTag(1).Dword(1).Byte(1).Byte('k').Dword(i ? 2 : 1).Dword(2).Dword(0).Dword(0).Word(0);

    // Goes through pointers, because a list of the arrays themselves would copy both large files.
    for (const Bytes* bytes : {&values.bytes, &keys.bytes}) {
        ResetAllocPeak();
        const size_t before = CurrentAllocStats().live;
        // Destroyed at the end of each round, so the first tree is not among the live bytes when
        // the second file is measured.
        ZNRegTree tree;
        ASSERT_EQ(LoadTree(tree, *bytes), E::None);
        const size_t used = CurrentAllocStats().peak - before;
        EXPECT_LE(used, 40 * bytes->size() + 16384);
        std::printf("dense file of %u bytes: %.1f bytes allocated per file byte\n",
                    static_cast<unsigned>(bytes->size()), double(used) / double(bytes->size()));
    }
}
