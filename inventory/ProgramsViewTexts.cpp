/*
 * Looks up a user-visible text by its number, asking the caller's texts first and ending at the
 * English table below. It keeps no state and returns a new string on each call, so callers hold
 * their own copy. A number that no source knows gives an empty string rather than an error.
 */
#include "inventory/ProgramsViewTexts.h"

#include "core/BuiltInTexts.h"

namespace {

// Matched by number from the front, so the order matters only for reading. The texts are returned
// as they stand: line breaks and the %s in 15337 are left for the caller to handle, and a changed
// text must keep them.
const BuiltInText BuiltInTexts[] = {
    {102, L"View"},
    {107, L"List"},
    {108, L"Icons"},
    {109, L"Details"},
    {110, L"Uninstall"},
    {112, L"Refresh"},
    {122, L"All programs installed on this computer. Select a program and press Uninstall to remove it."},
    {123, L"Search"},
    {129, L"Forced MSI Uninstall"},
    {150, L"Application"},
    {151, L"Size"},
    {152, L"Version"},
    {153, L"Installation Date"},
    {154, L"Company"},
    {155, L"Web Site"},
    {156, L"Comment"},
    {201, L"Installations:"},
    {202, L"Loading..."},
    {2004, L"Change the view of the list"},
    {2005, L"Uninstall the selected program"},
    {2007, L"Refresh the list of applications"},
    {4229, L"Running application's uninstaller failed!\nPossible invalid uninstall command!"},
    {5002, L"Search at Google for "},
    {5004, L"Install Location"},
    {5005, L"Open About link..."},
    {5006, L"Open Help link..."},
    {5007, L"Open Update link..."},
    {5008, L"Open Registry Key..."},
    {9500, L"Export List to"},
    {10001, L"Cancel"},
    {10009, L"Yes"},
    {10010, L"No"},
    {15054, L"Columns"},
    {15055, L"Remove This Column"},
    {15056, L"Alignment"},
    {15057, L"Left"},
    {15058, L"Center"},
    {15059, L"Right"},
    {15060, L"Best Fit"},
    {15062, L"Text format(txt)"},
    {15063, L"HTML format(html)"},
    {15065, L"Export"},
    {15066, L"Select the columns you want to export"},
    {15075, L"All Programs"},
    {15120, L"Program Name"},
    {15122, L"Type"},
    {15123, L"32-bit"},
    {15124, L"64-bit"},
    {15179, L"Change\nor Repair"},
    {15181, L"Update Info"},
    {15189, L"Found"},
    {15194, L"Search by"},
    {15197, L"program"},
    {15198, L"programs"},
    {15199, L"Name"},
    {15290, L"Exported by"},
    {15298, L"You must select at least one column to export!"},
    {15337, L"Listed programs are installed on the same install location as %s. Leftovers from all these programs "
            L"will be found.\nAre you sure you want to continue?"},
    {15338, L"Found related programs"},
    {16007, L"Description Panel"},
    {16109, L"Like us"},
    {16158, L"Download our Android App"},
    {18218, L"Change or Repair the installation of selected program"},
};

} // namespace

std::wstring ProgramsViewText(const CIniData* texts, int number)
{
    std::wstring text;
    // Only the result of FindText is tested here, not the text itself. A null texts skips this
    // source.
    if (texts && texts->FindText(number, text))
        return text;
    // Here an empty text is what marks a missing number, so an empty resource string falls through
    // to the table.
    text = CIniData::LoadStringTableText(number);
    if (!text.empty())
        return text;
    for (const BuiltInText& builtIn : BuiltInTexts)
        if (builtIn.number == number)
            return builtIn.text;
    return L"";
}
