# Expected run time in seconds of the long tests on an emulated machine under
# load (one run of the suite beside others; the marked ones are estimates
# from their time limits, not yet measured). Only the order matters: ctest
# starts the costliest tests first, and replaces these figures by its own
# measurements once it has run the tests in a build folder. Without them a
# fresh build folder starts the tests in declaration order, the longest last.
set(KAJU_TEST_COSTS
    shell_kajuunin_startup_test 615
    shell_settings_switch_test 537
    uninstall_wizard_test 500                   # estimated
    inventory_installed_programs_win32_test 500
    helper_e2e_test 498
    helper_whole_program_test 494
    uninstall_vendor_sibling_test 480
    uninstall_guard_folders_test 900            # estimated
    uninstall_guard_registry_test 500           # estimated
    shell_frame_paint_test 400                  # estimated
    pinpad_serial_test 485
    pinpad_guarded_test 700                     # estimated (serial and device cases)
    inventory_programs_view_screenshots_test 445
    inventory_installed_programs_test 432
    inventory_programs_view_test 423
    uninstall_forced_and_app_test 400           # estimated
    uninstall_hunter_window_test 400            # estimated
    scanner_suite_e2e_win64_test 400            # estimated
    scanner_suite_e2e_win32_test 400            # estimated
    helper_feed_test_run 387
    helper_soak_test 366
    scanner_leftovers_e2e_win64_test 300        # estimated
    scanner_leftovers_e2e_win32_test 300        # estimated
    scanner_installer_e2e_test 300              # estimated
    scanner_regtree_test 315
    pinpad_devices_test 299
    cleaners_junk_scan_test 300                 # estimated
    cleaners_free_space_wipe_test 300           # estimated
    cleaners_browser_clean_run_test 300         # estimated
    halwebapi_pinpad_e2e_test 250               # estimated
    shell_main_frame_win10_test 249
    shell_main_frame_test 235
    core_options_dialog_test 221
    pinpad_files_emv_owner_test 215
    pinpad_abecs_test 200                       # estimated
    pinpad_shared_test 199
    cleaners_autorun_entries_test 200           # estimated
    cleaners_browsers_window_test 200           # estimated
    pinpad_java_bridge_test 156
    kajuunin_window_test 156
    cleaners_tool_windows_screenshots_test 350                   # estimated
    helper_program_test 128
    inventory_winapps_screenshot 127
    cleaners_wipe_tool_windows_screenshots_test 117
    core_cdrom_drive_test 115
    cleaners_tool_keys_test 150
)
