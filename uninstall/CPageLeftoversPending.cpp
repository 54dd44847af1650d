/*
 * Shows the scan's totals for one kind of leftover on a single text line. OnInit creates the line
 * empty, and OnPageEnter fills it from the wizard's scanner each time the page is entered. With
 * nothing found it counts a skipped page and returns FALSE; otherwise it enables Next and sets the
 * title.
 */
#include "uninstall/CPageLeftoversPending.h"

#include <string>

#include "uninstall/CUninstallingWiz.h"

// Template 0 is never loaded, because CreatePage makes an empty window instead.
CPageLeftoversPending::CPageLeftoversPending(HWND wizard, Kind kind) : CPageBase(0, wizard), m_kind(kind) {}

bool CPageLeftoversPending::CreatePage()
{
    return CreateEmpty(m_parent, WS_CHILD | DS_CONTROL | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, 519, 214);
}

bool CPageLeftoversPending::OnInit()
{
    HWND totals = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT, 20, 20, 700, 60, m_hwnd,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_TOTALS)),
                                  GetModuleHandleW(nullptr), nullptr);
    SendMessageW(totals, WM_SETFONT, SendMessageW(m_parent, WM_GETFONT, 0, 0), TRUE);
    AddAnchor(IDC_TOTALS, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    return true;
}

BOOL CPageLeftoversPending::OnPageEnter()
{
    CUninstallingWiz* wizard = CUninstallingWiz::FromPage(m_hwnd);
    if (!wizard)
        return FALSE;
    LeftoverScannerWrapper::Progress found = wizard->Scanner().GetProgress();
    std::wstring text;
    if (m_kind == REGISTRY)
    {
        // Keys and values count together: 0 keys and 3 values still show the page, and only 0 and
        // 0 pass over it.
        if (found.foundKeys + found.foundValues == 0)
        {
            ++wizard->m_nSkippedPages;
            return FALSE;
        }
        text = L"Leftover registry items: " + std::to_wstring(found.foundKeys) + L" keys, " +
               std::to_wstring(found.foundValues) + L" values.";
    }
    else
    {
        if (found.foundPaths == 0)
        {
            // Counted before the refusal, so the wizard's tally includes this page.
            ++wizard->m_nSkippedPages;
            return FALSE;
        }
        text = L"Leftover files and folders: " + std::to_wstring(found.foundPaths) + L".";
    }
    SetItemText(IDC_TOTALS, text);
    // The scan left Next disabled; from here the user moves on.
    ::EnableWindow(wizard->NextButton(), TRUE);
    wizard->SetTitleText(m_kind == REGISTRY ? L"Leftover registry items" : L"Leftover files and folders");
    return TRUE;
}
