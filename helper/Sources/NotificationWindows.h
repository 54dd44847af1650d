// The notification thread: the tray icon and its menu, and at most one
// notification window at a time in the screen corner next to the taskbar
// (a new version, an advert, leftovers found).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct DialogTask;

using NotificationRows = std::vector<std::pair<std::wstring, std::wstring>>;

// Where a notification window goes: taskbar edge 0 left, 1 right, 2 bottom, 3 top.
struct NotificationPlacement
{
    int x, y, width, height, edge;
};
// monitor: primary monitor size; taskbar: its rectangle, null when unknown.
NotificationPlacement PlaceNotification(int monitorWidth, int monitorHeight, const RECT* taskbar);
// The placement moved, where needed, to lie wholly inside the work area (the
// screen less the taskbar and other docked bars).
NotificationPlacement KeepInsideWorkArea(NotificationPlacement place, const RECT& workArea);
// The taskbar's rectangle: its window's where shown, else the shell's
// answer; false when there is none.
bool FindTaskbar(RECT& bar);
// The work area less a taskbar lying across one of its edges (a shell may
// leave the taskbar inside the reported work area).
RECT WorkAreaBesideTaskbar(RECT work, const RECT* taskbar);
// Where a notification goes on the primary monitor: beside the taskbar and
// wholly inside the work area.
NotificationPlacement PlaceNotificationOnScreen();

// "5 MB", "1023 KB", "0 KB".
std::wstring LeftoverSizeText(unsigned bytes);
// The rows of a leftovers window and of a new-version window.
NotificationRows LeftoverRows(const DialogTask& task);
NotificationRows NewVersionRows(const DialogTask& task);
// Only plain web links (IsWebAddress) are opened; only https:// pictures fetched.
bool IsWebLink(const std::string& link);
bool IsSecureAddress(const std::string& address);

// The notification thread's procedure.
DWORD WINAPI GuiThread(LPVOID);
// Opens the window of the task's kind (notification thread only).
void ShowTask(const std::shared_ptr<DialogTask>& task);
// The open notification window's handle; null when none.
HWND CurrentNotificationHandle();
// The tray window (null before the thread made it).
HWND TrayWindow();
