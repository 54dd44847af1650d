// The tool windows the main frame opens as tabs, with their commands,
// dialog templates, bar commands, icons and caption texts.
#pragma once

struct ToolWindowInfo {
    int largeCommand;
    int smallCommand;
    int templateId;
    int barCommand;
    int barIcon;
    int captionTextId;
    const wchar_t *className;
};

enum ToolWindowIndex {
    ToolPrograms,
    ToolWindowsApps,
    ToolAutoRun,
    ToolJunkFiles,
    ToolWindowsTools,
    ToolBrowsers,
    ToolMsOffice,
    ToolWindowsTraces,
    ToolEvidenceRemover,
    ToolUnrecoverableDelete,
    ToolWindowCount
};

extern const ToolWindowInfo ToolWindowTable[ToolWindowCount];

// The tool opened by a command id (large or small), or -1.
int ToolIndexOfCommand(int commandId);
// The subsystem-6 tools are the ones with a button on the tools toolbar.
inline bool IsToolsToolbarTool(int index) { return index >= ToolAutoRun; }
