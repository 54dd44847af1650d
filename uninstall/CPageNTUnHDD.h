// CPageNTUnHDD: the last result page of the wizard: the files and folders
// the scan found, in a checked list; Delete removes the checked ones, to the
// Recycle Bin or for good (Uninstaller\"DelToBin"), and schedules what is
// locked for deletion at the next restart.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/ReportGrid.h"
#include "uninstall/CLeftoverPage.h"
#include "uninstall/LeftoverFiles.h"

// Set by the fill worker when it ends.
extern HANDLE LeftoverFilesListedEvent;

const UINT UM_ADD_LEFTOVER_FILE = WM_USER + 20;

// One listed path, as the fill worker sends it.
struct LeftoverFileRow
{
    std::wstring path;
    bool folder = false;
    ULONGLONG size = 0;
    FILETIME lastWrite = {};
};

class CPageNTUnHDD : public CLeftoverPage
{
public:
    enum : int
    {
        IDD = 5132,
        IDC_GRID = 5133,
        IDC_SELECT_ALL = 5134,
        IDC_DELETE = 5135,
        IDC_LOADING = 5192,
        IDC_LOADING_BAR = 5193,
        IDC_FOLDERS_LABEL = 5238,
        IDC_FOLDERS = 5239,
        IDC_FILES_LABEL = 5240,
        IDC_FILES = 5241,
        IDC_TOTAL_SIZE_LABEL = 5268,
        IDC_TOTAL_SIZE = 5269,
        IDM_FILES_OPEN = 5275,
        IDM_FILES_PROPERTIES = 5276,
        IDM_FILES_OPEN_FOLDER = 5277,
        IDM_FILES_EXPORT = 5278,
    };
    static const UINT_PTR IDT_LOAD = 5138;

    explicit CPageNTUnHDD(HWND wizard);
    ~CPageNTUnHDD() override;

    BOOL OnPageEnter() override;

    // Set by the wizard.
    const std::vector<std::wstring>* m_pFoundPaths = nullptr;

protected:
    bool OnInit() override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    static DWORD WINAPI FillListThread(LPVOID page);
    void MakeControls();
    void AddRow(const LeftoverFileRow& row);
    void CompleteLoad() override;
    void UpdateCounters(bool showSize);
    void CountRows();
    // The rows of the items the guard refused since the report held `from`.
    void MarkRefusedRows(const DeleteReport& report, size_t from);
    void OnCheckChanged(int index);
    void SetAllChecks(bool checked);
    bool AnyChecked() const;
    void OnSelectAll() override;
    void OnDelete() override;
    void ShowContextMenu(POINT screen);
    void OnFileCommand(int id);
    void ExportHtml();
    const LeftoverFileRow* RowAt(int index) const;

    ui::CReportGrid m_grid;
    HIMAGELIST m_icons = nullptr;
    int m_folderIcon = -1;
    HANDLE m_fillThread = nullptr;
    std::vector<std::unique_ptr<LeftoverFileRow>> m_rows;
    bool m_deleteToBin = true;
    int m_fileCount = 0;
    int m_folderCount = 0;
    ULONGLONG m_totalSize = 0;
    bool m_propagating = false;
    std::vector<FolderRecord> m_folders;
};
