// CDescriptionBar: the bar at the bottom of the main frame: a title line and
// a page container below it. Its first page is the description of the
// current tool window; tools add pages of their own (the programs view's
// details page) and select them.
#pragma once
#include "shell/CDlgSimpleDescription.h"
#include "ui/Dialog.h"
#include "ui/PageContainer.h"
#include <string>

class CDescriptionBar : public ui::CDialog {
public:
    static const int TitleId = 10232;
    static const int PagesId = 10217;
    static const int DescriptionPageId = 10230;

    bool CreateBar(HWND parent, int id);
    // The bar's title: its window text, shown on the title line.
    void SetTitle(const std::wstring &title);
    std::wstring GetTitle() const { return GetText(); }

    CDlgSimpleDescription &GetDescriptionPage() { return m_description; }
    ui::CPageContainer &GetPages() { return m_pages; }
    const ui::CPageContainer &GetPages() const { return m_pages; }

protected:
    bool OnInit() override;
    bool OnSize(UINT type, int cx, int cy) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void Layout();
    HFONT m_titleFont = nullptr;
    ui::CPageContainer m_pages;
    CDlgSimpleDescription m_description;
};
