// The TLX candle pair and its companions, with the session state of the
// library played by this test: it links the exports alone and defines the
// hooks that the library defines on its session (pptlx.c).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pinpad/tlx_exports.h"

namespace {
// Runs the TLX exports against a fake session held in one global object. The C hooks below answer
// from its fields and record what the exports ask of it, and the tests set those fields first,
// call through the fixture's lock and unlock, then compare the returned status with the recorded
// state. The fixture resets the object before each test; a test that walks through several cases
// has to reset it itself.
struct FakeSession {
    int initialised = 1;
    std::string saved;
    int taken = 0;
    // What the two candle hooks answer; a test sets these to play a port that opens or closes with
    // an error.
    unsigned long tookStatus = 0, putStatus = 0;
    int tookCalls = 0, putCalls = 0;
    std::string tookPort;
    std::vector<std::string> trace;  // "function|line text"
} session;
} // namespace

extern "C" {
int tlx_library_initialised(void) { return session.initialised; }
// The pointer stays valid only until saved is next changed.
const char *tlx_port_saved_text(void) { return session.saved.c_str(); }
int tlx_port_taken(void) { return session.taken; }
void tlx_port_set_taken(int taken) { session.taken = taken; }
unsigned long tlx_port_took_candle(const char *port)
{
    ++session.tookCalls;
    session.tookPort = port;
    return session.tookStatus;
}
unsigned long tlx_port_put_candle(void)
{
    ++session.putCalls;
    return session.putStatus;
}
void tlx_trace(const char *function, int line, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    (void)line;
    // The line number is dropped, so expected traces do not depend on source positions. Text
    // beyond 255 characters is cut.
    session.trace.push_back(std::string(function) + "|" + text);
}
}

namespace {

class TlxTest : public ::testing::Test {
protected:
    void SetUp() override { session = FakeSession(); }
    static unsigned long lock(const char *port, unsigned long capability = 0)
    {
        // No test expects 99, so an export that returns without writing its status is noticed.
        unsigned long status = 99;
        TLX_CandleLock(capability, port, &status);
        return status;
    }
    static unsigned long unlock(const char *port, unsigned long capability = 0)
    {
        unsigned long status = 99;
        TLX_CandleUnlock(capability, port, &status);
        return status;
    }
};

// With no port saved, both calls report success without reaching the candle hooks, and the port is
// not marked as taken.
TEST_F(TlxTest, BeforeAnOpenLockAndUnlockDoNothing)
{
    EXPECT_EQ(lock("COM1"), 0u);
    EXPECT_EQ(unlock("COM1"), 0u);
    EXPECT_EQ(session.tookCalls + session.putCalls, 0);
    EXPECT_EQ(session.taken, 0);
}

// "COM1" passes against the saved "COM12" because only its four characters are compared; "COM2"
// differs in the fourth. Unlock compares with the saved port too, not with the text used to lock,
// so "COM12" releases what "COM1" took. The hook receives the caller's text.
TEST_F(TlxTest, PortIsComparedOverTheGivenTextsLength)
{
    session.saved = "COM12";
    EXPECT_EQ(lock("COM2"), 21u);
    EXPECT_EQ(session.tookCalls, 0);
    EXPECT_EQ(lock("COM1"), 0u);
    EXPECT_EQ(session.tookPort, "COM1");
    EXPECT_EQ(session.taken, 1);
    EXPECT_EQ(unlock("COM3"), 21u);
    EXPECT_EQ(unlock("COM12"), 0u);
    EXPECT_EQ(session.taken, 0);
}

TEST_F(TlxTest, SecondLockIsBusyAndUnlockOfAFreePortIsRefused)
{
    session.saved = "COM5";
    EXPECT_EQ(unlock("COM5"), 12u);
    EXPECT_EQ(lock("COM5"), 0u);
    EXPECT_EQ(lock("COM5"), 11u);
    EXPECT_EQ(session.tookCalls, 1);
    EXPECT_EQ(unlock("COM5"), 0u);
    EXPECT_EQ(session.putCalls, 1);
    // Refused calls also leave their pair of IN and OUT lines, the latter with the refusing
    // status.
    const std::vector<std::string> expectedTrace = {
        "TLX_IMP_CandleUnlock|IN - 0 - [COM5]", "TLX_IMP_CandleUnlock|OUT - Result: 12",
        "TLX_IMP_CandleLock|IN - 0 - [COM5]",   "TLX_IMP_CandleLock|OUT - Result: 0",
        "TLX_IMP_CandleLock|IN - 0 - [COM5]",   "TLX_IMP_CandleLock|OUT - Result: 11",
        "TLX_IMP_CandleUnlock|IN - 0 - [COM5]", "TLX_IMP_CandleUnlock|OUT - Result: 0"};
    EXPECT_EQ(session.trace, expectedTrace);
}

// Taking counts as done on 0 and on 1002, putting back on 0 and on 1001. Any other status tried
// here becomes 10 and leaves the taken mark as it was.
TEST_F(TlxTest, OpenAndCloseStatusesOfTheCandlePair)
{
    struct Case {
        unsigned long took, lockStatus;
        int takenAfterLock;
    } cases[] = {{0, 0, 1}, {1002, 0, 1}, {1001, 10, 0}, {3, 10, 0}};
    for (const Case &c : cases) {
        SetUp();
        session.saved = "COM5";
        session.tookStatus = c.took;
        EXPECT_EQ(lock("COM5"), c.lockStatus) << c.took;
        EXPECT_EQ(session.taken, c.takenAfterLock) << c.took;
    }
    struct CloseCase {
        unsigned long put, unlockStatus;
        int takenAfterUnlock;
    } closes[] = {{0, 0, 0}, {1001, 0, 0}, {1002, 10, 1}, {2083, 10, 1}};
    for (const CloseCase &c : closes) {
        SetUp();
        session.saved = "COM5";
        // Marked as taken directly, so that unlock is tested without depending on lock.
        session.taken = 1;
        session.putStatus = c.put;
        EXPECT_EQ(unlock("COM5"), c.unlockStatus) << c.put;
        EXPECT_EQ(session.taken, c.takenAfterUnlock) << c.put;
    }
}

TEST_F(TlxTest, UnknownCapabilityAndUninitialisedLibrary)
{
    session.saved = "COM5";
    EXPECT_EQ(lock("COM5", 1), 20u);
    EXPECT_EQ(unlock("COM5", 2), 20u);
    session.initialised = 0;
    EXPECT_EQ(lock("COM5"), 6u);
    EXPECT_EQ(unlock("COM5"), 6u);
    unsigned long status = 99, count = 4, ids[4] = {9, 9, 9, 9};
    char version[16] = "x";
    TLX_VersionGet(version, &status);
    EXPECT_EQ(status, 6u);
    // On failure the caller's buffer keeps its content.
    EXPECT_STREQ(version, "x");
    TLX_CapabilityList(ids, &count, &status);
    EXPECT_EQ(status, 6u);
    EXPECT_EQ(session.tookCalls, 0);
}

TEST_F(TlxTest, VersionCapabilitiesAndStatusNames)
{
    unsigned long status = 99, count = 0, ids[2] = {9, 9};
    char text[42] = "";
    TLX_VersionGet(text, &status);
    EXPECT_STREQ(text, "2.5.0");
    EXPECT_EQ(status, 0u);
    // The count goes in as the capacity of ids and comes out as the number of capabilities. With 0
    // the call reports 2, still tells that one is needed, and leaves ids alone.
    TLX_CapabilityList(ids, &count, &status);
    EXPECT_EQ(status, 2u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ids[0], 9u);
    count = 2;
    TLX_CapabilityList(ids, &count, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ids[0], 0u);

    // A code without a name is printed in decimal, padded to eight digits; a longer one such as
    // 123456789 is not shortened.
    const std::pair<unsigned long, const char *> names[] = {
        {0, "TLX_OK"}, {11, "TLX_CANDLE_BUSY"}, {21, "TLX_CAPABILITY_PARAM_NOT_SUPPORTED"},
        {7, "ERROR_UNKNOWN - 00000007"}, {123456789, "ERROR_UNKNOWN - 123456789"}};
    for (const auto &name : names) {
        TLX_Error_Msg_Debug(name.first, text);
        EXPECT_STREQ(text, name.second);
    }
}

} // namespace
