// Runs the uninstall of one installed program as the installed-programs view
// does, for the wizard test script; prints what the wizard ended with.
//   wizard_driver "Display Name" result-file [language-file]
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "core/CIniData.h"
#include "inventory/InstalledPrograms.h"
#include "ui/Dpi.h"
#include "uninstall/UninstallProgram.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    ui::DpiFactor = ui::ComputeDpiFactor();
    InstalledProgramList programs;
    EnumInstalledPrograms(nullptr, programs, FALSE);
    const CInstalledAppData* program = nullptr;
    for (const CInstalledAppData* record : programs)
        if (record->m_strDisplayName == argv[1])
            program = record;
    FILE* out = _wfopen(argv[2], L"w");
    if (!out)
        return 2;
    if (!program)
    {
        fwprintf(out, L"not listed\n");
        fclose(out);
        return 1;
    }
    CIniData texts;
    if (argc > 3)
        texts.LoadFile(argv[3]);
    INT_PTR result = UninstallInstalledProgram(nullptr, *program, &texts);
    fwprintf(out, L"result %d\n", static_cast<int>(result));
    fclose(out);
    DeleteProgramList(programs);
    return 0;
}
