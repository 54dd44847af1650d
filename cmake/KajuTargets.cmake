# Helpers shared by every folder's CMakeLists.

# Sources include each other from the project root: #include "core/CRegistry.h".
set(KAJU_ROOT ${CMAKE_SOURCE_DIR})

# A static library of one subsystem folder. The folder's .cpp/.c files are
# collected, so a new class needs no edit here.
function(kaju_folder_library name)
    cmake_parse_arguments(A "" "" "LIBS;DEFINES" ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS *.cpp *.c)
    if(_src)
        add_library(${name} STATIC ${_src})
    else()
        add_library(${name} STATIC ${KAJU_ROOT}/cmake/empty.c)
    endif()
    target_include_directories(${name} PUBLIC ${KAJU_ROOT})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
    target_compile_definitions(${name} PUBLIC ${A_DEFINES})
endfunction()

# Code built into both uninstaller programs: the same sources twice, once for
# KajuUnin (NAME) and once for KajuUninHelper (NAME_helper, KAJU_HELPER_BUILD=1).
# Where the two programs differ, the code says #if KAJU_HELPER_BUILD.
function(kaju_uninstaller_library name)
    cmake_parse_arguments(A "" "" "LIBS;HELPER_LIBS;SUBDIRS" ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS *.cpp *.c)
    # A module that grew into a folder of its own is built into the same
    # library.
    foreach(_dir ${A_SUBDIRS})
        file(GLOB _sub CONFIGURE_DEPENDS ${_dir}/*.cpp ${_dir}/*.c)
        list(APPEND _src ${_sub})
    endforeach()
    if(NOT _src)
        set(_src ${KAJU_ROOT}/cmake/empty.c)
    endif()
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${KAJU_ROOT})
    target_compile_definitions(${name} PUBLIC KAJU_HELPER_BUILD=0)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
    add_library(${name}_helper STATIC ${_src})
    target_include_directories(${name}_helper PUBLIC ${KAJU_ROOT})
    target_compile_definitions(${name}_helper PUBLIC KAJU_HELPER_BUILD=1)
    target_link_libraries(${name}_helper PUBLIC ${A_HELPER_LIBS})
endfunction()

# A test program run under Wine by ctest (tests/harness/wine-run.sh).
#   kaju_add_test(name SOURCES ... LIBS ... [GTEST] [ARCH win32] [WINVER win10]
#                 [DATA host-files...] [TIMEOUT s] [LABELS ...])
#   kaju_add_test(name PROGRAM other-test [GTEST] [ARCH ...] [WINVER ...] ...)
# GTEST links GoogleTest's main. DATA files are copied into C:\testdata of the
# test's prefix. PROGRAM runs the program of another test (built once) in a
# prefix of this test's own kind, e.g. the same test on a 32-bit system.
function(kaju_add_test name)
    cmake_parse_arguments(A "GTEST" "ARCH;WINVER;TIMEOUT;PROGRAM" "SOURCES;LIBS;DATA;LABELS;DEPENDS" ${ARGN})
    if(A_PROGRAM)
        set(_program ${A_PROGRAM})
    else()
        set(_program ${name})
        add_executable(${name} ${A_SOURCES})
        target_include_directories(${name} PRIVATE ${KAJU_ROOT})
        target_link_libraries(${name} PRIVATE ${A_LIBS})
        if(A_GTEST)
            target_link_libraries(${name} PRIVATE Deps::gmock Deps::gtest_main)
        endif()
        if(A_DEPENDS)
            add_dependencies(${name} ${A_DEPENDS})
        endif()
    endif()
    add_test(NAME ${name} COMMAND ${_program})
    set(_env "KAJU_TEST_NAME=${name}")
    if(A_ARCH)
        list(APPEND _env "KAJU_WINE_ARCH=${A_ARCH}")
    endif()
    if(A_WINVER)
        list(APPEND _env "KAJU_WINE_VERSION=${A_WINVER}")
    endif()
    if(A_GTEST)
        list(APPEND _env "KAJU_GTEST=1")
    endif()
    if(A_DATA)
        string(REPLACE ";" ":" _data "${A_DATA}")
        list(APPEND _env "KAJU_TEST_DATA=${_data}")
    endif()
    if(NOT A_TIMEOUT)
        # A bound for broken runs: an emulated, loaded machine runs some
        # tests for minutes.
        set(A_TIMEOUT 900)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
    kaju_set_test_cost(${name})
endfunction()

# A test driven from the Linux side (a script that starts a peer such as a
# serial-line simulator or an HTTPS server, then runs programs under Wine
# through tests/harness/wine-run.sh).
function(kaju_add_script_test name script)
    cmake_parse_arguments(A "" "TIMEOUT" "ARGS;LABELS" ${ARGN})
    add_test(NAME ${name} COMMAND bash ${script} ${A_ARGS})
    if(NOT A_TIMEOUT)
        # A bound for broken runs: an emulated, loaded machine runs some
        # tests for minutes.
        set(A_TIMEOUT 900)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}"
        ENVIRONMENT "KAJU_HARNESS=${KAJU_ROOT}/tests/harness;KAJU_BUILD=${CMAKE_BINARY_DIR};KAJU_WINTOOL=$<TARGET_FILE:wintool>")
    kaju_set_test_cost(${name})
endfunction()

# A long test's expected run time (cmake/TestCosts.cmake) as its COST, so that
# ctest starts it early even in a build folder without timings of its own
# (afterwards ctest goes by the times it measured).
include(${CMAKE_CURRENT_LIST_DIR}/TestCosts.cmake)
function(kaju_set_test_cost name)
    list(FIND KAJU_TEST_COSTS ${name} _at)
    if(_at GREATER -1)
        math(EXPR _at "${_at} + 1")
        list(GET KAJU_TEST_COSTS ${_at} _cost)
        set_tests_properties(${name} PROPERTIES COST ${_cost})
    endif()
endfunction()

# Makes every .rc source of the targets in dir and below depend on inputs.
function(kaju_track_resource_inputs dir inputs)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(sources ${target} SOURCES)
        get_target_property(targetDir ${target} SOURCE_DIR)
        foreach(source ${sources})
            if(source MATCHES "\\.rc$")
                if(NOT IS_ABSOLUTE ${source})
                    set(source ${targetDir}/${source})
                endif()
                set_source_files_properties(${source} DIRECTORY ${targetDir} PROPERTIES OBJECT_DEPENDS "${inputs}")
            endif()
        endforeach()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        kaju_track_resource_inputs(${subdir} "${inputs}")
    endforeach()
endfunction()
