/*
 * Holds the English wording of the cleaners' messages and looks one up by number. CleanerText
 * passes the caller's language data and this table on together, so a translation can replace a row
 * while the row stays as the fallback.
 */
#include "cleaners/CleanerTexts.h"
#include "core/BuiltInTexts.h"

namespace {

// The numbers repeat the header's constants by hand and must stay equal to them: kWipeQuotaText is
// 17921, so the quota reason has to sit under 17921. NotWipedReport puts its own line breaks after
// 17920, so that text carries none.
const BuiltInText kCleanerTexts[] = {
    {17900, L"These folders are not temporary folders and were left alone:"},
    {17901, L"These items are protected and were not deleted:"},
    {17902, L"In use by another program, not cleaned: "},
    {17903, L"In use, not deleted: "},
    {17904, L"Profile outside the browser's folder, left alone: "},
    {17905, L"Damaged or not a database, not cleaned: "},
    {17906, L"Protected, not deleted: "},
    {17907, L"The database kept rows it was to delete, not cleaned: "},
    {17910, L"These items were not deleted and their data is still there:"},
    {17911, L"it could not be opened: not overwritten"},
    {17912, L"it could not be overwritten"},
    {17913, L"it has other hard links: not overwritten"},
    {17914, L"it is compressed, encrypted or sparse and its clusters could not be overwritten"},
    {17915, L"one of its alternate data streams could not be overwritten"},
    {17916, L"it is a link and could not be removed (what it leads to was not touched)"},
    {17920, L"The free space of these drives was not wiped:"},
    {17921, L"a disk quota limits the free space this user can fill"},
    {17922, L"its free space is unknown"},
    {17923, L"no file can be created in its root"},
    {17924, L"the wipe did not finish"},
    {17925, L"not a drive root"},
    {17930, L"Cannot be read: access denied"},
    {17931, L"An entry of this name already starts this command:\n%1\n\nReplace it with this one?\n%2"},
};

} // namespace

std::wstring CleanerText(const CIniData *texts, int number)
{
    return LangTextOrBuiltIn(texts, number, kCleanerTexts);
}
