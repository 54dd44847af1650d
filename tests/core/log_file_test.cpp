// The log writer on the real file system of the test prefix.
#include "core/LogFile.h"

#include "core/FilesAndFolders.h"
#include "core/SettingsStore.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Asks the shell for the local application-data folder itself instead of calling the code under
// test, so a log written anywhere else makes the file checks fail.
std::wstring ExpectedFolder()
{
    wchar_t path[MAX_PATH] = {};
    EXPECT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path));
    return std::wstring(path) + L"\\ZN Kaju Group\\Kaju Uninstaller";
}

std::wstring LogPath()
{
    return ExpectedFolder() + L"\\logFile.znlog";
}

// The suffix goes after the extension, which gives logFile.znlog_old in the same folder.
std::wstring OldLogPath()
{
    return LogPath() + L"_old";
}

// Any failed attribute query counts as absence, and a folder of that name would count as present.
// No handle is opened, so polling with this does not get in the writer's way.
bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Shares reading and writing so it can open the log while a writer has it open. A missing file or
// a refused open gives an empty string, which the polling tests take as "no lines yet" and try
// again.
std::string ReadAll(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    // In pieces until the end: one call may return fewer bytes than asked.
    std::string data;
    char piece[65536];
    DWORD read = 0;
    while (ReadFile(file, piece, sizeof(piece), &read, nullptr) && read > 0)
        data.append(piece, read);
    CloseHandle(file);
    return data;
}

// Reads the size from the directory data without opening the file; a missing file counts as 0
// bytes.
ULONGLONG SizeOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. A high part of 1 and a low part of 0 give 4294967296.
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Replaces the file with one repeated character and no line end, so the first line logged
// afterwards continues the filling. The ASSERT leaves only this helper, not the test that called
// it. The file is opened without sharing, so call this while the logger is stopped.
void WriteFilled(const std::wstring& path, size_t bytes, char fill)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    std::string block(1 << 20, fill);
    while (bytes > 0)
    {
        // Full blocks of 1048576 bytes, then the rest: 9000000 bytes take eight blocks and a last
        // piece of 611392.
        DWORD chunk = static_cast<DWORD>(bytes < block.size() ? bytes : block.size());
        DWORD written = 0;
        WriteFile(file, block.data(), chunk, &written, nullptr);
        bytes -= chunk;
    }
    CloseHandle(file);
}

// Splits at CR LF only, so a lone LF stays inside its line. A closing CR LF adds no empty line at
// the end, and a tail without one still counts: "a\r\nb\r\n" and "a\r\nb" both give two lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Polls a condition for up to five seconds (the writer runs every 50 ms, but
// a loaded machine may delay it).
template <typename Condition> bool WaitFor(Condition condition)
{
    for (int i = 0; i < 100; ++i)
    {
        if (condition())
            return true;
        Sleep(50);
    }
    // One more test after the last sleep, so a condition that came true during it still counts.
    return condition();
}

// A fixed local time for the stamps.
void FixedClock(SYSTEMTIME& now)
{
    // Clearing first leaves no field undefined. The values set below all differ, so a stamp with
    // two fields swapped cannot pass for 05.03.2024 07:08:09.0042.
    now = {};
    now.wYear = 2024;
    now.wMonth = 3;
    now.wDay = 5;
    now.wHour = 7;
    now.wMinute = 8;
    now.wSecond = 9;
    now.wMilliseconds = 42;
}

// A clock that holds the print reading it (after its level test, before it
// queues the line) until the test lets it go; with HoldMarkedOnly set, only
// the prints of a thread marked for it are held.
HANDLE ClockReached = nullptr;
// The test that installs HoldingClock creates both events and chooses their kind: with manual
// reset one signal opens the gate for good, with automatic reset it lets a single print through.
HANDLE ClockRelease = nullptr;
// Zero holds every print that reads the clock, so it has to be set before the clock is installed
// when other threads print too.
volatile LONG HoldMarkedOnly = 0;
// One flag for each thread, false at first; a thread has to set its own before it prints.
thread_local bool MarkedForHold = false;
// Fills in the time before blocking, so a print let go later carries on with a complete stamp.
void HoldingClock(SYSTEMTIME& now)
{
    FixedClock(now);
    if (HoldMarkedOnly && !MarkedForHold)
        return;
    // Signals before it waits; the other way round the test would wait for a print that is itself
    // waiting for the test. The wait has no limit, so a test must set ClockRelease before it joins
    // the printing thread.
    SetEvent(ClockReached);
    WaitForSingleObject(ClockRelease, INFINITE);
}

// Gives each test an empty settings key and no log files. Tests start and stop through Start and
// Stop, which keep the running flag in step, so TearDown can still stop the logger when an ASSERT
// leaves a test early.
class LogFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SHDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group");
        // Some tests fill the log file before the first start, so the folder has to exist by then.
        CreateDirectoryRecursive(ExpectedFolder().c_str());
        DeleteFileW(LogPath().c_str());
        DeleteFileW(OldLogPath().c_str());
    }
    void TearDown() override
    {
        SetLogClock(nullptr);
        // The writer has to end before the files are deleted, or it could still hold them or
        // create the log anew.
        if (running)
            StopLogger();
        DeleteFileW(LogPath().c_str());
        DeleteFileW(OldLogPath().c_str());
        SHDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group");
    }
    void Start()
    {
        StartLogger();
        running = true;
    }
    void Stop()
    {
        StopLogger();
        running = false;
    }
    // Tracks the fixture's own Start and Stop; direct calls of StartLogger and StopLogger in a
    // test do not change it.
    bool running = false;
};

// For each stored level, checks which prints reach the file and what the setting holds after a
// start. An absent value and the out-of-range 7 and 0xFFFFFFFF all become 1 and are stored as 1; 0
// to 3 stay as they are.
TEST_F(LogFile, LevelSettingDecidesWhatIsWritten)
{
    struct Case
    {
        bool present;
        DWORD stored;
        DWORD storedAfterStart;
        bool fileWritten;
        std::vector<int> levelsWritten;
    } cases[] = {
        {false, 0, 1, true, {1}},
        {true, 7, 1, true, {1}},
        {true, 0xFFFFFFFF, 1, true, {1}},
        {true, 0, 0, false, {}},
        {true, 1, 1, true, {1}},
        {true, 2, 2, true, {1, 2}},
        {true, 3, 3, true, {1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        // The framework calls SetUp once for the whole test, so each row repeats it to lose the
        // setting and the log of the row before.
        SetUp();
        if (c.present)
        {
            ASSERT_TRUE(WriteSettingDword(L"General\\", L"Log Level", c.stored));
        }
        Start();
        for (int level = 1; level <= 3; ++level)
            LogPrint(level, L"LogTest", level, L"level %d", level);
        Stop();
        // 99 is not an expected level in any row, so a read that leaves the variable alone cannot
        // look like a match.
        DWORD stored = 99;
        EXPECT_TRUE(ReadSettingDword(L"General\\", L"Log Level", stored));
        EXPECT_EQ(c.storedAfterStart, stored) << "stored " << c.stored;
        // At level 0 the file must not exist at all; an empty one would fail here.
        EXPECT_EQ(c.fileWritten, Exists(LogPath())) << "stored " << c.stored;
        std::vector<std::string> lines = Lines(ReadAll(LogPath()));
        // Has to stop the test on a mismatch, since the loop below uses the line index on
        // levelsWritten as well.
        ASSERT_EQ(c.levelsWritten.size(), lines.size()) << "stored " << c.stored;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(std::string::npos, lines[i].find("level " + std::to_string(c.levelsWritten[i])));
    }
}

// Three prints give four lines: the line feed inside the third message becomes a line end in the
// file, and the text after it stands there without a prefix.
TEST_F(LogFile, LinePrefixAndLineEnd)
{
    // At the default level 1 the level 2 print below would be dropped.
    WriteSettingDword(L"General\\", L"Log Level", 3);
    SetLogClock(&FixedClock);
    Start();
    EXPECT_EQ(LogPath(), GetLogFilePath());
    LogPrint(1, L"RegistryDetector", 1234, L"Registry can not be closed. Error = %d", 5);
    // In a wide format string of the Windows runtime %s takes wide text and %S narrow text; both
    // have to come out readable.
    LogPrint(1, L"Utils", 7, L"%s and %S", L"wide", "narrow");
    LogPrint(2, __FILE__, 42, L"two\nlines");
    Stop();
    std::string text = ReadAll(LogPath());
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(4u, lines.size()) << text;
    // The groups are the source name, the line number and the message. The milliseconds take four
    // digits, so 42 is written as 0042.
    const std::regex prefix(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{4}\] \(([^ ]+) (\d+)\) (.*)$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, prefix)) << lines[0];
    EXPECT_EQ("RegistryDetector", match[1].str());
    EXPECT_EQ("1234", match[2].str());
    EXPECT_EQ("Registry can not be closed. Error = 5", match[3].str());
    ASSERT_TRUE(std::regex_match(lines[1], match, prefix)) << lines[1];
    EXPECT_EQ("wide and narrow", match[3].str());
    ASSERT_TRUE(std::regex_match(lines[2], match, prefix)) << lines[2];
    EXPECT_EQ("log_file_test.cpp", match[1].str()) << "the file name of an 8-bit source";
    EXPECT_EQ("two", match[3].str());
    EXPECT_EQ("lines", lines[3]);
    // Checked on the raw text, because Lines would accept a last line without its line end.
    EXPECT_EQ("\r\n", text.substr(text.size() - 2));
    // The pattern above tests only the shape of the stamp; this compares its digits with the fixed
    // clock, day before month.
    EXPECT_EQ(0u, lines[0].find("[05.03.2024 07:08:09.0042] ")) << lines[0];
}

// Compares only the date, taken once before the print and once after the file was read. If
// midnight falls between, the stamp matches one of the two days.
TEST_F(LogFile, StampIsTheLocalTime)
{
    Start();
    SYSTEMTIME before = {};
    GetLocalTime(&before);
    LogPrint(1, L"Now", 1, L"now");
    Stop();
    std::vector<std::string> lines = Lines(ReadAll(LogPath()));
    ASSERT_EQ(1u, lines.size());
    char day[16];
    snprintf(day, sizeof(day), "[%02d.%02d.%04d", before.wDay, before.wMonth, before.wYear);
    SYSTEMTIME after = {};
    GetLocalTime(&after);
    char dayAfter[16];
    snprintf(dayAfter, sizeof(dayAfter), "[%02d.%02d.%04d", after.wDay, after.wMonth, after.wYear);
    EXPECT_TRUE(lines[0].find(day) == 0 || lines[0].find(dayAfter) == 0) << lines[0];
}

// The limit applies to the message alone: of 3000 characters 1023 remain, and the prefix is not
// counted.
TEST_F(LogFile, LongMessageIsCutTo1023Characters)
{
    Start();
    std::wstring message(3000, L'm');
    LogPrint(1, L"Long", 1, L"%s", message.c_str());
    Stop();
    std::vector<std::string> lines = Lines(ReadAll(LogPath()));
    ASSERT_EQ(1u, lines.size());
    // The first closing bracket followed by a space ends the "(Long 1) " part, so the message
    // begins two characters after its position.
    size_t start = lines[0].find(") ") + 2;
    EXPECT_EQ(std::string(1023, 'm'), lines[0].substr(start));
}

// Leaves open what the file holds in place of these characters. The text on both sides and the
// following line have to arrive, which fails if a conversion error ends the line or the writer.
TEST_F(LogFile, CharactersOutsideTheCodePageDoNotStopTheWriter)
{
    Start();
    LogPrint(1, L"Text", 1, L"before \u4E2D\u6587 \U0001F600 after");
    LogPrint(1, L"Text", 2, L"next line");
    Stop();
    std::vector<std::string> lines = Lines(ReadAll(LogPath()));
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("before "));
    EXPECT_NE(std::string::npos, lines[0].find(" after"));
    EXPECT_NE(std::string::npos, lines[1].find("next line"));
}

TEST_F(LogFile, LinesQueuedJustBeforeStopAreWritten)
{
    Start();
    for (int i = 0; i < 300; ++i)
        LogPrint(1, L"Burst", i, L"line %d", i);
    Stop();
    std::vector<std::string> lines = Lines(ReadAll(LogPath()));
    ASSERT_EQ(300u, lines.size());
    EXPECT_NE(std::string::npos, lines[299].find("line 299"));
}

TEST_F(LogFile, LinesWaitWhileAnotherProgramHoldsTheFile)
{
    Start();
    LogPrint(1, L"First", 1, L"first");
    // The file has to exist with its first line before it can be opened for holding, since that
    // open does not create it.
    ASSERT_TRUE(WaitFor([] { return Lines(ReadAll(LogPath())).size() == 1; }));
    HANDLE held = INVALID_HANDLE_VALUE;
    // An open without sharing fails while the writer has the file open, so it is repeated until it
    // falls between two passes.
    ASSERT_TRUE(WaitFor([&] {
        held = CreateFileW(LogPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        return held != INVALID_HANDLE_VALUE;
    }));
    LogPrint(1, L"Second", 2, L"second");
    // The writer has met the held file on at least two passes.
    EXPECT_TRUE(WaitFor([] { return GetLogFileBusyPasses() >= 2; })) << "the writer never tried";
    // Read through the holding handle: once it is closed the writer may go on.
    std::string whileHeld(4096, '\0');
    DWORD read = 0;
    // ReadAll could not open the file now and would return nothing, which would look like an empty
    // log.
    ReadFile(held, &whileHeld[0], static_cast<DWORD>(whileHeld.size()), &read, nullptr);
    whileHeld.resize(read);
    CloseHandle(held);
    EXPECT_EQ(1u, Lines(whileHeld).size()) << "nothing written while the file was held";
    EXPECT_TRUE(WaitFor([] { return Lines(ReadAll(LogPath())).size() == 2; }));
    Stop();
}

// Four threads with 250 prints each make 1000 lines. The count finds lost or split lines, the "
// end" at the tail finds cut or mixed ones.
TEST_F(LogFile, ManyThreadsWriteWholeLines)
{
    Start();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i)
                LogPrint(1, L"Worker", t, L"thread %d line %d end", t, i);
        });
    // All prints have to be over before the stop, because a print after it is dropped and the
    // count would fall short.
    for (std::thread& thread : threads)
        thread.join();
    Stop();
    std::vector<std::string> lines = Lines(ReadAll(LogPath()));
    ASSERT_EQ(1000u, lines.size());
    for (const std::string& line : lines)
        EXPECT_EQ(" end", line.substr(line.size() - 4)) << line;
}

TEST_F(LogFile, RotationOncePastTheLimit)
{
    // Below the limit after the pass: the file stays.
    WriteFilled(LogPath(), 9000000, 'a');
    // The line lands behind the filling, so a size above 9000000 shows that the writer appended
    // and did not start the file over.
    Start();
    LogPrint(1, L"Rotate", 1, L"small");
    Stop();
    EXPECT_FALSE(Exists(OldLogPath()));
    EXPECT_GT(SizeOf(LogPath()), 9000000u);

    // Past the limit after the pass: the file takes the "_old" name,
    // replacing an older one, and the next line starts a new file.
    WriteFilled(LogPath(), 9999990, 'b');
    WriteFilled(OldLogPath(), 100, 'o');
    Start();
    LogPrint(1, L"Rotate", 2, L"crosses the limit");
    // The log name is free after the rotation and stays so until another line is written. Without
    // this wait the "fresh file" line could go into the big file in the same pass.
    EXPECT_TRUE(WaitFor([] { return !Exists(LogPath()); }));
    ASSERT_TRUE(Exists(OldLogPath()));
    EXPECT_GT(SizeOf(OldLogPath()), LogFileRotateBytes);
    std::string old = ReadAll(OldLogPath());
    // The first byte tells the two files apart: 'b' is the former log, 'o' would be the old file
    // still in its place.
    EXPECT_EQ('b', old[0]);
    EXPECT_NE(std::string::npos, old.find("crosses the limit"));
    LogPrint(1, L"Rotate", 3, L"fresh file");
    Stop();
    std::vector<std::string> lines = Lines(ReadAll(LogPath()));
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("fresh file"));
}

TEST_F(LogFile, RotationBlockedByAnOldFileInUseKeepsLogging)
{
    WriteFilled(LogPath(), 10000100, 'c');
    WriteFilled(OldLogPath(), 10, 'o');
    // Opened without sharing, so Windows refuses to replace or delete the file as long as this
    // handle is open.
    HANDLE held = CreateFileW(OldLogPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    Start();
    LogPrint(1, L"Rotate", 1, L"while old is held");
    EXPECT_TRUE(WaitFor([] { return SizeOf(LogPath()) > 10000100; }));
    // A print waits for the pass that wrote the line, rotation attempt
    // included, to leave the lock.
    LogPrint(1, L"Rotate", 2, L"after the pass");
    EXPECT_TRUE(Exists(LogPath())) << "the rotation waits for the old file";
    // Has to come before the last print, so that a pass after it finds the old file free and the
    // rotation succeeds by the time Stop returns.
    CloseHandle(held);
    LogPrint(1, L"Rotate", 3, L"after release");
    Stop();
    // The held "_old" file could not be replaced at first; once free, the
    // big file moved over it.
    EXPECT_GT(SizeOf(OldLogPath()), LogFileRotateBytes);
    std::string old = ReadAll(OldLogPath());
    EXPECT_NE(std::string::npos, old.find("while old is held"));
}

// The level in effect is 0 outside a run and 1 during this one, the default. The single line in
// the file shows that the early print was not kept for the start.
TEST_F(LogFile, NothingIsQueuedBeforeStartOrAfterStop)
{
    LogPrint(1, L"Early", 1, L"before start");
    EXPECT_EQ(0, GetLogLevelInEffect());
    Start();
    EXPECT_EQ(1, GetLogLevelInEffect());
    LogPrint(1, L"Middle", 2, L"while running");
    Stop();
    LogPrint(1, L"Late", 3, L"after stop");
    EXPECT_EQ(0, GetLogLevelInEffect());
    std::vector<std::string> lines = Lines(ReadAll(LogPath()));
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("while running"));
}

// Calls StopLogger directly, twice before a start and once after a finished run; the run between
// must still write its line.
TEST_F(LogFile, StopWithoutStartAndASecondStopAreHarmless)
{
    StopLogger();
    StopLogger();
    Start();
    LogPrint(1, L"Once", 1, L"between");
    Stop();
    StopLogger();
    std::vector<std::string> lines = Lines(ReadAll(LogPath()));
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("between"));
}

TEST_F(LogFile, APrintUnderWayWhenTheLoggerStopsIsDropped)
{
    // Both events reset by hand: once ClockRelease is set it stays open, whichever side gets there
    // first.
    ClockReached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ClockRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Start();
    SetLogClock(&HoldingClock);
    std::thread printer([] { LogPrint(1, L"Late", 1, L"under way at stop"); });
    // The result is kept, not asserted here, because leaving the test while the thread is still
    // joinable would end the whole process.
    bool reached = WaitForSingleObject(ClockReached, 10000) == WAIT_OBJECT_0;
    if (reached)
        Stop();
    // Set in the failed case too, or the join below could wait forever.
    SetEvent(ClockRelease);
    printer.join();
    SetLogClock(nullptr);
    CloseHandle(ClockReached);
    CloseHandle(ClockRelease);
    ASSERT_TRUE(reached) << "the print never read the clock";

    // Not queued after the stop either: the next run writes only its own.
    Start();
    // A late line left in the queue would be written in this run and make two lines. The first run
    // printed nothing else, so one line in the file covers both runs.
    LogPrint(1, L"Next", 2, L"next run");
    Stop();
    std::vector<std::string> lines = Lines(ReadAll(LogPath()));
    ASSERT_EQ(1u, lines.size()) << ReadAll(LogPath());
    EXPECT_NE(std::string::npos, lines[0].find("next run"));
}

TEST_F(LogFile, StopWhileThreadsPrint)
{
    // Besides the busy printers, one print of each round is held between its
    // level test and its queueing until the stop is over: the race that a
    // busy printer meets only now and then.
    ClockReached = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // These events reset themselves, so each round starts closed again and one signal frees the
    // one held print.
    ClockRelease = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HoldMarkedOnly = 1;
    SetLogClock(&HoldingClock);
    for (int round = 0; round < 3; ++round)
    {
        Start();
        // The printers read this through a reference, so they have to be joined before the round
        // ends.
        volatile LONG done = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&done, t] {
                // Exchanging 0 for 0 changes nothing and serves as an atomic read of the flag.
                for (int i = 0; !InterlockedCompareExchange(&done, 0, 0); ++i)
                    LogPrint(1, L"Busy", t, L"round line %d", i);
            });
        std::thread late([] {
            MarkedForHold = true;
            LogPrint(1, L"Late", 1, L"under way at stop");
        });
        // Waits for a written line so that the stop meets printers that are really at work.
        ASSERT_TRUE(WaitFor([] { return !Lines(ReadAll(LogPath())).empty(); }));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ClockReached, 10000)) << "the late print never read the clock";
        Stop();
        SetEvent(ClockRelease);
        late.join();
        // Counted while the busy threads still print. They go on until done is set, so an equal
        // count after the joins shows that their prints into the stopped logger went nowhere.
        size_t written = Lines(ReadAll(LogPath())).size();
        InterlockedExchange(&done, 1);
        for (std::thread& thread : threads)
            thread.join();
        // Nothing written after the stop, nothing left for the next run.
        EXPECT_EQ(written, Lines(ReadAll(LogPath())).size());
        // The next round waits for a non-empty log, which has to mean a line of its own.
        DeleteFileW(LogPath().c_str());
    }
    SetLogClock(nullptr);
    HoldMarkedOnly = 0;
    CloseHandle(ClockReached);
    CloseHandle(ClockRelease);
    Start();
    LogPrint(1, L"After", 1, L"fresh run");
    Stop();
    std::vector<std::string> lines = Lines(ReadAll(LogPath()));
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("fresh run"));
}

// The repeated start must not empty the file, drop the first line or write a line twice, so
// exactly two remain.
TEST_F(LogFile, ASecondStartIsIgnored)
{
    Start();
    LogPrint(1, L"Twice", 1, L"before");
    StartLogger();
    LogPrint(1, L"Twice", 2, L"after");
    Stop();
    EXPECT_EQ(2u, Lines(ReadAll(LogPath())).size());
}

// The level is tested when a line is printed, not when it is written: "shown" may still be queued
// when the level falls to 0 and has to reach the file all the same.
TEST_F(LogFile, LevelChangedWhileRunningAppliesAtOnce)
{
    Start();
    LogPrint(3, L"Change", 1, L"hidden");
    SetLogLevelInEffect(3);
    LogPrint(3, L"Change", 2, L"shown");
    SetLogLevelInEffect(0);
    LogPrint(1, L"Change", 3, L"off");
    Stop();
    std::vector<std::string> lines = Lines(ReadAll(LogPath()));
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("shown"));
}

TEST_F(LogFile, WithoutALocalAppDataFolderTheLogLiesBesideTheProgram)
{
    // A user shell folder on a drive that does not exist.
    const wchar_t* shellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, shellFolders, 0, KEY_ALL_ACCESS, &key));
    wchar_t saved[MAX_PATH] = {};
    DWORD size = sizeof(saved);
    // The query replaces this with the type found, so that the value can be put back as the kind
    // it was.
    DWORD type = REG_EXPAND_SZ;
    RegQueryValueExW(key, L"Local AppData", nullptr, &type, reinterpret_cast<BYTE*>(saved), &size);
    const wchar_t broken[] = L"Q:\\no\\such\\folder";
    RegSetValueExW(key, L"Local AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(broken), sizeof(broken));
    std::wstring probe;
    // Tells whether the changed registry value takes effect here; if a folder is still found, the
    // fallback cannot be tried.
    bool noFolder = !GetLocalAppDataFolder(probe);

    std::wstring folder;
    if (noFolder)
        ResolveDataFolder(folder);
    // Put back before any skip or check can leave the test, since this is a real setting of the
    // user and other programs depend on it.
    RegSetValueExW(key, L"Local AppData", 0, type, reinterpret_cast<const BYTE*>(saved), size);
    RegCloseKey(key);
    if (!noFolder)
        GTEST_SKIP() << "the system still names a local application-data folder: " << probe;
    EXPECT_EQ(GetExeFolder(), folder);
}

} // namespace
