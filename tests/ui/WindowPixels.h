// CWindowPixels: what a window shows, read back from its device context, for
// tests that check colours.
#pragma once
#include <windows.h>
#include <algorithm>
#include <cstdio>

// What the window shows, read back from its own device context.
class CWindowPixels {
public:
    explicit CWindowPixels(HWND w)
    {
        RECT r;
        GetClientRect(w, &r);
        m_width = r.right;
        m_height = r.bottom;
        BITMAPINFO bi = {};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), m_width, -m_height, 1, 32, BI_RGB};
        HDC screen = GetDC(w);
        HDC dc = CreateCompatibleDC(screen);
        void *bits = nullptr;
        m_bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(dc, m_bitmap);
        BitBlt(dc, 0, 0, m_width, m_height, screen, 0, 0, SRCCOPY);
        GdiFlush();
        m_bits = static_cast<const DWORD *>(bits);
        SelectObject(dc, old);
        DeleteDC(dc);
        ReleaseDC(w, screen);
    }
    ~CWindowPixels() { DeleteObject(m_bitmap); }
    COLORREF At(int x, int y) const
    {
        DWORD p = m_bits[y * m_width + x];
        return RGB((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
    }
    // Pixels of the rectangle (clipped to the window) that differ from `c`.
    int CountOther(RECT r, COLORREF c) const
    {
        int n = 0;
        for (int y = std::max<int>(0, r.top); y < std::min<int>(m_height, r.bottom); ++y)
            for (int x = std::max<int>(0, r.left); x < std::min<int>(m_width, r.right); ++x)
                n += At(x, y) != c;
        return n;
    }
    int Count(RECT r, COLORREF c) const
    {
        RECT clipped = {std::max<LONG>(0, r.left), std::max<LONG>(0, r.top), std::min<LONG>(m_width, r.right),
                        std::min<LONG>(m_height, r.bottom)};
        if (clipped.right <= clipped.left || clipped.bottom <= clipped.top)
            return 0;
        return (clipped.right - clipped.left) * (clipped.bottom - clipped.top) - CountOther(clipped, c);
    }
    // For a look at it: a .bmp beside the test program.
    void Save(const wchar_t *path) const
    {
        BITMAPFILEHEADER fh = {};
        BITMAPINFOHEADER ih = {sizeof(ih), m_width, -m_height, 1, 32, BI_RGB};
        DWORD size = static_cast<DWORD>(m_width * m_height * 4);
        fh.bfType = 0x4d42;
        fh.bfOffBits = sizeof(fh) + sizeof(ih);
        fh.bfSize = fh.bfOffBits + size;
        if (FILE *f = _wfopen(path, L"wb")) {
            fwrite(&fh, sizeof(fh), 1, f);
            fwrite(&ih, sizeof(ih), 1, f);
            fwrite(m_bits, size, 1, f);
            fclose(f);
        }
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    HBITMAP m_bitmap = nullptr;
    const DWORD *m_bits = nullptr;
    int m_width = 0, m_height = 0;
};

// Covers the window with magenta, then lets it repaint itself.
void SmearAndRepaint(HWND w)
{
    RECT r;
    GetClientRect(w, &r);
    HDC dc = GetDC(w);
    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &r, magenta);
    DeleteObject(magenta);
    ReleaseDC(w, dc);
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
}
