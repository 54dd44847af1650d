// CIconListBox: an owner-drawn, variable-height list of entries with an icon
// each (the option categories). The list box must have LBS_OWNERDRAWVARIABLE;
// its parent dialog passes WM_MEASUREITEM and WM_DRAWITEM back to it.
#pragma once
#include "ui/SubclassedWindow.h"
#include <string>
#include <vector>

namespace ui {

class CIconListBox : public CSubclassedWindow {
public:
    struct ITEM_DATA {
        std::wstring text;
        HICON icon;        // owned copy
        int indent;
        double dpiFactor;  // at the time the item was added
        void *data;
    };

    ~CIconListBox() override;
    bool Attach(HWND listBox) { return Subclass(listBox); }

    // Adds an entry with a copy of the icon; returns its index or -1.
    int AddItem(HICON icon, const std::wstring &text, void *data, int indent);
    const ITEM_DATA *GetItem(int index) const;
    int GetCount() const { return static_cast<int>(m_items.size()); }
    double GetDpiFactor() const { return m_dpiFactor; }
    // 10 x DPI factor + the widest icon.
    int IconAreaWidth() const;
    // The height an item measures: max(icon height, text height) + 8 x its DPI factor.
    int MeasureItemHeight(int index) const;

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    static SIZE IconSize(HICON icon);
    void DrawItem(const DRAWITEMSTRUCT &d) const;
    void PaintAll(HDC screen);
    void FreeItems();
    std::vector<ITEM_DATA *> m_items;
    double m_dpiFactor = 1.0;
};

} // namespace ui
