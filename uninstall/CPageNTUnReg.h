// CPageNTUnReg: the wizard page of the registry leftovers. A worker fills
// the checked tree from the scan's result tree (found keys read whole from
// the live registry); the user keeps checked what goes, and Delete removes
// it from the registry and afterwards unregisters the services whose keys
// went. The exclusions are applied at every load; the tree can be exported
// as HTML.
#pragma once

#include <string>
#include <vector>

#include "uninstall/CLeftoverPage.h"
#include "uninstall/CZNNTUnTreeCtrl.h"

class ZNRegTree;
struct ZNRegNode;

// Set by the fill and refresh workers when they end.
extern HANDLE LeftoverTreeFilledEvent;

const UINT UM_INSERT_REG_NODE = WM_USER + 19;

class CPageNTUnReg : public CLeftoverPage
{
public:
    enum : int
    {
        IDD = 5128,
        IDC_TREE = 5129,
        IDC_SELECT_ALL = 5130,
        IDC_DELETE = 5131,
        IDC_LOADING = 5190,
        IDC_LOADING_BAR = 5191,
        IDC_KEYS_LABEL = 5234,
        IDC_KEYS = 5235,
        IDC_VALUES_LABEL = 5236,
        IDC_VALUES = 5237,
        IDC_PATH_LABEL = 5242,
        IDC_PATH = 5243,
    };
    static const UINT_PTR IDT_LOAD = 5137;

    explicit CPageNTUnReg(HWND wizard);
    ~CPageNTUnReg() override;

    BOOL OnPageEnter() override;

    // Set by the wizard.
    ZNRegTree* m_pTree = nullptr;
    const std::vector<std::wstring>* m_pFoundPaths = nullptr;

    CZNNTUnTreeCtrl& Tree() { return m_tree; }

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    static DWORD WINAPI FillTreeThread(LPVOID page);
    static DWORD WINAPI RefreshKeyThread(LPVOID page);
    void SendNode(ZNRegNode& node, int relation, int depth);
    void OnInsertRegNode(ZNRegNode& node, int relation, int depth);
    void CompleteLoad() override;
    void ShowLoading(bool loading);
    void OnSelectAll() override;
    void OnDelete() override;
    void OnTreeMenuCommand(int id);
    void ApplyRegExcludes();
    void ReloadKey(HTREEITEM item);
    void UpdateCounters();
    // The folders and paths of the scanned program: a service is
    // unregistered only when its image lies in one of them.
    std::vector<std::wstring> ScannedProgramFolders() const;
    void ExportHtml();
    void MakeControls();
    void LoadIcons();
    HANDLE StartWorker(LPTHREAD_START_ROUTINE entry);

    CZNNTUnTreeCtrl m_tree;
    HANDLE m_fillThread = nullptr;
    HANDLE m_refreshThread = nullptr;
    HTREEITEM m_lastItem = nullptr;
    HTREEITEM m_lastParent = nullptr;
    int m_lastDepth = 0;
    int m_keyCount = 0;
    int m_valueCount = 0;
    std::vector<ServiceRecord> m_services;
    LONG m_refreshView = 0;
    HTREEITEM m_refreshItem = nullptr;
    std::wstring m_refreshPath;
};
