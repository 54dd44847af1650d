// CVersion on real version resources (test libraries built with windres) and
// on hand-made raw blocks. Run once under English (US) and once under German
// (Switzerland) as the user's language.
#include "core/CVersion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::wstring TestData(const wchar_t* name)
{
    return std::wstring(L"C:\\testdata\\") + name;
}

bool UserIsGermanSwiss()
{
    return GetUserDefaultLangID() == 0x0807;
}

struct Expected
{
    const wchar_t* file;
    BOOL read;
    const wchar_t* version;
    const wchar_t* key;
    const wchar_t* company;
    const wchar_t* description;
    const wchar_t* product;
};

void ExpectReads(const Expected& e)
{
    SCOPED_TRACE(testing::Message() << "file " << std::string(e.file, e.file + wcslen(e.file)));
    CVersion version(TestData(e.file).c_str());
    EXPECT_EQ(e.read, version.Read());
    std::wstring text;
    version.GetFileVersionText(text);
    EXPECT_EQ(std::wstring(e.version), text);
    if (!e.read)
        return;
    EXPECT_EQ(std::wstring(e.key), version.m_translationKey);
    version.GetCompanyName(text);
    EXPECT_EQ(std::wstring(e.company), text);
    version.GetFileDescription(text);
    EXPECT_EQ(std::wstring(e.description), text);
    version.GetProductName(text);
    EXPECT_EQ(std::wstring(e.product), text);
}

} // namespace

TEST(CVersionRead, UserLanguageIsTheOneUnderTest)
{
    // The German run sets LC_ALL for Wine; the other run has the default.
    char locale[64] = {};
    GetEnvironmentVariableA("LC_ALL", locale, sizeof locale);
    WORD expected = strncmp(locale, "de_CH", 5) == 0 ? 0x0807 : 0x0409;
    EXPECT_EQ(expected, GetUserDefaultLangID());
}

TEST(CVersionRead, ChoosesTheTranslationThatSuitsTheUserLanguage)
{
    const bool german = UserIsGermanSwiss();
    const Expected cases[] = {
        // 0409 and 0407 tables: the user's language, or its low-byte relative.
        german ? Expected{L"ver_multi.dll", TRUE, L"1.2.3.4", L"040704B0", L"Beispiel GmbH", L"Beispielbibliothek",
                          L"Beispielprodukt"}
               : Expected{L"ver_multi.dll", TRUE, L"1.2.3.4", L"040904B0", L"Example Corp", L"Example Library",
                          L"Example Product"},
        // Only the neutral language: taken under either user language.
        {L"ver_neutral.dll", TRUE, L"2.0.0.1", L"000004B0", L"Neutral Co", L"Neutral Library", L"Neutral Product"},
        // The list names 040904E4, which has no table: the first table is used.
        {L"ver_mismatch.dll", TRUE, L"3.1.0.0", L"040904B0", L"Mismatch Ltd", L"Mismatch Library",
         L"Mismatch Product"},
        // Fixed information only.
        {L"ver_fixedonly.dll", TRUE, L"9.8.7.6", L"00000000", L"", L"", L""},
        // Longer than 50000 bytes: the first table is not looked for, so the
        // fallback key is 0 and the texts stay empty.
        {L"ver_large.dll", TRUE, L"4.0.0.0", L"00000000", L"", L"", L""},
        // No version resource, or no file at all.
        {L"ver_none.dll", FALSE, L"0.0.0.0", L"", L"", L"", L""},
        {L"does_not_exist.dll", FALSE, L"0.0.0.0", L"", L"", L"", L""},
    };
    for (const Expected& e : cases)
        ExpectReads(e);
}

TEST(CVersionRead, NumbersAndFlagsComeFromTheFixedInformation)
{
    CVersion version(TestData(L"ver_multi.dll").c_str());
    ASSERT_TRUE(version.Read());
    WORD major, minor, build, revision;
    version.GetFileVersion(major, minor, build, revision);
    EXPECT_EQ(1, major);
    EXPECT_EQ(2, minor);
    EXPECT_EQ(3, build);
    EXPECT_EQ(4, revision);
    EXPECT_EQ(5, version.m_productVersion[0]);
    EXPECT_EQ(8, version.m_productVersion[3]);
    EXPECT_EQ(static_cast<DWORD>(VFT_DLL), version.m_fileType);
    EXPECT_EQ(static_cast<DWORD>(VOS_NT_WINDOWS32), version.m_fileOS);
    EXPECT_EQ(0xFEEF04BDu, version.m_fixedInfo[0]);
    EXPECT_NE(0, version.m_fileTime);
}

TEST(CVersionRead, EmptyPathMeansTheOwnExecutable)
{
    wchar_t own[520] = {};
    GetModuleFileNameW(nullptr, own, 519);
    CVersion fromNull(nullptr);
    CVersion fromEmpty(L"");
    EXPECT_EQ(std::wstring(own), fromNull.m_path);
    EXPECT_EQ(std::wstring(own), fromEmpty.m_path);
    std::wstring text;
    fromNull.GetFileVersionText(text);
    EXPECT_EQ(L"0.0.0.0", text);
}

TEST(CVersionTranslation, FindsExactThenByLowByte)
{
    const DWORD englishGerman[] = {MAKELONG(0x0409, 0x04B0), MAKELONG(0x0407, 0x04B0)};
    const DWORD neutralOnly[] = {MAKELONG(0x0000, 0x04B0)};
    struct Case
    {
        const DWORD* list;
        UINT bytes;
        WORD language;
        BOOL byLowByte;
        BOOL found;
        DWORD entry;
    } cases[] = {
        {englishGerman, sizeof englishGerman, 0x0807, FALSE, FALSE, 0},
        {englishGerman, sizeof englishGerman, 0x0807, TRUE, TRUE, MAKELONG(0x0407, 0x04B0)},
        {englishGerman, sizeof englishGerman, 0x0409, FALSE, TRUE, MAKELONG(0x0409, 0x04B0)},
        {englishGerman, sizeof englishGerman, 0x0809, TRUE, TRUE, MAKELONG(0x0409, 0x04B0)},
        {neutralOnly, sizeof neutralOnly, 0x0409, TRUE, FALSE, 0},
        {neutralOnly, sizeof neutralOnly, 0x0000, TRUE, TRUE, MAKELONG(0x0000, 0x04B0)},
        {englishGerman, 0, 0x0409, TRUE, FALSE, 0},
        {nullptr, 8, 0x0409, TRUE, FALSE, 0},
    };
    for (const Case& c : cases)
    {
        DWORD out = 0;
        EXPECT_EQ(c.found, CVersion::FindTranslation(c.list, c.bytes, c.language, out, c.byLowByte))
            << std::hex << c.language;
        EXPECT_EQ(c.entry, out) << std::hex << c.language;
    }
}

namespace {

// A node of the 32-bit block layout: lengths, type, UTF-16 key, value,
// children, each part aligned on 4 bytes.
std::vector<BYTE> Node(const std::wstring& key, const std::vector<BYTE>& value,
                       const std::vector<std::vector<BYTE>>& children)
{
    std::vector<BYTE> out(6);
    auto align = [&out] { while (out.size() % 4) out.push_back(0); };
    for (wchar_t c : key)
    {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    align();
    out.insert(out.end(), value.begin(), value.end());
    for (const auto& child : children)
    {
        align();
        out.insert(out.end(), child.begin(), child.end());
    }
    WORD total = static_cast<WORD>(out.size()), valueLength = static_cast<WORD>(value.size());
    memcpy(&out[0], &total, 2);
    memcpy(&out[2], &valueLength, 2);
    out[4] = 1;
    return out;
}

std::vector<BYTE> Block(const std::wstring& tableKey)
{
    std::vector<BYTE> fixed(52, 0);
    auto table = Node(tableKey, {}, {});
    auto strings = Node(L"StringFileInfo", {}, {table});
    auto var = Node(L"VarFileInfo", {}, {});
    return Node(L"VS_VERSION_INFO", fixed, {var, strings});
}

// Copies the block to the very end of a readable page followed by an
// inaccessible one, so any read past the block faults.
class GuardedBlock
{
public:
    explicit GuardedBlock(const std::vector<BYTE>& bytes)
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        m_page = info.dwPageSize;
        m_base = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * m_page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(m_base + m_page, m_page, PAGE_NOACCESS, &old);
        m_data = m_base + m_page - bytes.size();
        memcpy(m_data, bytes.data(), bytes.size());
        m_size = static_cast<DWORD>(bytes.size());
    }
    ~GuardedBlock() { VirtualFree(m_base, 0, MEM_RELEASE); }
    const BYTE* data() const { return m_data; }
    DWORD size() const { return m_size; }

private:
    DWORD m_page = 0;
    BYTE* m_base = nullptr;
    BYTE* m_data = nullptr;
    DWORD m_size = 0;
};

} // namespace

TEST(CVersionFirstTable, WalksWellFormedBlocks)
{
    GuardedBlock wide(Block(L"041104B0"));
    EXPECT_EQ(L"041104B0", CVersion::FindFirstStringTable(wide.data(), wide.size()));

    // 16-bit layout: 4-byte headers and 8-bit keys.
    std::vector<BYTE> narrow = {0, 0, 0, 0};
    auto key = [&narrow](const char* text) {
        narrow.insert(narrow.end(), text, text + strlen(text) + 1);
        while (narrow.size() % 4) narrow.push_back(0);
    };
    key("VS_VERSION_INFO");
    size_t child = narrow.size();
    narrow.insert(narrow.end(), {0, 0, 0, 0});
    key("StringFileInfo");
    size_t table = narrow.size();
    narrow.insert(narrow.end(), {0, 0, 0, 0});
    key("040704E4");
    WORD tableLength = static_cast<WORD>(narrow.size() - table), childLength = static_cast<WORD>(narrow.size() - child),
         rootLength = static_cast<WORD>(narrow.size());
    memcpy(&narrow[table], &tableLength, 2);
    memcpy(&narrow[child], &childLength, 2);
    memcpy(&narrow[0], &rootLength, 2);
    GuardedBlock old(narrow);
    EXPECT_EQ(L"040704E4", CVersion::FindFirstStringTable(old.data(), old.size()));

    // The block of a real file.
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(TestData(L"ver_multi.dll").c_str(), &handle);
    ASSERT_NE(0u, size);
    std::vector<BYTE> real(size);
    ASSERT_TRUE(GetFileVersionInfoW(TestData(L"ver_multi.dll").c_str(), handle, size, real.data()));
    EXPECT_EQ(L"040904B0", CVersion::FindFirstStringTable(real.data(), size));
}

TEST(CVersionFirstTable, NeverReadsPastTheBlock)
{
    auto good = Block(L"040904B0");
    struct Damage
    {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<Damage> cases;

    auto truncated = good;
    truncated.resize(truncated.size() - 10); // table key cut off, lengths unchanged
    cases.push_back({"block cut inside the table key", truncated});

    std::vector<BYTE> unterminated(40, 'V');
    unterminated[0] = 40;
    unterminated[1] = 0;
    cases.push_back({"root key without terminator", unterminated});

    auto zeroChild = good;
    size_t firstChild = 6 + 32 + 2 + 52; // header, key with terminator and padding, value
    firstChild = (firstChild + 3) & ~size_t(3);
    zeroChild[firstChild] = 0;
    zeroChild[firstChild + 1] = 0;
    cases.push_back({"child of length 0", zeroChild});

    auto wrongRoot = Node(L"NOT_VERSION_INFO", std::vector<BYTE>(52, 0), {});
    cases.push_back({"other root key", wrongRoot});

    cases.push_back({"tiny block", std::vector<BYTE>(5, 0)});

    for (const Damage& d : cases)
    {
        GuardedBlock block(d.bytes);
        EXPECT_EQ(L"", CVersion::FindFirstStringTable(block.data(), block.size())) << d.what;
    }
    EXPECT_EQ(L"", CVersion::FindFirstStringTable(nullptr, 100));

    // A root length beyond the data handed over: the walk stays inside the
    // data and still finds the table that lies there.
    auto rootTooLong = good;
    rootTooLong[0] = 0xFF;
    rootTooLong[1] = 0x40;
    GuardedBlock longRoot(rootTooLong);
    EXPECT_EQ(L"040904B0", CVersion::FindFirstStringTable(longRoot.data(), longRoot.size()));
    // ... and a child claiming more than the data ends the walk without a fault.
    auto longChild = Block(L"040904B0");
    longChild[firstChild] = 0x00;
    longChild[firstChild + 1] = 0x30; // VarFileInfo claims 12288 bytes
    GuardedBlock overlong(longChild);
    EXPECT_EQ(L"", CVersion::FindFirstStringTable(overlong.data(), overlong.size()));
}
