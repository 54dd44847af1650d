/*
 * Joins the refused items into one text; the line break goes in before each later item, so the
 * report never ends with one.
 */
#include "cleaners/GuardReport.h"
#include "core/deletion/DeletionGuard.h"

std::wstring RefusedReport(const std::vector<std::pair<std::wstring, std::wstring>> &refused)
{
    std::wstring report;
    for (const auto &item : refused) {
        if (!report.empty())
            report += L"\n";
        report += item.first + L": " + kProtectedNotDeleted;
        if (!item.second.empty())
            report += L" (" + item.second + L")";
    }
    return report;
}
