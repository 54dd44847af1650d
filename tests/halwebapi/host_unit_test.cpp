// Pieces of the command host tested inside one process.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <regex>

#include "HCommand.h"
#include "HCommandFunction.h"
#include "HJson.h"
#include "HLibrary.h"
#include "HLogRedaction.h"
#include "HLogger.h"
#include "HParamManager.h"
#include "HRequestFraming.h"

using namespace Halvex;

namespace {

// Checks the command host's helpers by direct calls, mostly as tables whose rows pair an input
// with the expected result; each table loop prints the input of a failing row. The last two tests
// go further and call exports of haltestlib, which has to be loadable by its bare name, reading
// the stack pointer before and after a thousand calls. The logger and the parameter manager are
// process-wide instances, and the library name set in the last test is not put back, so a test
// added after it starts with that setting.
TEST(Split, PiecesAreReadLikeLines)
{
    // A blank ends a piece instead of standing between two, so text after the last blank counts
    // only when it is not empty: "a b " gives two pieces, and two blanks alone give two empty
    // pieces, not three.
    const struct {
        const char *text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a b", {"a", "b"}},
        {"a  b", {"a", "", "b"}},
        {" a", {"", "a"}},
        {"a ", {"a"}},
        {"a b ", {"a", "b"}},
        {"  ", {"", ""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(split(c.text, ' '), c.pieces) << "'" << c.text << "'";
}

// Whether a string is hidden depends on its member's name: the rows keep the values of id, type,
// dir and function and mask those of value, pan, x, tag, v and s. The text need not be complete
// JSON. An unclosed string is masked up to the end, with no closing quote added.
TEST(Redaction, StringsAndArrayNumbersAreHiddenNamesAreKept)
{
    // Numbers are masked one by one, so the length of an array stays readable: [171,205,239]
    // becomes three masks. What counts is the innermost container: in [[1,2],{"n":3}] the 1 and 2
    // are hidden, while 3 belongs to an object and stays. Brackets inside a string open no array.
    const struct {
        const char *text;
        const char *redacted;
    } cases[] = {
        {R"({"id":"key","type":"string","dir":"in","value":"0123456789ABCDEF"})",
         R"({"id":"key","type":"string","dir":"in","value":"***"})"},
        {R"(KPM_LoadKey {"params":[{"value":["AB","CD"]},{"value":5}]})",
         R"(KPM_LoadKey {"params":[{"value":["***","***"]},{"value":5}]})"},
        {"\"value\" : \"a\\\"b\", \"function\" : \"F\"", "\"value\" : \"***\", \"function\" : \"F\""},
        {R"({"pan":"4111111111111111)", R"({"pan":"***)"},
        {R"(Invalid JSON format: {"x" : "secret")", R"(Invalid JSON format: {"x" : "***")"},
        {"Command foo not found", "Command foo not found"},
        {R"({"tag":"id","v":"x"})", R"({"tag":"***","v":"***"})"},
        // The numbers of arrays (keys, PIN blocks, card data as bytes); single numbers stay.
        {R"({"id":"key","type":"byte","size":3,"value":[171,205,239]})", R"({"id":"key","type":"byte","size":3,"value":[***,***,***]})"},
        {"\"value\" : [ 1, -2.5e3,\n 3 ]", "\"value\" : [ ***, ***,\n *** ]"},
        {R"({"params":[{"size":2,"value":[[1,2],{"n":3}]}]})", R"({"params":[{"size":2,"value":[[***,***],{"n":3}]}]})"},
        {R"({"value":[true,null,"x",7]})", R"({"value":[true,null,"***",***]})"},
        {R"(Invalid JSON format: {"value":[12,3)", R"(Invalid JSON format: {"value":[***,***)"},
        {R"({"s":"[1,2]","n":[1]})", R"({"s":"***","n":[***]})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redactSecrets(c.text), c.redacted) << c.text;
}

TEST(Logger, LevelNamesAndTimestamp)
{
    HLogger *logger = HLogger::instance();
    EXPECT_EQ(logger->levelFromName("Debug"), 0);
    EXPECT_EQ(logger->levelFromName("Error"), 3);
    EXPECT_EQ(logger->levelFromName("info"), 5);
    EXPECT_EQ(logger->levelName(2), "Warning");
    EXPECT_EQ(logger->levelName(4), "");
    // regex_match has to cover the whole text, so anything before or after the time fails. The
    // milliseconds follow a colon and are padded to three digits.
    EXPECT_TRUE(std::regex_match(logger->timestamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3})")))
        << logger->timestamp();
}

// Dots are allowed anywhere, even leading as in "..x"; what disqualifies a name is a slash of
// either kind, a drive colon or being empty.
TEST(Library, OnlyBareNamesAreAccepted)
{
    for (const char *name : {"hpinpad", "hal.v2", "..x"})
        EXPECT_TRUE(isBareLibraryName(name)) << name;
    for (const char *name : {"", "..\\hpinpad", "C:hpinpad", "\\\\server\\share\\hpinpad", "a/b"})
        EXPECT_FALSE(isBareLibraryName(name)) << name;
}

// The number after @ is the stdcall decoration, the bytes of arguments that the callee pops. No
// arguments is a valid answer of 0, so "not this function or no count" needs -1. The name must
// match in full with at most one underscore before it, and the count must be digits to the end.
TEST(Library, ArgumentBytesFromDecoratedNames)
{
    const struct {
        const char *decorated;
        const char *name;
        long bytes;
    } cases[] = {
        {"_KPM_AliveTest@4", "KPM_AliveTest", 4},
        {"KPM_AliveTest@12", "KPM_AliveTest", 12},
        {"_Test_Nothing@0", "Test_Nothing", 0},
        {"KPM_AliveTest", "KPM_AliveTest", -1},
        {"_KPM_AliveTestSilent@4", "KPM_AliveTest", -1},
        {"__KPM_AliveTest@4", "KPM_AliveTest", -1},
        {"_KPM_AliveTest@", "KPM_AliveTest", -1},
        {"_KPM_AliveTest@4x", "KPM_AliveTest", -1},
        {"_KPM_AliveTest@-4", "KPM_AliveTest", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decoratedArgumentBytes(c.decorated, c.name), c.bytes) << c.decorated << " " << c.name;
}

// The answer is true while more bytes could still complete the call. A word that can grow into
// exec or listExec waits, so "ex" does and "exit" does not. The match is case-sensitive, and other
// commands are complete at once, even with an open brace behind them.
TEST(RequestFraming, AFunctionCallAwaitsMoreUntilItsJsonCloses)
{
    const struct {
        const char *request;
        bool awaitsMore;
    } cases[] = {
        {"exec F {\"params\":[", true},
        {"exec F {\"params\":[]}", false},
        {"listExec x {\"functions\":[{", true},
        {"exec F/v1 \r\n {", true},
        {"exec F [1,[2]", true},
        {"exec F {\"a\":\"}]", true},          // inside a string
        {"exec F {\"a\":\"\\\"}\"}", false},  // an escaped quote does not end the string
        {"exec F {\"a\":\"\\\\\"}", false},  // an escaped backslash does
        {"exec F {}} {", false},                  // closed; the rest is the request's own business
        {"exec F {\n", true},
        {"exec F 5", false},
        {"exec F ", true},    // cut before the JSON text: the call is not whole
        {"exec F \r\n", true},
        {"exec F", true},
        {"exec", true},
        {"listE", true},
        {"ex", true},
        {"exit", false},
        {"start", false},
        {"start {", false},
        {"Exec F {", false},
        {"exec  {", true},  // an empty name: the JSON text still starts after the second blank
    };
    for (const auto &c : cases) {
        // A fresh object for each row, so that nothing taken in from one request can influence the
        // next.
        HRequestFraming framing;
        EXPECT_EQ(framing.awaitsMore(c.request), c.awaitsMore) << c.request;
    }
}

TEST(RequestFraming, ARequestIsScannedAsItGrows)
{
    // The value holds a closing brace and an escaped quote, so some cuts fall inside the string
    // and one falls between the backslash and its quote, where a scan that forgot the escape would
    // end the string too early.
    const std::string whole = "exec F {\"params\":[{\"value\":\"a}b\\\"c\"}]}";
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        HRequestFraming framing;
        EXPECT_TRUE(framing.awaitsMore(whole.substr(0, cut))) << whole.substr(0, cut);
        // The second call passes the whole text again, including the part already given, not just
        // the new bytes.
        EXPECT_FALSE(framing.awaitsMore(whole)) << cut;
    }
}

// The refused rows include leniencies common in JSON parsers: comments, trailing commas, repeated
// names, single quotes, NaN. A bare scalar is a valid text. Raw bytes must be well-formed UTF-8:
// F4 8F BF BF, the highest code point U+10FFFF, passes, and F4 90 80 80, one beyond it, fails. An
// escaped high surrogate needs a low one directly after it.
TEST(StrictJson, OnlyStrictJsonTextsParse)
{
    const struct {
        const char *text;
        bool parses;
    } cases[] = {
        {"{}", true},
        {" \r\n\t{\"a\":[1,-0,0.5,-1.5e+3,2E-2,true,false,null]} \r\n", true},
        {"5", true},
        {"[\"\\u00e9\\ud83d\\ude00\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"]", true},
        {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", true},
        {"", false},
        {"{} x", false},
        {"{}{}", false},
        {"{}/**/", false},
        {"{/**/}", false},
        {"{} // c", false},
        {"{\"a\":1,}", false},
        {"[1,]", false},
        {"{\"a\":1,\"a\":2}", false},
        {"{'a':1}", false},
        {"[01]", false},
        {"[-01]", false},
        {"[1.]", false},
        {"[.5]", false},
        {"[1e]", false},
        {"[+1]", false},
        {"[-]", false},
        {"[1.2.3]", false},
        {"[NaN]", false},
        {"[Infinity]", false},
        {"\xEF\xBB\xBF{}", false},
        {"[\"\xC3\"]", false},
        {"[\"\x80\"]", false},
        {"[\"\xC0\xAF\"]", false},
        {"[\"\xE0\x80\xAF\"]", false},
        {"[\"\xED\xA0\x80\"]", false},
        {"[\"\xF4\x90\x80\x80\"]", false},
        {"[\"\xF8\x88\x80\x80\x80\"]", false},
        {"[\"\\udc00\"]", false},
        {"[\"\\ud800\"]", false},
        {"[\"\\ud800\\u0041\"]", false},
        {"[\"\\x41\"]", false},
        {"[\"a\tb\"]", false},
        {"[\"a\nb\"]", false},
        {"[\"a\"", false},
    };
    for (const auto &c : cases) {
        Json::Value value;
        EXPECT_EQ(parseJson(c.text, value), c.parses) << c.text;
    }
}

// The limit applies to the text alone; the three dots come on top of it. A text of exactly the
// limit is returned without them.
TEST(RequestEcho, LongJsonTextsAreCutAtACharacterBoundary)
{
    EXPECT_EQ(echoedRequestText("{\"params\":["), "{\"params\":[");
    const std::string exact(kEchoedRequestBytes, 'a');
    EXPECT_EQ(echoedRequestText(exact), exact);
    EXPECT_EQ(echoedRequestText(exact + "b"), exact + "...");
    // A two-byte character across the limit is left out whole.
    const std::string split = std::string(kEchoedRequestBytes - 1, 'a') + "\xC3\xA9" + "tail";
    // The first byte of the character is the last one within the limit and its second byte lies
    // beyond, so the cut moves back by one.
    EXPECT_EQ(echoedRequestText(split), std::string(kEchoedRequestBytes - 1, 'a') + "...");
}

// ---- Calls through libffi leave the caller's stack as it was ----

__attribute__((noinline)) uintptr_t stackPointer()
{
    uintptr_t sp;
    // Reads ESP, so this builds for 32-bit x86 only. The function is kept out of line so that two
    // calls from the same caller read at the same depth and differ only if the stack moved between
    // them.
    asm volatile("movl %%esp, %0" : "=r"(sp));
    return sp;
}

// Both exports go through one cdecl call description. Six arguments take 24 bytes: the stdcall
// export pops them itself, the cdecl one leaves them to the caller. ffi_call has to restore the
// stack in both cases; an error of 24 bytes a call would add up to 24000.
TEST(ForeignCall, AThousandCallsOfBothConventionsKeepTheStack)
{
    HMODULE library = LoadLibraryA("haltestlib.dll");
    ASSERT_NE(library, nullptr);
    for (const char *name : {"Test_StdcallSum", "Test_CdeclSum"}) {
        void *function = reinterpret_cast<void *>(GetProcAddress(library, name));
        ASSERT_NE(function, nullptr) << name;
        ffi_type *types[] = {&ffi_type_uint32, &ffi_type_uint8, &ffi_type_uint16, &ffi_type_uint32, &ffi_type_uint32,
                             &ffi_type_pointer};
        ffi_cif cif;
        // The description keeps a pointer to the types array instead of copying it, so the array
        // must live as long as calls are made.
        ASSERT_EQ(ffi_prep_cif(&cif, FFI_MS_CDECL, 6, &ffi_type_uint32, types), FFI_OK);
        uint32_t a = 1, d = 4, e = 5, sum = 0;
        uint8_t b = 2;
        uint16_t c = 3;
        uint32_t *sumPointer = &sum;
        // libffi takes the address of each argument. The output pointer is itself an argument,
        // hence the address of sumPointer and not of sum. Assigning a in the loop reaches the next
        // call without rebuilding this array.
        void *values[] = {&a, &b, &c, &d, &e, &sumPointer};
        const uintptr_t before = stackPointer();
        for (int i = 0; i < 1000; ++i) {
            ffi_arg result = 0;
            sum = 0;
            a = i;
            ffi_call(&cif, FFI_FN(function), &result, values);
            // The fixed arguments 2, 3, 4 and 5 add up to 14, so the first round gives 14 and the
            // last 1013.
            ASSERT_EQ(sum, static_cast<uint32_t>(i + 14)) << name;
            ASSERT_EQ(result, sum) << name;
        }
        EXPECT_EQ(stackPointer(), before) << name;
    }
    FreeLibrary(library);
}

TEST(ForeignCall, TheHostsCallPathKeepsTheStack)
{
    // The library has to be named before getLibrary is asked for it.
    HParamManager::instance()->setLibrary("haltestlib", "");
    HLibrary *library = HParamManager::instance()->getLibrary();
    ASSERT_NE(library, nullptr);
    Json::Value params;
    Json::Reader().parse(R"([{"type":"int","dir":"in","value":10},{"type":"byte","dir":"in","value":2},
        {"type":"short","dir":"in","value":3},{"type":"int","dir":"in","value":4},{"type":"int","dir":"in","value":5},
        {"type":"int","dir":"out"}])", params);
    HCommandFunction function("Test_StdcallSum");
    const uintptr_t before = stackPointer();
    // 10 + 2 + 3 + 4 + 5 = 24, read from the sixth parameter, the output one, which goes in
    // without a value.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(function.call(library, params)[5]["value"].asUInt(), 24u);
    EXPECT_EQ(stackPointer(), before);
}

} // namespace
