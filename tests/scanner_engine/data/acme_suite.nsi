; One program of a vendor's suite (PROGRAM: Widget or Gadget), installed
; beside the vendor's other programs: the vendor folder, the vendor's data
; folders and the vendor key are shared. Its uninstaller removes the program's
; files and Uninstall entry and leaves the rest behind, as careless ones do:
; the program folder with a log, roaming, local, LocalLow and common data,
; Start-menu, Desktop and pinned-taskbar shortcuts, a file in %TEMP%, a file
; type and its Explorer choice, and SOFTWARE keys in both registry views.
Unicode true
Name "Acme ${PROGRAM}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Acme\${PROGRAM}"
RequestExecutionLevel admin
SilentInstall silent
SilentUnInstall silent

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Acme ${PROGRAM}"
!define PROGID "Acme${PROGRAM}.Document"
!define EXT ".acme${PROGRAM}"
!define PINNED "$APPDATA\Microsoft\Internet Explorer\Quick Launch\User Pinned\Taskbar"

!macro WriteText path text
    FileOpen $0 "${path}" w
    FileWrite $0 "${text}"
    FileClose $0
!macroend

Section "Install"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    !insertmacro WriteText "$INSTDIR\${PROGRAM}.exe" "exe"
    !insertmacro WriteText "$INSTDIR\${PROGRAM}.log" "log"
    WriteUninstaller "$INSTDIR\uninst.exe"

    CreateDirectory "$APPDATA\Acme ${PROGRAM}"
    !insertmacro WriteText "$APPDATA\Acme ${PROGRAM}\user.ini" "[user]"
    CreateDirectory "$LOCALAPPDATA\Acme\${PROGRAM}"
    !insertmacro WriteText "$LOCALAPPDATA\Acme\${PROGRAM}\cache.bin" "cache"
    CreateDirectory "$PROFILE\AppData\LocalLow\Acme ${PROGRAM}"
    !insertmacro WriteText "$TEMP\Acme ${PROGRAM}_setup.log" "setup"
    CreateDirectory "$SMPROGRAMS\Acme ${PROGRAM}"
    CreateShortCut "$SMPROGRAMS\Acme ${PROGRAM}\Acme ${PROGRAM}.lnk" "$INSTDIR\${PROGRAM}.exe"
    CreateShortCut "$DESKTOP\Acme ${PROGRAM}.lnk" "$INSTDIR\${PROGRAM}.exe"
    CreateDirectory "${PINNED}"
    CreateShortCut "${PINNED}\Acme ${PROGRAM}.lnk" "$INSTDIR\${PROGRAM}.exe"
    SetShellVarContext all
    CreateDirectory "$APPDATA\Acme\${PROGRAM}"
    !insertmacro WriteText "$APPDATA\Acme\${PROGRAM}\shared.dat" "shared"
    SetShellVarContext current

    WriteRegStr HKCU "Software\Classes\${EXT}" "" "${PROGID}"
    WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\${PROGRAM}.exe" "%1"'
    WriteRegStr HKCU "Software\Microsoft\Windows\CurrentVersion\Explorer\FileExts\${EXT}\OpenWithProgids" "${PROGID}" ""
    WriteRegStr HKCU "Software\Acme\${PROGRAM}" "Theme" "dark"
    SetRegView 32
    WriteRegStr HKLM "Software\Acme\${PROGRAM}" "Path" "$INSTDIR"
    WriteRegStr HKLM "Software\Acme ${PROGRAM}" "Version" "1.0"
    SetRegView 64
    WriteRegStr HKLM "Software\Acme\${PROGRAM}" "Path" "$INSTDIR"
    WriteRegStr HKLM "Software\Acme ${PROGRAM}" "Version" "1.0"
    SetRegView 32
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Acme ${PROGRAM}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Acme"
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\${PROGRAM}.exe"
    Delete "$INSTDIR\uninst.exe"
    ; The log stays, so does the folder.
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
