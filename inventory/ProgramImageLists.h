// CProgramImageLists: the image lists of the installed-programs view (large
// and small for the Icons and List types, one for the details grid) and the
// program icons in them. Icons are extracted off the user-interface thread
// (CProgramIconLoader); until a record's icon has arrived its rows show the
// shared default image.
#pragma once

#include "inventory/CInstalledAppData.h"
#include "inventory/ProgramIconLoader.h"

#include <commctrl.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

class CProgramImageLists
{
public:
    CProgramImageLists() = default;
    ~CProgramImageLists();
    CProgramImageLists(const CProgramImageLists&) = delete;
    CProgramImageLists& operator=(const CProgramImageLists&) = delete;

    // (Re)makes the lists, the grid's with icons of gridSide pixels, and
    // hands them to the controls; every icon is asked for again. notify gets
    // notifyMessage (posted) when icons wait in TakeIcons.
    void Create(HWND list, HWND grid, int gridSide, HWND notify, UINT notifyMessage);
    int GridSide() const;
    // The record's image in the list's or the grid's image lists.
    int ImageOf(const CInstalledAppData& record, bool grid);
    // Extracted icons join the lists; true when a row's picture changed.
    bool TakeIcons();
    size_t Pending() const { return m_loader ? m_loader->Pending() : 0; }

private:
    struct Images
    {
        int list;
        int grid;
    };
    void Destroy();
    void AddDefaultImages();

    HIMAGELIST m_large = nullptr;
    HIMAGELIST m_small = nullptr;
    HIMAGELIST m_grid = nullptr;
    // Icon file and index to its images: in the list's two image lists
    // (same index in both) and in the grid's.
    std::map<std::pair<std::wstring, int>, Images> m_images;
    Images m_default = {0, 0};
    std::unique_ptr<CProgramIconLoader> m_loader;
};
