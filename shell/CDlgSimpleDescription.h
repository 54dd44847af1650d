// CDlgSimpleDescription: the description bar at the bottom of the main
// frame: a title line and the description of the current tool window.
#pragma once
#include "ui/Dialog.h"
#include <string>

class CDlgSimpleDescription : public ui::CDialog {
public:
    static const int TextId = 10231;
    static const int TitleId = 10232;

    bool CreatePane(HWND parent, int id);
    void SetText(const std::wstring &text);
    std::wstring GetDescription() const;
    void SetTitle(const std::wstring &title);

protected:
    bool OnInit() override;
    bool OnSize(UINT type, int cx, int cy) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void LayoutText();
    HFONT m_titleFont = nullptr;
    std::wstring m_text;
};
