; A program whose silent uninstaller removes its files and its Uninstall key
; but leaves its tray entry in the user's Run key behind. Like a real
; uninstaller waiting on its confirmation page, it removes nothing until
; ${GO_FILE} exists: the test creates it once the helper has recognised the
; uninstaller, which it can only do while the Uninstall key is still there.
; UNINSTALL_ARGS: arguments on the uninstall command line (the uninstaller
; ignores them; the shell passes them on). KEEP_SETTINGS: the program's
; settings in the user's AppData stay behind too.
Unicode true
Name "Kaju E2E App"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Kaju E2E App"
RequestExecutionLevel admin
SilentInstall silent
SilentUnInstall silent

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KajuE2EApp"

Section "Install"
    SetOutPath "$INSTDIR"
    FileOpen $0 "$INSTDIR\e2eapp.exe" w
    FileWrite $0 "e2e"
    FileClose $0
    WriteUninstaller "$INSTDIR\uninst.exe"
    WriteRegStr HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Kaju E2E App Tray" '"$INSTDIR\e2eapp.exe" /tray'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kaju E2E App"
!ifdef UNINSTALL_ARGS
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe" ${UNINSTALL_ARGS}'
!else
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe"'
!endif
!ifdef KEEP_SETTINGS
    SetShellVarContext current
    CreateDirectory "$APPDATA\Kaju E2E App"
    FileOpen $0 "$APPDATA\Kaju E2E App\settings.ini" w
    FileWrite $0 "[Window]$\r$\nLeft=10$\r$\n"
    FileClose $0
!endif
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kaju Fixtures Ltd"
SectionEnd

Function un.onInit
    StrCpy $0 0
    wait:
        IfFileExists "${GO_FILE}" go
        IntOp $0 $0 + 1
        ; Five minutes at most, so that a helper that never recognises it
        ; cannot leave the uninstaller behind for good.
        IntCmp $0 3000 go
        Sleep 100
        Goto wait
    go:
FunctionEnd

Section "Uninstall"
    Delete "$INSTDIR\e2eapp.exe"
    Delete "$INSTDIR\uninst.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
