# The programs laid out as they are installed on Windows, and that folder
# zipped, for whoever takes them to a real Windows:
#   package/kaju-suite/Kaju Uninstaller/  KajuUnin.exe, KajuUninHelper.exe, lang/english.ini
#   package/kaju-suite/halwebapi/         halwebapi.exe and the hpinpad.dll it loads from its folder
#   package/kaju-suite/qrdsobre/          qrdsobre.exe
#   package/kaju-suite.zip
# Every program is linked statically (no MinGW runtime DLL goes with it);
# tests/programs/package_test.sh checks that each one needs nothing else.
set(KAJU_PACKAGE_ROOT ${CMAKE_BINARY_DIR}/package)
set(KAJU_PACKAGE_DIR ${KAJU_PACKAGE_ROOT}/kaju-suite)
set(KAJU_PACKAGE_ZIP ${KAJU_PACKAGE_ROOT}/kaju-suite.zip)
set(_uninstaller "${KAJU_PACKAGE_DIR}/Kaju Uninstaller")
set(_pinpad "${KAJU_PACKAGE_DIR}/halwebapi")
set(_about "${KAJU_PACKAGE_DIR}/qrdsobre")

add_custom_command(OUTPUT ${KAJU_PACKAGE_ZIP}
    # Laid out afresh, so that nothing of an earlier layout stays in the zip.
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${KAJU_PACKAGE_DIR} ${KAJU_PACKAGE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_uninstaller}/lang ${_pinpad} ${_about}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:KajuUnin> $<TARGET_FILE:KajuUninHelper> ${_uninstaller}
    COMMAND ${CMAKE_COMMAND} -E copy ${KAJU_ROOT}/lang/english.ini ${_uninstaller}/lang
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:halwebapi> $<TARGET_FILE:hpinpad> ${_pinpad}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qrdsobre> ${_about}
    # The debug information stays in the build folder.
    COMMAND ${CMAKE_OBJCOPY} --strip-debug ${_uninstaller}/KajuUninHelper.exe
    COMMAND ${CMAKE_OBJCOPY} --strip-debug ${_pinpad}/halwebapi.exe
    COMMAND ${CMAKE_OBJCOPY} --strip-debug ${_pinpad}/hpinpad.dll
    COMMAND ${CMAKE_OBJCOPY} --strip-debug ${_about}/qrdsobre.exe
    COMMAND ${CMAKE_COMMAND} -E chdir ${KAJU_PACKAGE_ROOT}
        ${CMAKE_COMMAND} -E tar cf kaju-suite.zip --format=zip kaju-suite
    DEPENDS KajuUnin KajuUninHelper halwebapi hpinpad qrdsobre ${KAJU_ROOT}/lang/english.ini
    COMMENT "Laying out and zipping the programs as installed: ${KAJU_PACKAGE_ZIP}"
    VERBATIM)
add_custom_target(kaju_package ALL DEPENDS ${KAJU_PACKAGE_ZIP})
