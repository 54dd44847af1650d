// Pictures a Windows user knows: the system's stock icons, the shell's own
// icons, a program's icon, and the program's drawn pictures for where the
// system has none. A row of a list names its candidates in order; the first
// that gives a useful picture is shown.
#pragma once
#include <windows.h>
#include <shellapi.h>
#include <string>
#include <vector>

namespace ui {

struct PictureSource {
    enum Kind {
        Stock,      // SHGetStockIconInfo id (Windows Vista and later)
        Shell,      // an icon of shell32.dll, by its resource id (the same on every Windows and in Wine)
        File,       // an icon of a file (program, library, icon file): index 0 the first, a negative one a resource id
        FileType,   // the shell's picture for a file: its own icon, or its type's
        Resource,   // an icon resource of this program
    };
    Kind kind;
    int id;             // stock id, resource id or icon index
    std::wstring file;  // File only
};

inline PictureSource StockPicture(SHSTOCKICONID id) { return {PictureSource::Stock, static_cast<int>(id), L""}; }
inline PictureSource ShellPicture(int resourceId) { return {PictureSource::Shell, resourceId, L""}; }
inline PictureSource FilePicture(const std::wstring &file, int index = 0) { return {PictureSource::File, index, file}; }
inline PictureSource ShellFilePicture(const std::wstring &file) { return {PictureSource::FileType, 0, file}; }
inline PictureSource OwnPicture(int resourceId) { return {PictureSource::Resource, resourceId, L""}; }

// The picture of one source at side x side pixels, or null when the source
// gives none (no stock icons before Vista, Wine's stock icons are empty, a
// missing file, a file without icons). The caller destroys it.
HICON LoadPicture(const PictureSource &source, int side);

// The icon's pixels drawn at side x side on white, for telling pictures
// apart; empty for a null icon.
std::vector<DWORD> PicturePixels(HICON icon, int side);

// Chooses each row's picture from its candidates. A candidate counts only
// when it gives a picture that is not one of the shell's generic pictures
// (the plain document and window a shell shows for what it has no picture
// of, as Wine does for many stock pictures) and, for a chooser of distinct
// pictures, not a picture an earlier row already shows. The last candidate
// is taken whatever it shows; with none that loads, null.
class CPictureChooser {
public:
    CPictureChooser(int side, bool distinct);
    HICON Choose(const std::vector<PictureSource> &candidates);

private:
    bool Useful(const std::vector<DWORD> &pixels) const;

    int m_side;
    bool m_distinct;
    std::vector<std::vector<DWORD>> m_generic;
    std::vector<std::vector<DWORD>> m_taken;
};

} // namespace ui
