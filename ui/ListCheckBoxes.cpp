#include "ui/ListCheckBoxes.h"
#include <commctrl.h>

namespace ui {

void PlaceListCheckBoxes(HWND list, int rowHeight, int gap)
{
    PlaceListCheckBoxes(list, reinterpret_cast<HIMAGELIST>(::SendMessageW(list, LVM_GETIMAGELIST, LVSIL_STATE, 0)),
                        rowHeight, gap);
}

void PlaceListCheckBoxes(HWND list, HIMAGELIST boxes, int rowHeight, int gap)
{
    int cx = 0, cy = 0;
    if (!boxes || !ImageList_GetIconSize(boxes, &cx, &cy))
        return;
    const int width = cx + gap, height = rowHeight > cy ? rowHeight : cy, top = (height - cy) / 2;
    const int count = ImageList_GetImageCount(boxes);
    HIMAGELIST placed = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, count, 1);
    if (!placed)
        return;
    // Each box drawn into a larger picture; its mask is white (clear) all
    // round it.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen), maskDc = CreateCompatibleDC(screen);
    const RECT all = {0, 0, width, height};
    for (int i = 0; i < count; ++i) {
        HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
        HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
        HGDIOBJ oldPicture = SelectObject(dc, picture), oldMask = SelectObject(maskDc, mask);
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        FillRect(maskDc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ImageList_Draw(boxes, i, dc, 0, top, ILD_NORMAL);
        ImageList_Draw(boxes, i, maskDc, 0, top, ILD_MASK);
        SelectObject(dc, oldPicture);
        SelectObject(maskDc, oldMask);
        ImageList_Add(placed, picture, mask);
        DeleteObject(picture);
        DeleteObject(mask);
    }
    DeleteDC(maskDc);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    // The list destroys the state images it holds when it goes; the ones it
    // made for the check boxes are ours to free now.
    auto previous = reinterpret_cast<HIMAGELIST>(::SendMessageW(list, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(placed)));
    if (previous && previous != placed)
        ImageList_Destroy(previous);
}

} // namespace ui
