// The hand-over of a finished scan from KajuUninHelper to KajuUnin: three
// new temporary files (A the program record, B the registry result tree, C
// the found files and folders) and KajuUnin started with
//   /leftovers "A" "B" "C"
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A new empty file "kjp<hex>.tmp" that the system creates in the user's
// temporary folder (asked once per process); empty when none can be made.
std::wstring MakeHelperTempFileName();
// The same in a given folder.
std::wstring MakeTempFileNameIn(const std::wstring& folder);

// File C: the list in the archive byte layout (its count, then each path),
// with no object header.
std::vector<BYTE> FoundPathsBytes(const std::vector<std::wstring>& paths);
// FALSE, with the list unchanged, when the bytes are damaged: bytes after
// the list, an empty path, a path that is not a full local or network path,
// a NUL inside a path, or more paths than the bytes could hold. Never throws
// (running out of memory reads as damaged).
BOOL ParseFoundPaths(const std::vector<BYTE>& bytes, std::vector<std::wstring>& paths);
// The same through a file; FALSE when it cannot be created, written or read.
BOOL SaveFoundPathsFile(LPCWSTR path, const std::vector<std::wstring>& paths);
BOOL LoadFoundPathsFile(LPCWSTR path, std::vector<std::wstring>& paths);

// The three files' bytes, A, B and C: as KajuUninHelper wrote them, or as
// KajuUnin read them, each once.
struct HandOverContent
{
    std::vector<BYTE> file[3];
};

// Writes one hand-over file that MakeHelperTempFileName made: refused (FALSE)
// when the name has become a link or a second name of another file; the
// file gets an access list that only the Administrators and the system can
// change (kHandOverFileSecurity, nothing inherited), then the bytes, in one
// piece.
BOOL WriteHandOverFile(const std::wstring& path, const std::vector<BYTE>& bytes);
extern const wchar_t kHandOverFileSecurity[];
// Reads each file once, whole, into content, while denying others the right
// to write it; a file that is a link, or cannot be read whole, stays empty
// (FALSE).
BOOL ReadHandOverFiles(const std::wstring files[3], HandOverContent& content);

// The seal of a hand-over: KajuUnin runs elevated and deletes what the files
// name, so it takes only files that an elevated KajuUninHelper wrote. The
// helper records a SHA-256 digest of the three files (their full paths and
// the bytes it wrote, never read back) under HKEY_LOCAL_MACHINE, in a key
// that only administrators and the system may write and that the
// Administrators own; KajuUnin checks the key's owner and the digest of the
// bytes it read, which are the bytes it then parses, and removes the record
// (each seal is used once).
extern const wchar_t* const kHandOverSealKey;
BOOL SealHandOver(const std::wstring files[3], const HandOverContent& written);
enum class HandOverSeal
{
    Valid,
    Missing,  // no record for these files, or a key that others could write
    Mismatch, // the files changed after they were sealed
};
HandOverSeal CheckHandOverSeal(const std::wstring files[3], const HandOverContent& read);
// The helper's whole hand-over: the three files written, then sealed.
BOOL WriteSealedHandOver(const std::wstring files[3], const HandOverContent& content);

// "/leftovers " and the three paths, each in double quotes.
std::wstring LeftoversArguments(const std::wstring& a, const std::wstring& b, const std::wstring& c);

// Starts KajuUnin.exe from this program's own folder, with that folder as
// working folder and the arguments after a blank. The process handle goes to
// *process when asked for; else, with arguments, to the started-program sink
// (KajuUninHelper keeps it to wait for that KajuUnin), else it is closed.
// Without arguments a running KajuUnin is brought to the front instead of
// starting another. FALSE with the Win32 error set when the program does not
// start.
BOOL StartMainProgram(const std::wstring& arguments, HANDLE* process);
// Takes the handle of a KajuUnin started with arguments and no handle asked
// for; null: the handle is closed.
using StartedMainProgramSink = void (*)(HANDLE process);
void SetStartedMainProgramSink(StartedMainProgramSink sink);

// The id of a running KajuUnin ("kajuunin.exe" or "kajuuninpro.exe", any
// case); 0 when none.
DWORD FindMainProgramProcess();
// EnumWindows callback: restores and brings to the front the first titled
// window of the process id that lParam points to, passing over "Field
// Chooser".
BOOL CALLBACK ActivateMainWindowCallback(HWND window, LPARAM processId);
