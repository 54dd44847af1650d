// CDlgSimpleDescription: the first page of the description bar: the
// description of the current tool window, scrolled when it is taller.
#pragma once
#include "ui/Dialog.h"
#include <string>

class CDlgSimpleDescription : public ui::CDialog {
public:
    static const int TextId = 10231;

    bool CreatePane(HWND parent, int id);
    void SetText(const std::wstring &text);
    std::wstring GetDescription() const;
    // The scroll container's state: the text's height and how far it is
    // scrolled (read by tests).
    int GetContentHeight() const { return m_contentHeight; }
    int GetScrollPosition() const { return m_scrollPos; }
    void ScrollTo(int position);

protected:
    bool OnInit() override;
    bool OnSize(UINT type, int cx, int cy) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void LayoutText();
    void UpdateScrollBar(int visibleHeight);
    int m_contentHeight = 0;
    int m_scrollPos = 0;
    int m_visibleHeight = 0;
    std::wstring m_text;
};
