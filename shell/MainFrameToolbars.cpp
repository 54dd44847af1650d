// The main toolbar and the tools toolbar of the main frame.
#include "shell/CMainFrame.h"
#include "shell/CZNResizableDialog.h"
#include "shell/MainFrameIds.h"
#include "shell/ShellCoreLink.h"
#include "shell/WorkerSignals.h"
#include "ui/CTbButton.h"
#include "ui/Dpi.h"
#include "ui/PopupMenu.h"
#include <shellapi.h>

namespace {

// One toolbar button under its two command ids. A large id of 0 marks a separator; text ids of 0
// mark the promo button, whose caption and tooltip come from m_promoCaption.
struct FrameButton {
    int large, small, labelTextId, tipTextId;
};

const FrameButton kSeparator = {0, 0, 0, 0};

// Frame buttons in order; the tool windows insert theirs between the two
// separators. The Windows Apps button exists only from Windows 8 on.
std::vector<FrameButton> FrameButtons(bool windowsApps)
{
    std::vector<FrameButton> b = {{frameid::UninstallerLarge, frameid::UninstallerSmall, 104, 2000}};
    if (windowsApps)
        b.push_back({frameid::WindowsAppsLarge, frameid::WindowsAppsSmall, 17100, 17101});
    b.push_back({frameid::ToolsLarge, frameid::ToolsSmall, 105, 2001});
    b.push_back({frameid::HunterLarge, frameid::HunterSmall, 106, 2003});
    b.push_back({frameid::OptionsLarge, frameid::OptionsSmall, 103, 18200});
    b.push_back(kSeparator);
    b.push_back(kSeparator);
    b.push_back({frameid::HelpLarge, frameid::HelpSmall, 116, 2009});
    b.push_back({frameid::PromoLarge, frameid::PromoSmall, 0, 0});
    return b;
}

// Icons of the system's shell library stand for the program's artwork.
int ShellIconOfCommand(int command)
{
    // Each row holds the large id, the small id and the icon index, so both sizes of a button find
    // the same picture: 11035 and 11036 both give 27. An id in no row gets icon 2.
    static const int table[][3] = {
        {11070, 11003, 33}, {11012, 11013, 17}, {11027, 11028, 40}, {11037, 11038, 24}, {11035, 11036, 27},
        {11041, 11042, 25}, {11147, 11148, 47}, {11069, 11004, 45}, {11063, 11005, 62}, {11062, 11006, 26},
        {11064, 11007, 15}, {11065, 11008, 2},  {11066, 11009, 4},  {11067, 11010, 12}, {11068, 11011, 65},
    };
    for (const auto &row : table)
        if (row[0] == command || row[1] == command)
            return row[2];
    return 2;
}

HICON LoadCommandIcon(int command, bool small)
{
    // One call extracts both sizes and the caller owns both, so the one not asked for is destroyed
    // here.
    HICON large = nullptr, little = nullptr;
    ExtractIconExW(L"shell32.dll", ShellIconOfCommand(command), &large, &little, 1);
    HICON keep = small ? little : large;
    if (HICON other = small ? large : little)
        DestroyIcon(other);
    // LoadIconW returns a shared icon that must not be destroyed. The copy lets callers call
    // DestroyIcon on the result whichever way it was obtained.
    return keep ? keep : CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
}

// Returns the image index of a command, adding its picture at first use. The sources are tried in
// order: bitmap resource, icon resource, shell icon. Entry i of commands names the command of
// image i, so the list and the vector must grow and be reset together.
int AddImage(HIMAGELIST list, std::vector<int> &commands, int command, bool small, int bitmapId, int iconId = 0)
{
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i] == command)
            return static_cast<int>(i);
    int index = -1;
    if (bitmapId) {
        int size = small ? 16 : 32;
        if (HBITMAP bmp = (HBITMAP)LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP,
                                              size, size, LR_CREATEDIBSECTION)) {
            // Pixels of this light grey become transparent. The list keeps its own copy, so the
            // bitmap can be deleted at once.
            index = ImageList_AddMasked(list, bmp, RGB(192, 192, 192));
            DeleteObject(bmp);
        }
    }
    // Also reached when a bitmap id was given but did not load.
    if (index < 0 && iconId) {
        int size = small ? 16 : 32;
        if (HICON icon = static_cast<HICON>(
                LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId), IMAGE_ICON, size, size, 0))) {
            index = ImageList_AddIcon(list, icon);
            DestroyIcon(icon);
        }
    }
    if (index < 0) {
        HICON icon = LoadCommandIcon(command, small);
        index = ImageList_AddIcon(list, icon);
        DestroyIcon(icon);
    }
    // A failed add is not recorded; an extra entry would shift the index of every later command.
    if (index >= 0)
        commands.push_back(command);
    return index;
}

// The promo button's picture from the update feed, scaled to the icon size;
// -1 when the file does not load as a bitmap.
int AddPictureFile(HIMAGELIST list, std::vector<int> &commands, int command, bool small, const std::wstring &path)
{
    // Shares the vector with AddImage: if the command already has a picture there, that one is
    // returned and the file is not read.
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i] == command)
            return static_cast<int>(i);
    int size = small ? 16 : 32;
    HBITMAP bmp = static_cast<HBITMAP>(
        LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, size, size, LR_CREATEDIBSECTION | LR_LOADFROMFILE));
    // Nothing is recorded on failure, so the caller can still ask AddImage for a normal picture
    // under the same command.
    if (!bmp)
        return -1;
    int index = ImageList_Add(list, bmp, nullptr);
    DeleteObject(bmp);
    if (index >= 0)
        commands.push_back(command);
    return index;
}

HIMAGELIST NewImageList(bool small)
{
    int size = small ? 16 : 32;
    return ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 16, 8);
}

bool CreateBar(ui::CToolBar &bar, HWND parent, int id, DWORD extraStyle)
{
    if (!bar.Create(parent, id, WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | extraStyle))
        return false;
    // Gives BTNS_DROPDOWN buttons a separate arrow part, so a tool's button can be clicked as a
    // command or opened as a menu.
    bar.SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
    bar.SetMaxTextRows(2);
    bar.UseOwnCaptions();
    return true;
}

} // namespace

bool CMainFrame::SmallIcons() const
{
    // Defaults to 0, large icons. The answer selects both the command id of a button and the size
    // of its picture, so a change needs RebuildToolBars.
    return ReadSettingWithDefault(L"View\\", L"Small Icons", 0) != 0;
}

bool CMainFrame::ShowText() const
{
    return ReadSettingWithDefault(L"View\\", L"Show Text", 1) != 0;
}

int CMainFrame::ImageForCommand(int commandId, int bitmapId)
{
    // The size asked for must match the one m_mainImages was created with; that is why a rebuild
    // makes new lists.
    return AddImage(m_mainImages, m_imageCommands, commandId, SmallIcons(), bitmapId);
}

int CMainFrame::TabImageOf(int toolIndex)
{
    // Entry i of m_tabImageTools is the tool whose picture is image i, so each tool's icon is
    // loaded once, when first needed.
    for (size_t i = 0; i < m_tabImageTools.size(); ++i)
        if (m_tabImageTools[i] == toolIndex)
            return static_cast<int>(i);
    const int side = ui::ScaleByDpi(16);
    // Created at the first request and handed to the tab control then; later pictures are added to
    // the same list.
    if (!m_tabImages) {
        m_tabImages = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, ToolWindowCount, 1);
        m_childView.SetImageList(m_tabImages);
    }
    const ToolWindowInfo &info = ToolWindowTable[toolIndex];
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(info.barIcon), IMAGE_ICON, side, side, 0));
    // Without an icon resource the tab shows the small shell icon that belongs to the tool's
    // command.
    if (!icon)
        icon = LoadCommandIcon(info.largeCommand, true);
    const int index = icon ? ImageList_AddIcon(m_tabImages, icon) : -1;
    if (icon)
        DestroyIcon(icon);
    // A failure is not remembered, so the next call for this tool tries again.
    if (index >= 0)
        m_tabImageTools.push_back(toolIndex);
    return index;
}

// Fills the promo picture path, caption and link from the settings. A missing setting is written
// back with its default, while an empty caption or link is replaced in memory only.
// FillMainToolBar uses the results, so they must be read before the toolbar is filled.
void CMainFrame::ReadPromoSettings()
{
    const wchar_t kPromoPage[] = L"https://www.kajuuninstaller.com/frpromo/";
    std::wstring path;
    if (ReadGeneralString(L"AdIconPath", path)) {
        // A trial load that only tests whether the file is a usable bitmap; the result is deleted
        // below. If it fails, the path is cleared in memory and the button gets its normal
        // picture, but the stored setting stays.
        HANDLE image = path.empty() ? nullptr
                                    : LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                                 LR_CREATEDIBSECTION | LR_DEFAULTSIZE | LR_LOADFROMFILE);
        m_promoIconPath = image ? path : L"";
        if (image)
            DeleteObject(image);
    } else {
        WriteGeneralString(L"AdIconPath", L"");
        m_promoIconPath.clear();
    }
    if (!ReadGeneralString(L"AdButCaption", m_promoCaption)) {
        m_promoCaption = L"Upgrade to Pro";
        WriteGeneralString(L"AdButCaption", m_promoCaption.c_str());
    }
    if (m_promoCaption.empty())
        m_promoCaption = L"Upgrade to Pro";
    if (!ReadGeneralString(L"AdButLink", m_promoLink)) {
        m_promoLink = kPromoPage;
        WriteGeneralString(L"AdButLink", m_promoLink.c_str());
    }
    if (m_promoLink.empty())
        m_promoLink = kPromoPage;
}

bool CMainFrame::CreateToolBars()
{
    bool small = SmallIcons();
    // Both lists must exist before the fill calls below, which add a picture for each button as
    // they go.
    m_mainImages = NewImageList(small);
    m_toolsImages = NewImageList(small);
    if (!CreateBar(m_mainToolBar, m_hwnd, frameid::MainToolBar, WS_VISIBLE | CCS_TOP | CCS_NODIVIDER))
        return false;
    // No WS_VISIBLE here, unlike the main toolbar: the user opens this bar with the Tools button.
    if (!CreateBar(m_toolsToolBar, m_hwnd, frameid::ToolsToolBar,
                   CCS_VERT | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER | TBSTYLE_WRAPABLE))
        return false;
    m_mainToolBar.SetText(Text(frameid::TextMainToolbar));
    m_toolsToolBar.SetText(Text(frameid::TextToolsToolbar));
    m_mainToolBar.SetImageList(m_mainImages);
    m_toolsToolBar.SetImageList(m_toolsImages);
    FillMainToolBar(0);
    FillToolsToolBar();
    return true;
}

// Inserts the frame's buttons from firstIndex on, around keptButtons buttons that already stand
// there. Example with the Windows Apps button and three kept ones: five buttons take 0 to 4 and
// the first separator 5, which pushes the kept ones to 6 to 8. The index then jumps from 6 to 9
// for the second separator; Help gets 10 and the promo button 11.
void CMainFrame::FillMainToolBar(int firstIndex, int keptButtons)
{
    bool small = SmallIcons(), text = ShowText();
    int index = firstIndex;
    bool firstSeparator = true;
    for (const FrameButton &b : FrameButtons(m_windowsApps)) {
        if (!b.large) {
            m_mainToolBar.InsertButton(index++, ui::CTbButton::Separator().ToTbButton());
            // Only the first separator skips the kept buttons; a second skip would leave the index
            // past the end.
            if (firstSeparator)
                index += keptButtons;
            firstSeparator = false;
            continue;
        }
        int command = small ? b.small : b.large;
        bool promo = b.large == frameid::PromoLarge;
        std::wstring label = promo ? m_promoCaption : Text(b.labelTextId);
        if (text) {
            // 0 means no text id: OnToolBarNotify answers the promo button's tooltip from
            // m_promoCaption.
            m_tooltipTexts[b.large] = promo ? 0 : b.tipTextId;
            m_tooltipTexts[b.small] = promo ? 0 : b.tipTextId;
        }
        // The whole Help button acts as a drop-down, so a click arrives as TBN_DROPDOWN and opens
        // ShowHelpMenu.
        BYTE style = BTNS_BUTTON | (b.large == frameid::HelpLarge ? BTNS_WHOLEDROPDOWN : 0);
        int image = -1;
        if (promo && !m_promoIconPath.empty())
            image = AddPictureFile(m_mainImages, m_imageCommands, command, small, m_promoIconPath);
        // Covers both the ordinary buttons and a promo picture that could not be added.
        if (image < 0)
            image = ImageForCommand(command);
        ui::CTbButton button(command, image, text ? label : L"", style);
        m_mainToolBar.InsertButton(index++, button.ToTbButton());
    }
    // Done after the last insertion, because the fit depends on all the captions.
    m_mainToolBar.FitButtonsToCaptions();
    m_mainToolBar.AutoSize();
}

void CMainFrame::FillToolsToolBar()
{
    bool small = SmallIcons(), text = ShowText();
    for (int tool = ToolAutoRun; tool < ToolWindowCount; ++tool) {
        const ToolWindowInfo &info = ToolWindowTable[tool];
        int command = small ? info.smallCommand : info.largeCommand;
        // The text ids run parallel to the tool numbers: ToolAutoRun gives 16011, the next tool
        // 16012. Adding or moving a tool in between shifts the texts of those after it.
        int textId = 16011 + (tool - ToolAutoRun);
        if (text)
            m_tooltipTexts[info.largeCommand] = m_tooltipTexts[info.smallCommand] = textId;
        // The tool's own picture, the one on its tab.
        int image = AddImage(m_toolsImages, m_toolsImageCommands, command, small, 0, info.barIcon);
        ui::CTbButton button(command, image, text ? Text(textId) : L"");
        TBBUTTON tb = button.ToTbButton();
        // A line break after each button keeps this vertical bar in a single column.
        tb.fsState |= TBSTATE_WRAP;
        m_toolsToolBar.AddButton(tb);
    }
}

// Applies changed icon size or text settings. The order matters: take out the frame's buttons,
// swap the image lists, then fill again around what is left.
void CMainFrame::RebuildToolBars()
{
    for (const FrameButton &b : FrameButtons(m_windowsApps))
        RemoveToolbarButton(b.large, b.small);
    // The remaining buttons move down after each deletion, so index 0 is always the next one.
    while (m_toolsToolBar.GetButtonCount() > 0)
        m_toolsToolBar.DeleteButton(0);
    // The icon size may have changed: new image lists.
    bool small = SmallIcons();
    HIMAGELIST oldMain = m_mainImages, oldTools = m_toolsImages;
    m_mainImages = NewImageList(small);
    m_toolsImages = NewImageList(small);
    // The recorded indexes belong to the old lists. If they stayed, AddImage would return them
    // without adding anything to the new, empty lists.
    m_imageCommands.clear();
    m_toolsImageCommands.clear();
    m_mainToolBar.SetImageList(m_mainImages);
    m_toolsToolBar.SetImageList(m_toolsImages);
    // Destroyed only after the toolbars have their new lists, so neither bar ever draws from a
    // freed one.
    ImageList_Destroy(oldMain);
    ImageList_Destroy(oldTools);
    // What is left are the current tool's own buttons: they keep their place.
    FillMainToolBar(0, m_mainToolBar.GetButtonCount());
    FillToolsToolBar();
    RecalcLayout();
}

// Adds a button of the current tool. It carries the id for the current icon size, but the tooltip
// is stored under both ids.
void CMainFrame::AddToolbarButton(const ToolbarButtonEntry &spec)
{
    bool small = SmallIcons();
    int command = small ? spec.smallCommandId : spec.largeCommandId;
    int image = ImageForCommand(command, small ? spec.smallBitmapId : spec.largeBitmapId);
    m_tooltipTexts[spec.largeCommandId] = m_tooltipTexts[spec.smallCommandId] = spec.commandTextId;
    // With a menu id the button gets an arrow part; its TBN_DROPDOWN is passed on to the tool's
    // view by OnToolBarNotify.
    BYTE style = BTNS_BUTTON | (spec.dropDownMenuId ? BTNS_DROPDOWN : 0);
    ui::CTbButton button(command, image, ShowText() ? Text(spec.labelTextId) : L"", style);
    // Buttons at or after this position move one place to the right.
    m_mainToolBar.InsertButton(spec.insertPosition, button.ToTbButton());
    m_mainToolBar.FitButtonsToCaptions();
    m_mainToolBar.AutoSize();
    RecalcLayout();
}

int CMainFrame::RemoveToolbarButton(int largeCommandId, int smallCommandId)
{
    // Both ids are tried because the icon size setting may have changed since the button was
    // added. The return value is the place it had, or a negative number if it was not there.
    int index = m_mainToolBar.CommandToIndex(largeCommandId);
    if (index < 0)
        index = m_mainToolBar.CommandToIndex(smallCommandId);
    if (index >= 0)
        m_mainToolBar.DeleteButton(index);
    return index;
}

void CMainFrame::RemoveToolbarButtonAt(int index)
{
    // Negative means "not found", as returned by RemoveToolbarButton. Other indexes must be
    // current, since each deletion moves the later buttons.
    if (index >= 0)
        m_mainToolBar.DeleteButton(index);
}

void CMainFrame::UpdateCommandStates()
{
    // A state change can come before the toolbar window exists; there is nothing to mark then.
    if (!m_mainToolBar.IsWindow())
        return;
    // Both ids are set without asking which one the bar holds; the toolbar ignores an id it does
    // not have.
    auto check = [this](ui::CToolBar &bar, int large, int small, bool on) {
        bar.CheckButton(large, on);
        bar.CheckButton(small, on);
    };
    // The three conditions exclude each other. With the tools toolbar shown only Tools is pressed,
    // whatever m_appsList says; with it hidden, m_appsList chooses between the other two.
    check(m_mainToolBar, frameid::UninstallerLarge, frameid::UninstallerSmall, !m_toolsToolBarShown && !m_appsList);
    check(m_mainToolBar, frameid::WindowsAppsLarge, frameid::WindowsAppsSmall, m_appsList && !m_toolsToolBarShown);
    check(m_mainToolBar, frameid::ToolsLarge, frameid::ToolsSmall, m_toolsToolBarShown);
    // Only sampled here, so this method has to run again when list loading starts or ends.
    bool optionsEnabled = ListLoadingInProgress == 0;
    m_mainToolBar.EnableButton(frameid::OptionsLarge, optionsEnabled);
    m_mainToolBar.EnableButton(frameid::OptionsSmall, optionsEnabled);
    for (int tool = ToolAutoRun; tool < ToolWindowCount; ++tool) {
        const ToolWindowInfo &info = ToolWindowTable[tool];
        // The selected command may have been stored under either icon size, so both ids are
        // compared.
        check(m_toolsToolBar, info.largeCommand, info.smallCommand,
              m_selectedToolCommand == info.largeCommand || m_selectedToolCommand == info.smallCommand);
    }
}

void CMainFrame::ShowHelpMenu()
{
    ui::CPopupMenu menu;
    // Pairs of command id and text id; a pair of zeros is a separator.
    const int items[][2] = {{frameid::HelpFile, 15159}, {frameid::OnlineSupport, 16103}, {frameid::Feedback, 16102},
                            {0, 0},  {frameid::HomePage, 10005}, {frameid::MobileApp, 16157},
                            {frameid::UpdateDialog, 115}, {0, 0}, {frameid::About, 10006}};
    for (const auto &item : items) {
        if (item[0])
            menu.AppendItem(item[0], Text(item[1]).c_str());
        else
            menu.AppendSeparator();
    }
    // The button is looked up under the id of the current icon size, so that the menu can open at
    // its lower left corner.
    int index = m_mainToolBar.CommandToIndex(SmallIcons() ? frameid::HelpSmall : frameid::HelpLarge);
    RECT r = {};
    m_mainToolBar.GetItemRect(index, &r);
    POINT p = {r.left, r.bottom};
    ClientToScreen(m_mainToolBar, &p);
    // Track gives 0 when the menu is dismissed. A chosen command is posted like a toolbar click,
    // so it runs after the drop-down notification has returned.
    if (UINT command = menu.Track(m_hwnd, p, TPM_LEFTALIGN | TPM_TOPALIGN))
        PostMsg(WM_COMMAND, command);
}

// True means the notification is dealt with and result holds the answer; false leaves it to other
// handling.
bool CMainFrame::OnToolBarNotify(NMHDR *header, LRESULT &result)
{
    if (header->code == NM_CLICK && header->hwndFrom == m_statusBar.Handle()) {
        // The panes a tool added are its links.
        const int pane = m_statusBar.PaneIdAt(static_cast<int>(reinterpret_cast<NMMOUSE *>(header)->dwItemSpec));
        // Pane id 0 stands for a pane no tool added. Such a click is still taken, without telling
        // the view.
        if (m_currentView && pane)
            m_currentView->OnStatusPaneClick(pane);
        return true;
    }
    if (header->code == NM_CUSTOMDRAW) {
        ui::CToolBar *bar = header->hwndFrom == m_mainToolBar.Handle()    ? &m_mainToolBar
                            : header->hwndFrom == m_toolsToolBar.Handle() ? &m_toolsToolBar
                                                                          : nullptr;
        // Custom draw from other controls is not answered here.
        if (!bar)
            return false;
        result = bar->OnCustomDraw(*reinterpret_cast<NMTBCUSTOMDRAW *>(header));
        return true;
    }
    if (header->code == TTN_GETDISPINFOW) {
        auto *info = reinterpret_cast<NMTTDISPINFOW *>(header);
        int command = static_cast<int>(header->idFrom);
        auto found = m_tooltipTexts.find(command);
        // Tested before the map result is used, because the map holds 0, or nothing, for the promo
        // ids.
        if (command == frameid::PromoLarge || command == frameid::PromoSmall)
            m_tooltipBuffer = m_promoCaption;
        else
            m_tooltipBuffer = found != m_tooltipTexts.end() && found->second ? Text(found->second) : L"";
        // The tooltip reads the text after this method has returned, so the buffer is a member,
        // not a local. It is valid until the next request overwrites it.
        info->lpszText = &m_tooltipBuffer[0];
        return true;
    }
    if (header->code == TBN_DROPDOWN && header->hwndFrom == m_mainToolBar.Handle()) {
        auto *tb = reinterpret_cast<NMTOOLBARW *>(header);
        if (tb->iItem == frameid::HelpLarge || tb->iItem == frameid::HelpSmall) {
            ShowHelpMenu();
            // Tells the toolbar that the drop-down was handled, so it does not also send the
            // button's command.
            result = TBDDRET_DEFAULT;
            return true;
        }
        // A tool's drop-down button: the tool shows its menu.
        if (HWND view = CurrentViewWindow())
            result = ::SendMessageW(view, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
        // Without a current view the notification still counts as handled and result keeps the
        // caller's value.
        return true;
    }
    return false;
}
