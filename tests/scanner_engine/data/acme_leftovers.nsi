; A small program whose uninstaller leaves registry notes and a file behind,
; as careless uninstallers do: the vendor key in both registry views, a Run
; value, its App Paths key, the rest of its Uninstall key and shared-DLL counts.
Unicode true
Name "Acme Widget"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Acme Widget"
RequestExecutionLevel admin
SilentInstall silent
SilentUnInstall silent

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\AcmeWidget"
!define SHARED_DLLS "Software\Microsoft\Windows\CurrentVersion\SharedDLLs"

Section "Install"
    SetOutPath "$INSTDIR"
    FileOpen $0 "$INSTDIR\acme.exe" w
    FileWrite $0 "acme"
    FileClose $0
    FileOpen $0 "$INSTDIR\acme.dll" w
    FileClose $0
    FileOpen $0 "$INSTDIR\shared.dll" w
    FileClose $0
    FileOpen $0 "$INSTDIR\settings.ini" w
    FileWrite $0 "[Acme]"
    FileClose $0
    WriteUninstaller "$INSTDIR\uninst.exe"

    SetRegView 32
    WriteRegStr HKLM "Software\Acme Widget" "Version" "1.0"
    SetRegView 64
    WriteRegStr HKLM "Software\Acme Widget" "Version" "1.0"
    SetRegView 32
    WriteRegStr HKCU "Software\Acme Widget" "Theme" "dark"
    WriteRegStr HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Acme Widget Tray" '"$INSTDIR\acme.exe" /tray'
    WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Run" "AcmeUpdater" '"$INSTDIR\acme.exe" /update'
    WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\App Paths\acmewidget.exe" "" "$INSTDIR\acme.exe"
    WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\App Paths\acmewidget.exe" "Path" "$INSTDIR"
    WriteRegDWORD HKLM "${SHARED_DLLS}" "$INSTDIR\acme.dll" 1
    WriteRegDWORD HKLM "${SHARED_DLLS}" "$INSTDIR\shared.dll" 257
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Acme Widget"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Acme Corporation"
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\acme.exe"
    Delete "$INSTDIR\acme.dll"
    Delete "$INSTDIR\shared.dll"
    Delete "$INSTDIR\uninst.exe"
    ; settings.ini stays, so does the folder.
    RMDir "$INSTDIR"
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "DisplayName"
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "UninstallString"
SectionEnd
