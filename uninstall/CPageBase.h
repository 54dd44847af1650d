// CPageBase: a page of the uninstall wizard or of the confirmation. A page
// is a child dialog created with new; it deletes itself when its window is
// destroyed.
#pragma once

#include <string>

#include "ui/ResizableDialog.h"

class CIniData;

class CPageBase : public ui::CResizableDialog
{
public:
    CPageBase(int templateId, HWND parent) : m_templateId(templateId), m_parent(parent) {}

    // Creates the page's window from its template.
    virtual bool CreatePage();

    // The options dialog, when OK is pressed.
    virtual void OnApply() {}
    // Before the wizard leaves the page; FALSE keeps the wizard on it.
    virtual BOOL OnPageLeave() { return TRUE; }
    // When the page becomes current; FALSE makes the wizard pass over it.
    virtual BOOL OnPageEnter() { return TRUE; }
    // The options dialog, when Cancel is pressed.
    virtual void OnPageCancel() {}

    CIniData* m_pLangTexts = nullptr;

protected:
    // The language text, else the string table's.
    std::wstring Text(int number) const;
    void OnFinalMessage() override { delete this; }

    int m_templateId;
    HWND m_parent;
};

// The language text of the number, else the string table's.
std::wstring LangText(const CIniData* texts, int number);
