// halwebapi.exe driven through pipes, as a client uses it, against a device
// library of our own (haltestlib.dll) and against hpinpad.dll.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "tests/halwebapi/host_process.h"

namespace {

// testProgramFolder ends in a backslash, so the name can follow directly.
std::string hostPath() { return testProgramFolder() + "halwebapi.exe"; }

// Builds the exact text of a styled error object, three blanks per level and a final line feed.
// The message is pasted in as it is, so callers must pass it already escaped for JSON: a line feed
// in a message has to arrive here as a backslash and an n.
std::string errorReply(int code, const std::string &message)
{
    return "{\n   \"error\" : {\n      \"code\" : " + std::to_string(code) + ",\n      \"message\" : \"" + message +
           "\"\n   }\n}\n";
}

// Reads replies and also the expected values of many tests. Sending both sides through the same
// parser gives equal numbers the same JSON type, so they can be compared as values. Text that does
// not parse is reported as a failure together with the reply, but the test goes on.
Json::Value parse(const std::string &reply)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(reply);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << reply;
    return value;
}

// "exec NAME {params}" with the parameter objects given as JSON texts.
std::string exec(const std::string &function, const std::string &params)
{
    // Nothing is checked or escaped here. The params text must already be a comma-separated list
    // of objects, which is why pieces that are joined with kStatus end in a comma.
    return "exec " + function + " {\"params\":[" + params + "]}";
}

// The last parameter of most calls in these tests. It has no size, which counts as one element,
// and its value after a successful call is expected to be 0.
const char *const kStatus = R"({"id":"status","type":"uint","dir":"out"})";

// Each test gets a host process of its own, so a started library, its call counters and its lock
// counters begin anew, and a host that hangs or dies cannot disturb the next test. The process is
// ended when the fixture drops its pointer.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<HostProcess>(hostPath(), "");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the host
        // without asking again.
        ASSERT_TRUE(host->started());
    }
    // Sends "start" and compares the whole reply. The arguments are the rest of the command, so a
    // test can add a suffix to the library name or a port after a blank.
    void start(const std::string &arguments = "haltestlib")
    {
        // The reply names the library up to the first slash or blank: "haltestlib/x COM7" is
        // expected back as "haltestlib". Without either character find_first_of gives npos and the
        // whole text is the name. A failure here leaves only this helper, not the calling test.
        ASSERT_EQ(host->ask("start " + arguments), "{\n   \"library\" : \"" + arguments.substr(0, arguments.find_first_of("/ ")) +
                                                       "\",\n   \"status\" : \"started\"\n}\n");
    }
    // The "value" of each parameter after the call.
    Json::Value values(const std::string &request)
    {
        // An error reply has no "params", so the loop then adds nothing and the result is an empty
        // array; ADD_FAILURE shows the error itself, which the comparison of the values would
        // hide.
        const Json::Value reply = parse(host->ask(request));
        Json::Value result(Json::arrayValue);
        for (const Json::Value &param : reply["params"])
            result.append(param["value"]);
        if (reply.isMember("error"))
            ADD_FAILURE() << reply.toStyledString();
        return result;
    }
    std::unique_ptr<HostProcess> host;
};

// ---- The protocol's replies, byte for byte ----

TEST_F(HostTest, RepliesOfTheProtocolByteForByte)
{
    // These three come before start() on purpose: an unknown command, a missing argument and
    // broken JSON are answered without a library. The text that failed to parse is echoed, and its
    // quotes come back escaped, hence the double escapes in the literal.
    EXPECT_EQ(host->ask("foo"), errorReply(404, "Command foo not found"));
    EXPECT_EQ(host->ask("exec"), errorReply(400, "Invalid format"));
    EXPECT_EQ(host->ask("exec KPM_LibVersion {\"params\":["), errorReply(407, "Invalid JSON format: {\\\"params\\\":["));
    start();
    EXPECT_EQ(host->ask("start haltestlib"), errorReply(100, "Library is already setted"));
    EXPECT_EQ(host->ask(exec("KPM_Nothing", kStatus)), errorReply(201, "Function 'KPM_Nothing' not found"));
    // 3000000000 would fit 32 unsigned bits, yet the expected answer for a "uint" is error 301,
    // with the message that names the type "int". The table of values further down has 2147483647
    // accepted for the same type.
    EXPECT_EQ(host->ask(exec("Test_EchoInt", std::string(R"({"id":"v","type":"uint","dir":"in","value":3000000000},)"
                                             R"({"id":"seen","type":"uint","dir":"out"},)") + kStatus)),
              errorReply(301, "Type is not a int"));

    // Members stand in the order of their names, not in that of the request. The request says
    // "uint" and gives no size; the reply is expected to say "int" and size 1, and to have gained
    // "dll" and "function".
    const char *const expectedVersion = R"({
   "dll" : "haltestlib.dll",
   "function" : "KPM_LibVersion",
   "params" : [
      {
         "dir" : "out",
         "id" : "major",
         "size" : 1,
         "type" : "int",
         "value" : 2
      },
      {
         "dir" : "out",
         "id" : "minor",
         "size" : 1,
         "type" : "int",
         "value" : 5
      },
      {
         "dir" : "out",
         "id" : "patch",
         "size" : 1,
         "type" : "int",
         "value" : 0
      },
      {
         "dir" : "out",
         "id" : "status",
         "size" : 1,
         "type" : "int",
         "value" : 0
      }
   ]
}
)";
    // The "/v1" after the function name must not take part in the lookup: the expected reply names
    // plain KPM_LibVersion.
    EXPECT_EQ(host->ask(exec("KPM_LibVersion/v1", std::string(R"({"id":"major","type":"uint","dir":"out"},)"
                                                  R"({"id":"minor","type":"uint","dir":"out"},)"
                                                  R"({"id":"patch","type":"uint","dir":"out"},)") + kStatus)),
              expectedVersion);
}

// ---- Errors before and around "start" ----

struct RequestCase {
    // The raw bytes sent. They need not form a valid command, and no line feed is added to them.
    const char *request;
    int code;
    // Already escaped for JSON, because errorReply pastes it unchanged.
    const char *message;
};

// Runs a list of failing requests through one host that has no library yet. None of them may leave
// the host in a state that stops a later start.
TEST_F(HostTest, ErrorsWithoutALibrary)
{
    // Commands are compared exactly, with case and a trailing line feed counting. The codes also
    // show the order of the checks: "exec x " has a function but no JSON and gives 407, while
    // "exec x {}" gets past the parser and gives 600. A second blank or a slash straight after
    // "start" leaves the name empty.
    const RequestCase cases[] = {
        {"exit\n", 404, "Command exit\\n not found"},
        {"EXIT", 404, "Command EXIT not found"},
        {"Exec x {}", 404, "Command Exec not found"},
        {"exec x {}", 600, "HalAPI not started!"},
        {"listExec x {}", 600, "HalAPI not started!"},
        {"exec x ", 407, "Invalid JSON format: "},
        {"listExec", 400, "Invalid format"},
        {"start", 400, "Library name is empty"},
        {"start  COM1", 400, "Library name is empty"},
        {"start /x COM1", 400, "Library name is empty"},
        {"start missing COM1", 400, "Library 'missing.dll' not found"},
        {"start haltestbad", 101, "Library 'haltestbad.dll' is not compatible with the service"},
        // Only a bare name, loaded from the program's folder.
        {"start ..\\tests\\haltestlib", 400, "Library '..\\\\tests\\\\haltestlib.dll' not found"},
        {"start C:haltestlib", 400, "Library 'C:haltestlib.dll' not found"},
    };
    // The request is printed with a failure, since the loop alone would not tell which row was
    // wrong.
    for (const RequestCase &c : cases)
        EXPECT_EQ(host->ask(c.request), errorReply(c.code, c.message)) << c.request;
    // After the failures a library can still be started.
    start("haltestlib/anything");
}

// Puts a loadable library under a new name into the host's working folder only. The Windows search
// order for a bare name can include the current folder, so a plain load by name could find it
// there.
TEST_F(HostTest, LibraryIsNotTakenFromTheWorkingFolder)
{
    const std::string folder = testProgramFolder() + "work\\";
    // The result is not looked at, because the folder may be left from an earlier run. For the
    // same reason the copy below may overwrite.
    CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA((testProgramFolder() + "haltestlib.dll").c_str(), (folder + "workonly.dll").c_str(), FALSE));
    // A second host is needed here: the fixture's one runs in the current folder of the test
    // program.
    HostProcess inWork(hostPath(), "", folder);
    EXPECT_EQ(inWork.ask("start workonly"), errorReply(400, "Library 'workonly.dll' not found"));
}

// Covers what is refused while the parameters are being built, with the function name "Nope" in
// most rows. Since no such export exists, an error other than 201 shows that the host stopped at
// the parameters.
TEST_F(HostTest, ParameterErrors)
{
    start();
    // Rows with two mistakes fix the order of the checks. Type "float" with direction "sideways"
    // gives 302, so the direction comes first; "float" with a good direction gives 301. A null
    // parameter has no direction and gives 302 with nothing after the text. A string needs a size,
    // so one without it gives 306, and a scalar value with size 3 is "not an array".
    const RequestCase cases[] = {
        {"exec Test_Nothing {}", 407, "Invalid JSON array"},
        {"exec Test_Nothing {\"params\":{}}", 407, "Invalid JSON array"},
        {"exec Nope {\"params\":[{\"type\":\"int\",\"dir\":\"IN\",\"value\":1}]}", 302, "Invalid parameter direction IN"},
        {"exec Nope {\"params\":[{\"type\":\"float\",\"dir\":\"in\",\"value\":1}]}", 301, "Invalid parameter type float"},
        {"exec Nope {\"params\":[{\"type\":\"float\",\"dir\":\"sideways\"}]}", 302, "Invalid parameter direction sideways"},
        {"exec Nope {\"params\":[null]}", 302, "Invalid parameter direction "},
        {"exec Nope {\"params\":[{\"type\":\"string\",\"dir\":\"in\",\"value\":\"x\"}]}", 306, "Invalid param size"},
        {"exec Nope {\"params\":[{\"type\":\"bool\",\"dir\":\"in\",\"value\":\"yes\"}]}", 301, "Type is not a boolean"},
        {"exec Nope {\"params\":[{\"type\":\"byte\",\"dir\":\"in\",\"value\":\"1\"}]}", 301, "Type is not a byte"},
        {"exec Nope {\"params\":[{\"type\":\"short\",\"dir\":\"in\",\"value\":[1]}]}", 301, "Type is not a short"},
        {"exec Nope {\"params\":[{\"type\":\"long\",\"dir\":\"in\",\"value\":{}}]}", 301, "Type is not a long"},
        {"exec Nope {\"params\":[{\"type\":\"int\",\"dir\":\"in\",\"size\":3,\"value\":5}]}", 301, "Type is not an array"},
        {"exec Nope {\"params\":[{\"type\":\"string\",\"dir\":\"in\",\"size\":4,\"value\":[1]}]}", 301, "Type is not a string"},
        {"exec Nope {\"params\":[{\"type\":\"int\",\"dir\":\"in\",\"size\":0,\"value\":5}]}", 306, "Invalid param size"},
        // A negative size or more elements than the buffer holds are refused.
        {"exec Nope {\"params\":[{\"type\":\"int\",\"dir\":\"in/out\",\"size\":-4,\"value\":[1]}]}", 306, "Invalid param size"},
        {"exec Nope {\"params\":[{\"type\":\"byte\",\"dir\":\"out\",\"size\":-1}]}", 306, "Invalid param size"},
        {"exec Nope {\"params\":[{\"type\":\"string\",\"dir\":\"out\",\"size\":-2}]}", 306, "Invalid param size"},
        {"exec Nope {\"params\":[{\"type\":\"short\",\"dir\":\"in/out\",\"size\":2,\"value\":[1,2,3]}]}", 306, "Invalid param size"},
        // Parameters are built before the export is looked up.
        {"exec Nope {\"params\":[]}", 201, "Function 'Nope' not found"},
        {"exec Test_nothing {\"params\":[]}", 201, "Function 'Test_nothing' not found"},
        {"listExec x {\"functions\":[{\"params\":[]}]}", 201, "Function '' not found"},
    };
    for (const RequestCase &c : cases)
        EXPECT_EQ(host->ask(c.request), errorReply(c.code, c.message)) << c.request;
}

// Covers requests that are well-formed JSON but have the wrong shape: a number instead of the
// object, a number instead of a parameter, a text as size.
TEST_F(HostTest, JsonLibraryErrorsBecomeCode1000)
{
    start();
    for (const char *request : {"exec Test_Nothing 5", "exec Test_Nothing {\"params\":[7]}",
                                "exec Test_Nothing {\"params\":[{\"type\":\"int\",\"dir\":\"out\",\"size\":\"2\"}]}"}) {
        // Only the code and a non-empty message are checked. The wording is left open, so it may
        // differ between versions of the JSON library.
        const Json::Value reply = parse(host->ask(request));
        EXPECT_EQ(reply["error"]["code"].asInt(), 1000) << request;
        EXPECT_FALSE(reply["error"]["message"].asString().empty()) << request;
    }
    // The host goes on normally afterwards.
    EXPECT_EQ(values(exec("Test_Nothing", kStatus)), parse("[0]"));
}

// ---- Values on their way to the library and back ----

struct ValueCase {
    // Also decides in the loop below whether a "seen" parameter is added.
    const char *function;
    const char *params;    // parameter objects before the status
    const char *expected;  // the values after the call, status included
};

// Integers come back unsigned in the width of their type. An int of -1 is returned as 2^32 - 1 =
// 4294967295, a short of -1 as 65535 and a long of -1 as 2^64 - 1 = 18446744073709551615. The
// "seen" value shows what the library got: for that long it is 4294967295, the low 32 bits.
TEST_F(HostTest, ValuesOfEveryTypeAndDirection)
{
    start();
    // The second argument of the number echoes: the library writes the value it received there, so
    // a row checks the way in and the way out separately.
    const char *const seen = R"({"id":"seen","type":"uint","dir":"out"},)";
    // Buffers are filled with zeros beyond the given elements: size 4 with [7] is [7,0,0,0], and
    // adding one gives [8,1,1,1]. Out buffers start at zero too. Input strings are cut to their
    // size, so "ABCDEFG" with size 4 is "ABCD", and a number given as a string becomes its digits.
    // An output string may fill its size completely: "written by the libra" has exactly 20
    // characters.
    const ValueCase cases[] = {
        {"Test_EchoInt", R"({"type":"int","dir":"in","value":-1},)", "[4294967295, 4294967295, 0]"},
        {"Test_EchoInt", R"({"type":"int","dir":"in","value":-2147483648},)", "[2147483648, 2147483648, 0]"},
        {"Test_EchoInt", R"({"type":"uint","dir":"in","value":2147483647},)", "[2147483647, 2147483647, 0]"},
        {"Test_EchoInt", R"({"type":"int","dir":"in","value":2.0},)", "[2, 2, 0]"},
        {"Test_EchoInt", R"({"type":"int","dir":"in","value":1e2},)", "[100, 100, 0]"},
        {"Test_EchoInt", R"({"type":"int","dir":"in","size":3,"value":[1,2,3]},)", "[[1,2,3], 1, 0]"},
        {"Test_EchoByte", R"({"type":"byte","dir":"in","value":255},)", "[255, 255, 0]"},
        {"Test_EchoByte", R"({"type":"byte","dir":"in","value":0},)", "[0, 0, 0]"},
        {"Test_EchoShort", R"({"type":"short","dir":"in","value":-1},)", "[65535, 65535, 0]"},
        {"Test_EchoShort", R"({"type":"short","dir":"in","value":-32768},)", "[32768, 32768, 0]"},
        {"Test_EchoShort", R"({"type":"ushort","dir":"in","value":65535},)", "[65535, 65535, 0]"},
        {"Test_EchoBool", R"({"type":"bool","dir":"in","value":true},)", "[true, 1, 0]"},
        {"Test_EchoBool", R"({"type":"bool","dir":"in","value":1},)", "[true, 1, 0]"},
        {"Test_EchoBool", R"({"type":"bool","dir":"in","value":0},)", "[false, 0, 0]"},
        {"Test_EchoLong", R"({"type":"long","dir":"in","value":-1},)", "[18446744073709551615, 4294967295, 0]"},
        {"Test_IncrementShorts", R"({"type":"short","dir":"in/out","size":4,"value":[7]},{"type":"int","dir":"in","value":4},)",
         "[[8,1,1,1], 4, 0]"},
        {"Test_IncrementBytes", R"({"type":"byte","dir":"out","size":8},{"type":"int","dir":"in","value":8},)",
         "[[1,1,1,1,1,1,1,1], 8, 0]"},
        {"Test_IncrementInts", R"({"type":"int","dir":"in/out","size":2,"value":[-1,41]},{"type":"int","dir":"in","value":2},)",
         "[[0,42], 2, 0]"},
        {"Test_IncrementLongs", R"({"type":"long","dir":"in/out","size":2,"value":[-1,5]},{"type":"int","dir":"in","value":2},)",
         "[[0,6], 2, 0]"},
        {"Test_IncrementLongs", R"({"type":"ulong","dir":"in/out","size":2,"value":[2147483647,0]},{"type":"int","dir":"in","value":2},)",
         "[[2147483648,1], 2, 0]"},
        {"Test_IncrementLongs", R"({"type":"long","dir":"in/out","value":-2},{"type":"int","dir":"in","value":1},)",
         "[18446744073709551615, 1, 0]"},
        {"Test_FlipBools", R"({"type":"bool","dir":"out","size":2},{"type":"int","dir":"in","value":2},)",
         "[[true,true], 2, 0]"},
        {"Test_FlipBools", R"({"type":"bool","dir":"in/out","size":3,"value":[1,0]},{"type":"int","dir":"in","value":3},)",
         "[[false,true,true], 3, 0]"},
        {"Test_EchoString", R"({"type":"string","dir":"in","size":4,"value":"ABCDEFG"},{"type":"string","dir":"out","size":20},)",
         "[\"ABCD\", \"ABCD\", 0]"},
        {"Test_EchoString", R"({"type":"string","dir":"in","size":4,"value":12},{"type":"string","dir":"out","size":20},)",
         "[\"12\", \"12\", 0]"},
        {"Test_WriteText", R"({"type":"string","dir":"out","size":20},{"type":"int","dir":"in","value":20},)",
         "[\"written by the libra\", 20, 0]"},
        {"Test_UpperCase", R"({"type":"STRING","dir":"in/out","size":10,"value":"abc"},)", "[\"ABC\", 0]"},
    };
    for (const ValueCase &c : cases) {
        std::string params = c.params;
        // rfind with position 0 tests for a prefix. Test_EchoString brings its own output
        // parameter, so another one would give it an argument too many.
        if (std::string(c.function).rfind("Test_Echo", 0) == 0 && std::string(c.function) != "Test_EchoString")
            params += seen;
        // The expected text is parsed as well, so blanks and layout in the table do not matter.
        EXPECT_EQ(values(exec(c.function, params + kStatus)), parse(c.expected)) << c.function << " " << c.params;
    }
}

// ---- Requests a lenient reader would take, and values outside their type ----

class StrictHostTest : public HostTest {
protected:
    // Calls of the library's exports that take values, so far.
    Json::Value valueCalls()
    {
        // Returns [echo calls, buffer calls]. Tests take this before and after a group of refused
        // requests; equal arrays mean that none of them reached such an export. Reading the
        // counters must not itself be counted, or the comparison would fail.
        Json::Value calls(Json::arrayValue);
        for (const char *counter : {"Test_EchoCalls", "Test_BufferCalls"})
            calls.append(values(exec(counter, std::string(R"({"type":"int","dir":"out"},)") + kStatus))[0]);
        return calls;
    }
};

// Test_EchoInt's parameters, the first one with the given id and value texts.
std::string echoIntParams(const std::string &id, const std::string &value)
{
    // The braces of the outer object are left out so that a test can put a comment or another
    // member inside them. Both arguments go in raw, which allows broken UTF-8 in the id and
    // malformed numbers as the value.
    return R"("params":[{"id":")" + id + R"(","type":"int","dir":"in","value":)" + value +
           R"(},{"id":"seen","type":"uint","dir":"out"},{"id":"status","type":"uint","dir":"out"}])";
}

// The rows change one thing at a time in a request that is known to work, so a refusal can only
// come from that change.
TEST_F(StrictHostTest, RequestsThatAreNotStrictJsonAreRefusedBeforeAnyCall)
{
    start();
    const std::string params = echoIntParams("v", "5");
    const std::string whole = "{" + params + "}";
    // Shows first that the unchanged request succeeds. Without this, the rows below could be
    // refused for an unrelated reason and still pass. The counters are read after it, so its own
    // call is already included.
    ASSERT_EQ(values("exec Test_EchoInt " + whole), parse("[5, 5, 0]"));
    const Json::Value callsBefore = valueCalls();
    // Each a lenient reader answers with the call's success.
    const struct {
        // Printed when a row fails, since the JSON itself may hold unprintable bytes.
        const char *what;
        std::string json;
    } cases[] = {
        {"text after the document", whole + " x"},
        {"a second document", whole + "{}"},
        {"a request after it", whole + "exit"},
        {"a block comment", "{/* c */" + params + "}"},
        {"a repeated member", R"({"params":[],)" + params + "}"},
        {"a lead byte without its continuation", "{" + echoIntParams("\xC3(", "5") + "}"},
        {"a stray continuation byte", "{" + echoIntParams("\x80", "5") + "}"},
        {"an overlong form", "{" + echoIntParams("\xC0\xAF", "5") + "}"},
        {"an encoded surrogate", "{" + echoIntParams("\xED\xA0\x80", "5") + "}"},
        {"a code point above U+10FFFF", "{" + echoIntParams("\xF4\x90\x80\x80", "5") + "}"},
        {"a sequence cut short", "{" + echoIntParams("\xE2\x82", "5") + "}"},
        {"a lone low surrogate escape", "{" + echoIntParams("\\udc00", "5") + "}"},
        {"a raw control character", "{" + echoIntParams("a\tb", "5") + "}"},
        {"a leading zero", "{" + echoIntParams("v", "05") + "}"},
        {"a fraction without digits", "{" + echoIntParams("v", "5.") + "}"},
        // Last: a lenient reader's reply to it carries the comment after the closing brace.
        {"a line comment after it", whole + " // c"},
    };
    // The id carries the UTF-8 rows: C0 AF would be a two-byte form of the slash, ED A0 80 would
    // be U+D800, F4 90 80 80 would be U+110000, and E2 82 lacks the third byte that E2 announces.
    // The surrogate row uses a JSON escape instead of raw bytes.
    for (const auto &c : cases) {
        const std::string reply = host->ask("exec Test_EchoInt " + c.json);
        const Json::Value error = parse(reply)["error"];
        EXPECT_EQ(error["code"], 407) << c.what << "\n" << reply;
        // Only the start is compared; what follows echoes the refused text and differs from row to
        // row.
        EXPECT_EQ(error["message"].asString().rfind("Invalid JSON format: ", 0), 0u) << c.what;
    }
    EXPECT_EQ(valueCalls(), callsBefore);
    // listExec reads its JSON text alike.
    const Json::Value error = parse(host->ask(R"(listExec x {"functions":[]} {"functions":[]})"))["error"];
    // Two complete documents follow one another here. A reader that stopped after the first would
    // return an empty list and no error.
    EXPECT_EQ(error["code"], 407);
    // What strict JSON allows stays allowed: blanks around the value, escapes.
    EXPECT_EQ(values("exec Test_EchoInt \r\n " + std::string("{") + echoIntParams("\\u00e9\\ud83d\\ude00\xC3\xA9", "5") + "} \r\n"),
              parse("[5, 5, 0]"));
}

// Has no field for the code, because each row expects 301.
struct RefusedValueCase {
    const char *function;
    const char *params;  // parameter objects before the status
    // Names the type without its sign: a bad "ushort" is reported as "short" and a bad "ulong" as
    // "long".
    const char *message;
};

TEST_F(StrictHostTest, ValuesOutsideTheirTypeAreRefusedBeforeTheCall)
{
    start();
    const Json::Value callsBefore = valueCalls();
    const char *const seen = R"({"type":"uint","dir":"out"},)";
    // The second argument of the exports that change a buffer. It equals the size 2 in those rows,
    // so the request is correct apart from the one bad value.
    const char *const count2 = R"({"type":"int","dir":"in","value":2},)";
    const RefusedValueCase cases[] = {
        {"Test_EchoByte", R"({"type":"byte","dir":"in","value":300},)", "Type is not a byte"},
        {"Test_EchoByte", R"({"type":"byte","dir":"in","value":256},)", "Type is not a byte"},
        {"Test_EchoByte", R"({"type":"byte","dir":"in","value":-1},)", "Type is not a byte"},
        {"Test_EchoByte", R"({"type":"byte","dir":"in","value":1.5},)", "Type is not a byte"},
        {"Test_EchoByte", R"({"type":"byte","dir":"in","value":true},)", "Type is not a byte"},
        {"Test_EchoShort", R"({"type":"short","dir":"in","value":32768},)", "Type is not a short"},
        {"Test_EchoShort", R"({"type":"short","dir":"in","value":-32769},)", "Type is not a short"},
        {"Test_EchoShort", R"({"type":"ushort","dir":"in","value":-1},)", "Type is not a short"},
        {"Test_EchoShort", R"({"type":"ushort","dir":"in","value":65536},)", "Type is not a short"},
        {"Test_EchoInt", R"({"type":"int","dir":"in","value":7.9},)", "Type is not a int"},
        {"Test_EchoInt", R"({"type":"int","dir":"in","value":-0.5},)", "Type is not a int"},
        {"Test_EchoInt", R"({"type":"int","dir":"in","value":null},)", "Type is not a int"},
        {"Test_EchoInt", R"({"type":"int","dir":"in","value":true},)", "Type is not a int"},
        {"Test_EchoInt", R"({"type":"int","dir":"in","value":false},)", "Type is not a int"},
        {"Test_EchoInt", R"({"type":"uint","dir":"in","value":-1},)", "Type is not a int"},
        {"Test_EchoLong", R"({"type":"long","dir":"in","value":7.5},)", "Type is not a long"},
        {"Test_EchoLong", R"({"type":"ulong","dir":"in","value":-1},)", "Type is not a long"},
        {"Test_EchoBool", R"({"type":"bool","dir":"in","value":7},)", "Type is not a boolean"},
        {"Test_EchoBool", R"({"type":"bool","dir":"in","value":-1},)", "Type is not a boolean"},
        {"Test_EchoBool", R"({"type":"bool","dir":"in","value":0.5},)", "Type is not a boolean"},
        {"Test_EchoBool", R"({"type":"bool","dir":"in","value":null},)", "Type is not a boolean"},
        // Every element of an array, by the same rule.
        {"Test_IncrementInts", R"({"type":"int","dir":"in/out","size":2,"value":[1,7.9]},)", "Type is not a int"},
        {"Test_IncrementInts", R"({"type":"uint","dir":"in/out","size":2,"value":[-1,41]},)", "Type is not a int"},
        {"Test_IncrementInts", R"({"type":"int","dir":"in/out","size":2,"value":[1,"x"]},)", "Type is not a int"},
        {"Test_IncrementBytes", R"({"type":"byte","dir":"in/out","size":2,"value":[1,300]},)", "Type is not a byte"},
        {"Test_IncrementLongs", R"({"type":"ulong","dir":"in/out","size":2,"value":[-1,5]},)", "Type is not a long"},
        {"Test_FlipBools", R"({"type":"bool","dir":"in/out","size":2,"value":[true,null]},)", "Type is not a boolean"},
    };
    for (const RefusedValueCase &c : cases) {
        // The echo exports need an output parameter in second place, the others the element count.
        // With the wrong one a row might be refused for another reason.
        const bool echoes = std::string(c.function).rfind("Test_Echo", 0) == 0;
        const std::string request = exec(c.function, c.params + std::string(echoes ? seen : count2) + kStatus);
        // One bad element is enough to refuse the whole array, also when it is the last one, as in
        // [1,300].
        EXPECT_EQ(host->ask(request), errorReply(301, c.message)) << request;
    }
    EXPECT_EQ(valueCalls(), callsBefore);
}

// The reply is the request with additions and corrections. An unknown member such as "tag" has to
// survive, type names are matched without regard to case, and the unsigned names are replaced:
// "UShort" by "short", "ulong" by "long", "uint" by "int".
TEST_F(HostTest, ReplyKeepsTheRequestAndNamesTypesByTheirFirstName)
{
    start();
    const Json::Value reply = parse(host->ask(
        R"(exec Test_EchoShort {"tag":"kept","params":[{"id":"v","type":"UShort","dir":"in","value":5},)"
        R"({"id":"seen","type":"ulong","dir":"out"},{"id":"st","type":"uint","dir":"out"}]})"));
    EXPECT_EQ(reply["tag"], "kept");
    EXPECT_EQ(reply["function"], "Test_EchoShort");
    EXPECT_EQ(reply["dll"], "haltestlib.dll");
    EXPECT_EQ(reply["params"][0]["type"], "short");
    EXPECT_EQ(reply["params"][1]["type"], "long");
    EXPECT_EQ(reply["params"][2]["type"], "int");
    EXPECT_EQ(reply["params"][0]["id"], "v");
    // The request gave no size, so the host added it.
    EXPECT_EQ(reply["params"][0]["size"], 1);
}

// The bound is 1048576 bytes for the whole buffer, so the largest count depends on the element
// width: 262145 ints make 1048580 bytes, 131073 longs of 8 bytes make 1048584. For bytes, bools
// and strings 1048577 is already one too many. 2147483647 shorts would be 4294967294 bytes, which
// no longer fits a signed 32-bit product.
TEST_F(HostTest, BuffersOfNoElementsOrAboveTheBoundAreRefusedBeforeTheCall)
{
    start();
    const std::string bufferCalls = exec("Test_BufferCalls", std::string(R"({"type":"int","dir":"out"},)") + kStatus);
    // Taken before the refused requests and compared as a whole at the end, status included.
    const Json::Value callsBefore = values(bufferCalls);
    // The requests are written out in full, because the function, count and status belong to the
    // layout of each export. Apart from the size they describe the arguments acceptably, so the
    // size has to be what is refused.
    const RequestCase cases[] = {
        {R"(exec Test_IncrementBytes {"params":[{"type":"byte","dir":"out","size":0},{"type":"int","dir":"in","value":1},{"type":"int","dir":"out"}]})", 306, "Invalid param size"},
        {R"(exec Test_IncrementInts {"params":[{"type":"int","dir":"out","size":0},{"type":"int","dir":"in","value":1},{"type":"int","dir":"out"}]})", 306, "Invalid param size"},
        {R"(exec Test_FlipBools {"params":[{"type":"bool","dir":"out","size":0},{"type":"int","dir":"in","value":1},{"type":"int","dir":"out"}]})", 306, "Invalid param size"},
        {R"(exec Test_WriteText {"params":[{"type":"string","dir":"out","size":0},{"type":"int","dir":"in","value":8},{"type":"int","dir":"out"}]})", 306, "Invalid param size"},
        // A string without a size has none.
        {R"(exec Test_WriteText {"params":[{"type":"string","dir":"out"},{"type":"int","dir":"in","value":8},{"type":"int","dir":"out"}]})", 306, "Invalid param size"},
        // Buffers above 1 MiB are refused at once instead of being allocated
        // and echoed: one element (or character) past the bound, and far past it.
        {R"(exec Test_IncrementBytes {"params":[{"type":"byte","dir":"out","size":1048577},{"type":"int","dir":"in","value":1},{"type":"int","dir":"out"}]})", 306, "Invalid param size"},
        {R"(exec Test_IncrementInts {"params":[{"type":"int","dir":"out","size":262145},{"type":"int","dir":"in","value":1},{"type":"int","dir":"out"}]})", 306, "Invalid param size"},
        {R"(exec Test_IncrementInts {"params":[{"type":"int","dir":"out","size":16000000},{"type":"int","dir":"in","value":1},{"type":"int","dir":"out"}]})", 306, "Invalid param size"},
        {R"(exec Test_IncrementInts {"params":[{"type":"long","dir":"in/out","size":131073,"value":[1]},{"type":"int","dir":"in","value":1},{"type":"int","dir":"out"}]})", 306, "Invalid param size"},
        {R"(exec Test_IncrementInts {"params":[{"type":"short","dir":"out","size":2147483647},{"type":"int","dir":"in","value":1},{"type":"int","dir":"out"}]})", 306, "Invalid param size"},
        {R"(exec Test_FlipBools {"params":[{"type":"bool","dir":"out","size":1048577},{"type":"int","dir":"in","value":1},{"type":"int","dir":"out"}]})", 306, "Invalid param size"},
        {R"(exec Test_WriteText {"params":[{"type":"string","dir":"out","size":1048577},{"type":"int","dir":"in","value":8},{"type":"int","dir":"out"}]})", 306, "Invalid param size"},
    };
    // A host that took one of them would call the library and echo a buffer of
    // millions of elements: the first such reply ends the test (the reply's
    // time limit), not the test runner's.
    for (const RequestCase &c : cases)
        ASSERT_EQ(host->ask(c.request), errorReply(c.code, c.message)) << c.request;
    // None of them reached the library.
    EXPECT_EQ(values(bufferCalls), callsBefore);
}

// ---- Exports that fault, and requests that describe an export wrongly ----

// Error 600 naming the function, whatever code the system gave the fault.
void expectFaultReply(const std::string &reply, const std::string &function, const std::string &request)
{
    // A host that died in the fault sends nothing. The empty reply then fails to parse, so the
    // test reports it here instead of accepting it.
    const Json::Value error = parse(reply)["error"];
    EXPECT_EQ(error["code"], 600) << request << "\n" << reply;
    EXPECT_EQ(error["message"].asString().rfind("Function '" + function + "' failed with exception ", 0), 0u)
        << request << "\n" << reply;
}

TEST_F(HostTest, AnExceptionInsideAnExportIsAnsweredAndTheHostGoesOn)
{
    // Started with a port, so that each request takes the device lock and the counts at the end
    // can show whether a fault left it held.
    start("haltestlib COM7");
    // A null write, a raised exception, an illegal instruction, a read of an
    // unmapped address. (A division by zero is left out: under emulation it
    // may not fault at all.)
    const char *const kinds[] = {"0", "2", "3", "4"};
    // All four faults go to the same host, one after the other: each call but the first also shows
    // that the host survived the fault before it.
    for (const char *kind : kinds) {
        const std::string request = exec("Test_Fault", std::string(R"({"type":"int","dir":"in","value":)") + kind + "}," + kStatus);
        expectFaultReply(host->ask(request), "Test_Fault", request);
    }
    // An exception that is handled inside the call stays there.
    EXPECT_EQ(values(exec("Test_HandledInside", std::string(R"({"type":"int","dir":"out"},)") + kStatus)), parse("[1, 0]"));
    // Every lock taken was given back.
    const std::string counts = exec("Test_CandleCounts", std::string(R"({"type":"int","dir":"out"},{"type":"int","dir":"out"},)"
                                                         R"({"type":"string","dir":"out","size":63},)") + kStatus);
    // Four faults and the handled exception are five requests, each locked and unlocked. The
    // counting request is the sixth lock, and its own unlock comes only after the library has
    // reported, hence 6 and 5.
    EXPECT_EQ(values(counts), parse(R"([6, 5, "COM7", 0])"));
}

// First come requests whose number of argument bytes is wrong, which are refused before the call,
// then some whose byte count is right but whose meaning is wrong, which are called and fault.
TEST_F(HostTest, WrongDescriptionsOfTheArgumentsAreRefusedOrAnswered)
{
    start();
    // The decorated names tell the argument bytes: a count that does not add up is refused.
    const RequestCase refused[] = {
        {R"(exec Test_Nothing {"params":[]})", 300, "Function 'Test_Nothing' takes 4 bytes of arguments, the params give 0"},
        {R"(exec Test_Nothing {"params":[{"type":"int","dir":"out"},{"type":"int","dir":"out"}]})", 300,
         "Function 'Test_Nothing' takes 4 bytes of arguments, the params give 8"},
        {R"(exec Test_EchoInt {"params":[{"type":"int","dir":"in","value":1},{"type":"int","dir":"out"}]})", 300,
         "Function 'Test_EchoInt' takes 12 bytes of arguments, the params give 8"},
        {R"(listExec x {"functions":[{"function":"Test_Nothing","params":[]}]})", 300,
         "Function 'Test_Nothing' takes 4 bytes of arguments, the params give 0"},
    };
    // The parameters in these rows take 4 bytes each, pointers to output values included.
    // Test_EchoInt needs three, 12 bytes, so two of them give 8. The last row shows that listExec
    // makes the same check.
    for (const RequestCase &c : refused)
        EXPECT_EQ(host->ask(c.request), errorReply(c.code, c.message)) << c.request;

    // Counts that add up but describe the arguments wrongly make the callee fault.
    const struct {
        const char *function;
        // The complete list, with the status where there is one. kStatus is not added, because a
        // further parameter would change the byte count and the request would be refused instead
        // of called.
        const char *params;
    } faulting[] = {
        // A count larger than the buffer.
        {"Test_IncrementBytes", R"({"type":"byte","dir":"out","size":2},{"type":"int","dir":"in","value":100000},{"type":"int","dir":"out"})"},
        // An out string smaller than what the callee writes.
        {"Test_EchoString", R"({"type":"string","dir":"in","size":16,"value":"0123456789ABCDEF"},{"type":"string","dir":"out","size":4},{"type":"int","dir":"out"})"},
        // A string where a number is expected: its address becomes the capacity.
        {"Test_WriteText", R"({"type":"string","dir":"out","size":4},{"type":"string","dir":"in","size":8,"value":"12345678"},{"type":"int","dir":"out"})"},
        // A number where a pointer is expected.
        {"Test_Nothing", R"({"type":"int","dir":"in","value":0})"},
    };
    for (const auto &c : faulting) {
        // In the first row the library is told to change 100000 bytes of a 2-byte buffer; in the
        // second it copies 16 characters into room for 4. Both must end in an error reply, not in
        // silent damage to the host's memory.
        const std::string request = exec(c.function, c.params);
        expectFaultReply(host->ask(request), c.function, request);
    }
    // A correct call at the end shows that the host still works after those overruns.
    EXPECT_EQ(values(exec("Test_Nothing", kStatus)), parse("[0]"));
}

// The fault happens in a thread that the library started, so the handling around the call itself
// cannot catch it. The host is expected to end with a failure code and to write nothing that a
// client could take for a reply.
TEST_F(HostTest, AFaultOutsideAnyCallEndsTheHostWithoutOutput)
{
    start();
    ASSERT_TRUE(host->send(exec("Test_FaultInThread", kStatus)));
    // An empty text means that the output ended or the time ran out; the exit code that follows
    // tells that the process has really ended.
    EXPECT_EQ(host->readReply(), "");
    EXPECT_NE(host->waitForExit(), 0);
    EXPECT_EQ(host->remainingOutput(), "");
}

// ---- The device lock around each request ----

TEST_F(HostTest, EachRequestRunsUnderTheDeviceLockOfThePort)
{
    // COM7 is the port word, and having one is what makes the host take the lock.
    start("haltestlib COM7");
    // Returns the number of locks, the number of unlocks, the port text the lock was given, and
    // the status. The request is kept in a variable because it is sent twice.
    const std::string counts = exec("Test_CandleCounts", std::string(R"({"type":"int","dir":"out"},{"type":"int","dir":"out"},)"
                                                         R"({"type":"string","dir":"out","size":63},)") + kStatus);
    // The request sees its own lock but not its own unlock, so the first report is 1 and 0.
    EXPECT_EQ(values(counts), parse(R"([1, 0, "COM7", 0])"));
    // A request that fails after the lock gives it back.
    EXPECT_EQ(host->ask(exec("Nope", kStatus)), errorReply(201, "Function 'Nope' not found"));
    EXPECT_EQ(parse(host->ask("exec Test_Nothing 5"))["error"]["code"], 1000);
    // Three requests came before this one: the first report, the unknown function and the wrongly
    // shaped JSON. This is the fourth lock, with three given back. A failure that skipped the
    // unlock would lower the second number.
    EXPECT_EQ(values(counts), parse(R"([4, 3, "COM7", 0])"));
}

// The library can be told which status its next locks and unlocks return, first the lock's and
// then the unlock's. The order of the steps matters: once locking fails, no further request gets
// through to set it back.
TEST_F(HostTest, LockAndUnlockFailuresAreReported)
{
    start("haltestlib COM7");
    const std::string setStatus = exec("Test_SetCandleStatus", std::string(R"({"type":"int","dir":"in","value":0},{"type":"int","dir":"in","value":12},)") + kStatus);
    // The call itself works, but the unlock after it returns 12, and the error takes the place of
    // the call's result.
    EXPECT_EQ(host->ask(setStatus), errorReply(403, "Failed to unlock: 12"));
    const std::string lockFails = exec("Test_SetCandleStatus", std::string(R"({"type":"int","dir":"in","value":11},{"type":"int","dir":"in","value":0},)") + kStatus);
    // This request was locked before the new status was set, and its unlock now returns 0, so it
    // still succeeds. The request after it is the first to meet the failing lock.
    EXPECT_EQ(values(lockFails), parse("[11, 0, 0]"));
    EXPECT_EQ(host->ask(exec("Test_Nothing", kStatus)), errorReply(401, "Failed to lock: 11"));
}

// Without a port word the requests run unlocked.
TEST_F(HostTest, WithoutAPortTheLockIsNotCalled)
{
    start("haltestlib  COM7");  // two blanks: the port word is empty
    const std::string counts = exec("Test_CandleCounts", std::string(R"({"type":"int","dir":"out"},{"type":"int","dir":"out"},)"
                                                         R"({"type":"string","dir":"out","size":63},)") + kStatus);
    // No locks, no unlocks and an empty port text, although the request itself was answered as
    // usual.
    EXPECT_EQ(values(counts), parse(R"([0, 0, "", 0])"));
}

// The "/x" is dropped from the library name, while everything after the first blank is the port.
// The line break at the end is not trimmed.
TEST_F(HostTest, PortTextIsHandedOverWithTheBytesSent)
{
    start("haltestlib/x COM7\r\n");
    const std::string counts = exec("Test_CandleCounts", R"({"type":"int","dir":"out"},{"type":"int","dir":"out"},)"
                                                         R"({"type":"string","dir":"out","size":63},)" + std::string(kStatus));
    // The expected text holds the JSON escapes for the line break; parsing turns them into the two
    // bytes that were sent.
    EXPECT_EQ(values(counts), parse(R"([1, 0, "COM7\r\n", 0])"));
}

// ---- listExec ----

TEST_F(HostTest, ListExecCallsInOrderUnderOneLock)
{
    start("haltestlib COM3");
    // A missing "functions" member counts as an empty list. Even so this request is locked once,
    // which the counts below include.
    EXPECT_EQ(host->ask("listExec x {}"), "{\n   \"functions\" : []\n}\n");
    const Json::Value reply = parse(host->ask(
        R"(listExec ignored {"functions":[)"
        R"({"function":"Test_IncrementInts","params":[{"type":"int","dir":"in/out","size":2,"value":[1,2]},{"type":"int","dir":"in","value":2},{"type":"int","dir":"out"}]},)"
        R"({"function":"Test_CandleCounts","params":[{"type":"int","dir":"out"},{"type":"int","dir":"out"},{"type":"string","dir":"out","size":10},{"type":"int","dir":"out"}]}]})"));
    // A fatal check, because the lines below index both entries.
    ASSERT_EQ(reply["functions"].size(), 2u) << reply.toStyledString();
    // The results stand in the order of the request, and each entry has the form of an exec reply:
    // [1,2] has become [2,3].
    EXPECT_EQ(reply["functions"][0]["function"], "Test_IncrementInts");
    EXPECT_EQ(reply["functions"][0]["params"][0]["value"], parse("[2,3]"));
    // One lock for both calls (the first request, listExec x {}, took the first).
    EXPECT_EQ(reply["functions"][1]["params"][0]["value"], 2);
    // The one unlock belongs to the empty list before; the lock of this list is still held while
    // its second call runs.
    EXPECT_EQ(reply["functions"][1]["params"][1]["value"], 1);
}

// ---- End of the process ----

TEST_F(HostTest, ExitEndsWithCodeZeroAndNoReply)
{
    start();
    // Only the first word counts, so the rest is ignored. It is sent with send, since no reply is
    // expected and ask would wait for one.
    ASSERT_TRUE(host->send("exit and more words"));
    EXPECT_EQ(host->waitForExit(), 0);
    // Asked after the exit, so that nothing can still arrive.
    EXPECT_EQ(host->remainingOutput(), "");
}

// End of input is a normal end, with code 0 and without an "exit" command. The first request shows
// that the host was up and waiting before its input was closed.
TEST_F(HostTest, ClosedInputEndsTheHost)
{
    EXPECT_EQ(host->ask("foo"), errorReply(404, "Command foo not found"));
    host->closeInput();
    EXPECT_EQ(host->waitForExit(), 0);
}

// On a message pipe an empty message makes a read succeed with zero bytes, which looks the same as
// the end of a file. The host must go on reading and stop only when the pipe is really closed.
TEST(HostInput, AZeroLengthWriteIsNoEndOfInput)
{
    HostProcess host(hostPath(), "", "", HostProcess::Input::MessagePipe);
    ASSERT_TRUE(host.started());
    // The host reads the zero-length write on its own, as it waits for a request.
    EXPECT_EQ(host.ask("foo"), errorReply(404, "Command foo not found"));
    // An empty write succeeds with 0 bytes written, which equals the size of the text, so send
    // returns true.
    ASSERT_TRUE(host.send(""));
    // Without this wait the next request could be written before the host has met the empty
    // message on its own.
    ASSERT_TRUE(host.waitUntilRead());
    EXPECT_EQ(host.ask("bar"), errorReply(404, "Command bar not found"));
    host.closeInput();
    EXPECT_EQ(host.waitForExit(), 0);
}

// The call is never closed, so the host has to stop waiting at some point and answer it with the
// format error. What it had gathered must be gone afterwards, or "foo" would be joined to the
// broken JSON.
TEST(HostInput, OverAConnectionAnUnclosedCallIsAnsweredAndTheNextRequestStandsAlone)
{
    HostProcess host(hostPath(), "", "", HostProcess::Input::Socket);
    ASSERT_TRUE(host.started());
    // The start helper belongs to the fixture and its pipe-driven host, so the reply is written
    // out here.
    EXPECT_EQ(host.ask("start haltestlib"), "{\n   \"library\" : \"haltestlib\",\n   \"status\" : \"started\"\n}\n");
    // A connection cannot be peeked; the completion wait holds all the same.
    const Json::Value error = parse(host.ask("exec Test_EchoString {\"params\":["))["error"];
    EXPECT_EQ(error["code"], 407);
    // The text is short, so it is echoed whole and without trailing dots.
    EXPECT_EQ(error["message"], "Invalid JSON format: {\"params\":[");
    EXPECT_EQ(host.ask("foo"), errorReply(404, "Command foo not found"));
    host.closeInput();
    EXPECT_EQ(host.waitForExit(), 0);
}

// ---- Requests longer than one read ----

std::string echoStringRequest(const std::string &text)
{
    // The input is cut to 16 characters, so the reply stays short however long the text is. The
    // text goes into a JSON string without escaping and must not hold quotes or backslashes.
    return exec("Test_EchoString", R"({"type":"string","dir":"in","size":16,"value":")" + text +
                                       R"("},{"type":"string","dir":"out","size":64},{"type":"int","dir":"out","size":1})");
}

// Cuts one request at several places and sends the two parts as separate writes. The host has to
// notice that the first part is unfinished and join it with the second.
TEST_F(HostTest, AFunctionCallThatArrivesInPiecesGetsOneReply)
{
    start();
    // 1000 characters leave room for a cut 500 into the string value.
    const std::string request = echoStringRequest(std::string(1000, 'x'));
    // Cuts inside the JSON text: in a string value, between members, in a
    // member name; and before it: in the command, in the function's name,
    // right after the blank that precedes the JSON. The host has read each
    // first piece before the second is written. (Pieces small enough for the
    // pipe's buffer, so a host that answered the first piece on its own could
    // not block the test.)
    for (const size_t cut : {request.find("xxx") + 500, request.find("},{") + 1, request.rfind("\"dir\"") + 3,
                             size_t(2), size_t(8), request.find('{')}) {
        // Cut 2 falls inside the command, after "ex"; cut 8 falls inside the function name, after
        // "exec Tes".
        ASSERT_TRUE(host->send(request.substr(0, cut)));
        // Without this wait the pipe could hand over both parts in one read, and the joining would
        // not be tested.
        ASSERT_TRUE(host->waitUntilRead());
        ASSERT_TRUE(host->send(request.substr(cut)));
        // A host that answers a piece on its own stops reading until its
        // replies are read, so the first wrong reply ends the test.
        ASSERT_EQ(parse(host->readReply())["params"][1]["value"], "xxxxxxxxxxxxxxxx") << cut;
        // Nothing else was answered: the next reply is the next request's.
        ASSERT_EQ(host->ask("foo"), errorReply(404, "Command foo not found")) << cut;
    }
    // One write longer than a read of the host.
    EXPECT_EQ(parse(host->ask(echoStringRequest(std::string(150000, 'x'))))["params"][1]["value"], "xxxxxxxxxxxxxxxx");
    // Shows that the long request was consumed whole: a leftover of it would be read in front of
    // this command.
    EXPECT_EQ(host->ask("foo"), errorReply(404, "Command foo not found"));
}

// The opposite of the test before: here the missing part never comes. The long text must not be
// sent back whole.
TEST_F(HostTest, AFunctionCallThatNeverClosesGetsTheFormatErrorWithAShortEcho)
{
    start();
    // The string, the object, the array and the outer object all stay open.
    const std::string json = "{\"params\":[{\"value\":\"" + std::string(100000, 'y');
    const Json::Value error = parse(host->ask("exec Test_EchoString " + json))["error"];
    EXPECT_EQ(error["code"], 407);
    // The echo is cut after 256 characters and marked with three dots. The text before the first y
    // has 21 characters, so 235 of the 100000 are expected. Parsing has removed the escapes, so
    // the raw text can be compared.
    EXPECT_EQ(error["message"].asString(), "Invalid JSON format: " + json.substr(0, 256) + "...");
    // The rest of the long request must not be taken for the start of this one.
    EXPECT_EQ(host->ask("foo"), errorReply(404, "Command foo not found"));
}

// ---- Log file ----

std::string readFile(const std::string &path)
{
    // Binary, so that the line ends are compared as written. A file that cannot be opened gives an
    // empty text, which the searches for expected lines then report.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The host's arguments are a token, which becomes part of the file name, and a level. The log goes
// to the working folder, so each host here runs in a folder of its own for logs.
TEST(HostLog, LevelsFileNameAndRedaction)
{
    const std::string folder = testProgramFolder() + "logs\\";
    // May exist already; the result does not matter.
    CreateDirectoryA(folder.c_str(), nullptr);
    {
        HostProcess host(hostPath(), "tok Debug", folder);
        EXPECT_EQ(host.ask("start haltestlib"), "{\n   \"library\" : \"haltestlib\",\n   \"status\" : \"started\"\n}\n");
        // The number goes in as one parameter and comes back in another, so it would show up both
        // in a logged request and in a logged reply.
        host.ask(exec("Test_EchoString", std::string(R"({"id":"pan","type":"string","dir":"in","size":19,"value":"4111111111111111"},)"
                                         R"({"id":"copy","type":"string","dir":"out","size":20},)") + kStatus));
        // 171, 205 and 239 are sent as the bytes of a key; the library adds one to each, so these
        // numbers stand in the request but not in the result.
        host.ask(exec("Test_IncrementBytes", std::string(R"({"id":"key","type":"byte","dir":"in/out","size":3,"value":[171,205,239]},)"
                                             R"({"type":"int","dir":"in","value":3},)") + kStatus));
        // This JSON is never closed and takes the path of the format error, whose message to the
        // client echoes the text. The log must leave the value out there too. The reply itself is
        // not looked at.
        host.ask("exec Test_EchoString {\"params\":[{\"value\":\"0123456789ABCDEF\"");
        host.send("exit");
        // The file is read further down, so the process has to have ended and written its log
        // completely.
        EXPECT_EQ(host.waitForExit(), 0);
    }
    {
        // A second run with the same token appends.
        HostProcess host(hostPath(), "tok Info", folder);
        host.send("exit");
        // The level is lower this time, yet the first run's debug lines must still be there,
        // because the file is continued.
        EXPECT_EQ(host.waitForExit(), 0);
    }
    const std::string debug = readFile(folder + "halapi_tok.log");
    const size_t firstInit = debug.find("] Init loop...");
    // A second start line proves that the file was appended to. If there was no first one, npos +
    // 1 is 0 and the search fails as well.
    EXPECT_NE(debug.find("] Init loop...", firstInit + 1), std::string::npos);
    EXPECT_NE(debug.find("] Init loop...\r\n"), std::string::npos);
    EXPECT_NE(debug.find("[Debug] ["), std::string::npos);
    EXPECT_NE(debug.find("Exiting program..."), std::string::npos);
    // Names are kept and values are replaced by three stars, so both must be found.
    EXPECT_NE(debug.find("\"id\" : \"pan\""), std::string::npos);
    EXPECT_NE(debug.find("\"***\""), std::string::npos);
    // Neither the values sent nor those the library wrote back reach the log.
    EXPECT_EQ(debug.find("4111111111111111"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("0123456789ABCDEF"), std::string::npos) << debug;
    // Nor the bytes of a key, as the request gave them or as the styled JSON shows them.
    EXPECT_NE(debug.find("\"id\" : \"key\""), std::string::npos) << debug;
    EXPECT_EQ(debug.find("171,205,239"), std::string::npos) << debug;
    // The two forms differ only in the blanks: the request has none after the commas, the styled
    // text has one.
    EXPECT_EQ(debug.find("171, 205, 239"), std::string::npos) << debug;

    {
        // At level Error only errors may be written; the two failing requests supply some.
        HostProcess host(hostPath(), "err Error", folder);
        host.ask("foo");
        host.ask("start missing");
        host.send("exit");
        host.waitForExit();
    }
    const std::string errors = readFile(folder + "halapi_err.log");
    EXPECT_NE(errors.find("[Error] ["), std::string::npos);
    // An error line names the source file before the message and ends in a carriage return and a
    // line feed.
    EXPECT_NE(errors.find("HRequestLoop.cpp] Command foo not found\r\n"), std::string::npos) << errors;
    for (const char *other : {"[Info]", "[Debug]", "[Warning]"})
        EXPECT_EQ(errors.find(other), std::string::npos) << errors;

    // Three argument forms: a level in lower case, a token without a level, and an empty token
    // with a valid level. Each host is also given an error to log, so a missing file is not due to
    // a lack of messages.
    for (const char *arguments : {"low debug", "none", "\"\" Info"}) {
        HostProcess host(hostPath(), arguments, folder);
        host.ask("foo");
        host.send("exit");
        host.waitForExit();
    }
    // INVALID_FILE_ATTRIBUTES is what a name without a file gives. "debug" in lower case is not
    // taken as a level, and a token alone turns nothing on; the empty token still makes a file,
    // named halapi_.log.
    EXPECT_EQ(GetFileAttributesA((folder + "halapi_low.log").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((folder + "halapi_none.log").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA((folder + "halapi_.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---- The PIN-pad library itself ----

TEST_F(HostTest, HpinpadIsAcceptedAndAnswersItsHostExports)
{
    start("hpinpad");
    EXPECT_EQ(values(exec("TLX_VersionGet", std::string(R"({"type":"string","dir":"out","size":16},)") + kStatus)), parse(R"(["2.5.0", 0])"));
    // The in/out number goes in as 4 and comes back as 1, with status 0.
    EXPECT_EQ(values(exec("TLX_CapabilityList", std::string(R"({"type":"uint","dir":"out","size":4},{"type":"uint","dir":"in/out","value":4},)") + kStatus)),
              parse("[[0,0,0,0], 1, 0]"));
    // The same call with 0 as the in/out number: it comes back as 1 again, but the status is 2.
    // The buffer keeps its size of 4 in the request and stays zero.
    EXPECT_EQ(values(exec("TLX_CapabilityList", std::string(R"({"type":"uint","dir":"out","size":4},{"type":"uint","dir":"in/out","value":0},)") + kStatus)),
              parse("[[0,0,0,0], 1, 2]"));
    // A first argument of 1 is answered with status 20, while 0 in the same place gives 0 below.
    EXPECT_EQ(values(exec("TLX_CandleLock", std::string(R"({"type":"uint","dir":"in","value":1},{"type":"string","dir":"in","size":8,"value":"COM1"},)") + kStatus)),
              parse(R"([1, "COM1", 20])"));
    // Before a device was opened lock and unlock have nothing to do.
    EXPECT_EQ(values(exec("TLX_CandleLock", std::string(R"({"type":"uint","dir":"in","value":0},{"type":"string","dir":"in","size":8,"value":"COM1"},)") + kStatus)),
              parse(R"([0, "COM1", 0])"));
    // This export takes no status pointer, so kStatus is not added and just two values come back.
    // The number is printed with eight digits: 7 gives 00000007.
    EXPECT_EQ(values(R"(exec TLX_Error_Msg_Debug {"params":[{"type":"uint","dir":"in","value":7},{"type":"string","dir":"out","size":41}]})"),
              parse(R"([7, "ERROR_UNKNOWN - 00000007"])"));
    // Its "_NAME@N" exports tell the argument bytes.
    EXPECT_EQ(host->ask(exec("TLX_VersionGet", kStatus)),
              errorReply(300, "Function 'TLX_VersionGet' takes 8 bytes of arguments, the params give 4"));
}

} // namespace
