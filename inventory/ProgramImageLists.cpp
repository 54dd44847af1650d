#include "inventory/ProgramImageLists.h"

#include "ui/Dpi.h"

#include <utility>

namespace {
const int DefaultProgramIcon = 5029;
}

CProgramImageLists::~CProgramImageLists()
{
    Destroy();
}

void CProgramImageLists::Destroy()
{
    m_loader.reset();
    for (HIMAGELIST list : {m_large, m_small, m_grid})
        if (list)
            ImageList_Destroy(list);
    m_large = m_small = m_grid = nullptr;
    m_images.clear();
}

void CProgramImageLists::Create(HWND list, HWND grid, int gridSide, HWND notify, UINT notifyMessage)
{
    Destroy();
    m_large = ImageList_Create(ui::ScaleByDpi(32), ui::ScaleByDpi(32), ILC_COLOR32 | ILC_MASK, 64, 64);
    m_small = ImageList_Create(ui::ScaleByDpi(16), ui::ScaleByDpi(16), ILC_COLOR32 | ILC_MASK, 64, 64);
    m_grid = ImageList_Create(gridSide, gridSide, ILC_COLOR32 | ILC_MASK, 64, 64);
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(m_large));
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_small));
    // A report list takes its row height from the image list it is given.
    SendMessageW(grid, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_grid));
    AddDefaultImages();
    m_loader = std::make_unique<CProgramIconLoader>(notify, notifyMessage, ui::ScaleByDpi(32), ui::ScaleByDpi(16));
}

int CProgramImageLists::GridSide() const
{
    int cx = 0, cy = 0;
    if (m_grid)
        ImageList_GetIconSize(m_grid, &cx, &cy);
    return cx;
}

// The image of records without an icon, first in every image list: the
// program's default program icon (the system's when it is missing) at each
// list's size.
void CProgramImageLists::AddDefaultImages()
{
    const std::pair<HIMAGELIST, int*> lists[] = {{m_large, &m_default.list}, {m_small, nullptr}, {m_grid, &m_default.grid}};
    for (const auto& list : lists) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(list.first, &cx, &cy);
        HICON icon = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DefaultProgramIcon), IMAGE_ICON, cx, cy, 0));
        if (!icon)
            icon = static_cast<HICON>(CopyImage(LoadIconW(nullptr, IDI_APPLICATION), IMAGE_ICON, cx, cy, 0));
        const int image = ImageList_AddIcon(list.first, icon);
        if (list.second)
            *list.second = image;
        if (icon)
            DestroyIcon(icon);
    }
}

// Records that share an icon file and index share their images.
int CProgramImageLists::ImageOf(const CInstalledAppData& record, bool grid)
{
    if (record.m_strIconPath.empty() || !m_loader)
        return grid ? m_default.grid : m_default.list;
    auto known = m_images.find({record.m_strIconPath, record.m_nIconIndex});
    if (known != m_images.end())
        return grid ? known->second.grid : known->second.list;
    m_loader->Request(record.m_strIconPath, record.m_nIconIndex);
    return grid ? m_default.grid : m_default.list;
}

bool CProgramImageLists::TakeIcons()
{
    if (!m_loader)
        return false;
    const int gridSide = GridSide();
    // Only a new picture is worth a repaint: rows whose icon could not be
    // read keep the default image they show.
    bool changed = false;
    for (CProgramIconLoader::Icon& icon : m_loader->Take()) {
        const auto key = std::make_pair(icon.path, icon.index);
        if (icon.large && m_images.find(key) == m_images.end()) {
            Images images = m_default;
            const int large = ImageList_AddIcon(m_large, icon.large);
            const int small = ImageList_AddIcon(m_small, icon.small);
            if (large >= 0 && large == small)
                images.list = large;
            // The loader's sizes are the list's; the grid uses one of them.
            const int gridImage = ImageList_AddIcon(m_grid, gridSide == ui::ScaleByDpi(16) ? icon.small : icon.large);
            if (gridImage >= 0)
                images.grid = gridImage;
            m_images[key] = images;
            changed = true;
        } else if (!icon.large) {
            m_images[key] = m_default;
        }
        for (HICON handle : {icon.large, icon.small})
            if (handle)
                DestroyIcon(handle);
    }
    return changed;
}
