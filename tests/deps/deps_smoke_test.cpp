// Each third-party library makes one real call under Wine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <png.h>
#include <json/json.h>
#include <ffi.h>
#include <mbedtls/sha256.h>
#include <curl/curl.h>
#include <rapidxml.hpp>

// C linkage is needed because the definitions are C code, and the conventions must match theirs:
// on 32-bit x86 they decide both the symbol names and who cleans the stack.
extern "C" int __cdecl ffi_sample_cdecl(int a, unsigned short b, unsigned char c);
extern "C" int __stdcall ffi_sample_stdcall(int a, int b, int *out);

TEST(Sqlite, CreatesInsertsAndSelects)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE t(x TEXT); INSERT INTO t VALUES('kaju');", nullptr, nullptr, nullptr));
    char **table = nullptr;
    int rows = 0, cols = 0;
    ASSERT_EQ(SQLITE_OK, sqlite3_get_table(db, "SELECT x FROM t", &table, &rows, &cols, nullptr));
    ASSERT_EQ(1, rows);
    // sqlite3_get_table puts the column names first, so with one column table[0] is the name "x"
    // and table[1] the first row's value.
    EXPECT_STREQ("kaju", table[1]);
    sqlite3_free_table(table);
    sqlite3_close(db);
}

TEST(Libpng, RecognisesARealPngSignature)
{
    FILE *f = std::fopen("C:\\testdata\\sample.png", "rb");
    ASSERT_NE(nullptr, f) << "sample.png was not copied into the prefix";
    unsigned char header[8] = {};
    ASSERT_EQ(8u, std::fread(header, 1, 8, f));
    std::fclose(f);
    EXPECT_EQ(0, png_sig_cmp(header, 0, 8));
    // The second signature byte is 'P'; changing it alone must be enough for a mismatch.
    header[1] = 'X';
    EXPECT_NE(0, png_sig_cmp(header, 0, 8));
}

TEST(Jsoncpp, ParsesAndWritesStyled)
{
    Json::Value root;
    Json::Reader reader;
    ASSERT_TRUE(reader.parse(R"({"name":"kaju","n":[1,2]})", root));
    EXPECT_EQ("kaju", root["name"].asString());
    EXPECT_EQ(2u, root["n"].size());
    Json::StyledWriter writer;
    // The writer sorts members by name, so "n" comes before "name" although the input has them the
    // other way round.
    EXPECT_EQ("{\n   \"n\" : [ 1, 2 ],\n   \"name\" : \"kaju\"\n}\n", writer.write(root));
}

TEST(Libffi, CallsCdeclAndStdcallFunctions)
{
    ffi_cif cif;
    ffi_type *args[3] = {&ffi_type_sint32, &ffi_type_uint16, &ffi_type_uint8};
    ASSERT_EQ(FFI_OK, ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 3, &ffi_type_sint32, args));
    int a = 7; unsigned short b = 3; unsigned char c = 1;
    void *values[3] = {&a, &b, &c};
    // libffi widens small integer results to a whole register, so the result needs an ffi_arg.
    ffi_arg result = 0;
    ffi_call(&cif, FFI_FN(ffi_sample_cdecl), &result, values);
    // 7 * 100 + 3 * 10 + 1 = 731: each argument has its own decimal digit, so a swapped or badly
    // widened one shows.
    EXPECT_EQ(731, static_cast<int>(result));

    ffi_type *sargs[3] = {&ffi_type_sint32, &ffi_type_sint32, &ffi_type_pointer};
    ASSERT_EQ(FFI_OK, ffi_prep_cif(&cif, FFI_STDCALL, 3, &ffi_type_sint32, sargs));
    int x = 9, y = 4, diff = 0;
    // libffi takes the address of each argument, so a pointer argument needs a variable of its own
    // whose address goes into svalues.
    int *out = &diff;
    void *svalues[3] = {&x, &y, &out};
    for (int i = 0; i < 1000; ++i)  // a wrong convention would wreck the stack
        ffi_call(&cif, FFI_FN(ffi_sample_stdcall), &result, svalues);
    EXPECT_EQ(13, static_cast<int>(result));
    EXPECT_EQ(5, diff);
}

TEST(MbedTls, Sha256OfAbc)
{
    unsigned char digest[32];
    ASSERT_EQ(0, mbedtls_sha256_ret(reinterpret_cast<const unsigned char *>("abc"), 3, digest, 0));
    char hex[65] = {};
    // Each pass writes two digits and a terminator that the next pass overwrites; the last one
    // lands in hex[64].
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_STREQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", hex);
}

TEST(Curl, UsesTheMbedTlsBackend)
{
    ASSERT_EQ(CURLE_OK, curl_global_init(CURL_GLOBAL_DEFAULT));
    curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(nullptr, info->ssl_version);
    EXPECT_NE(nullptr, std::strstr(info->ssl_version, "mbedTLS")) << info->ssl_version;
    EXPECT_TRUE(info->features & CURL_VERSION_SSL);
    curl_global_cleanup();
}

TEST(Rapidxml, ParsesAManifest)
{
    std::vector<char> text;
    const char xml[] = "<Package><Identity Name=\"Kaju.App\" Version=\"1.2.3.4\"/></Package>";
    // sizeof counts the terminating zero, which the parser needs to find the end. The copy must be
    // writable and outlive doc, since parsing changes the text in place and the nodes point into
    // it.
    text.assign(xml, xml + sizeof xml);
    rapidxml::xml_document<> doc;
    doc.parse<0>(text.data());
    rapidxml::xml_node<> *identity = doc.first_node("Package")->first_node("Identity");
    ASSERT_NE(nullptr, identity);
    EXPECT_STREQ("Kaju.App", identity->first_attribute("Name")->value());
}
