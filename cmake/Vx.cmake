# Project functions: one static library per source folder, one test executable per test folder.
include(GoogleTest)
if(VX_TESTS)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()

set(VX_WARNINGS -Wall -Wextra -Wpedantic)

# Libraries and test programs compile as unity builds: a few larger files per target instead of one
# per source, so the headers they share are parsed a few times rather than hundreds. Names local to
# a source file must therefore be unique within its library or test folder.
option(VX_UNITY "Compile each library and test program in batches of its source files" ON)
# 24 rather than 12: each batch parses the shared headers and emits their inline code again, and halving
# the batches of the larger libraries and test programs took a fifth off their instrumented compile.
set(VX_UNITY_BATCH_SIZE 24 CACHE STRING "Source files per unity batch")
# A unity batch includes its sources, so GCC takes each one for a header and warns of every class
# that holds a type of a source's anonymous namespace; compiled alone, no such warning arises.
if(VX_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND VX_WARNINGS $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# Headers that most test files include, precompiled once for all tests when VX_PCH is on (every test
# program is compiled with the same options, so one precompiled header serves them all).
set(VX_PCH_HEADERS <algorithm> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional>
    <string> <string_view> <vector> <gmock/gmock.h> <gtest/gtest.h>)
if(VX_PCH AND VX_TESTS)
    # A precompiled header is only used with the options it was made with. Some libraries' flags
    # (GTK's, WebKit's) add threads and SSE; every file gets them, so one header fits all tests.
    add_compile_options(-pthread)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
        add_compile_options(-mfpmath=sse -msse -msse2)
    endif()
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/vx_test_pch.cpp CONTENT "// Holds the tests' precompiled header.\n")
    add_library(vx_test_pch OBJECT ${PROJECT_BINARY_DIR}/vx_test_pch.cpp)
    target_compile_options(vx_test_pch PRIVATE ${VX_WARNINGS})
    target_link_libraries(vx_test_pch PRIVATE GTest::gmock GTest::gtest)
    target_precompile_headers(vx_test_pch PRIVATE ${VX_PCH_HEADERS})
endif()

# src/platform/foundation -> vx_platform_foundation; tests/common -> common
function(vx_folder_key out base)
    file(RELATIVE_PATH rel ${base} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" key "${rel}")
    set(${out} ${key} PARENT_SCOPE)
endfunction()

# vx_library([SEPARATE_OBJECTS] [DEPS targets...]) in src/<path>/CMakeLists.txt: every .cpp of the
# folder. A program takes whole objects from a static library, so in a unity batch one helper brings
# the outside libraries of all its batch-mates: SEPARATE_OBJECTS compiles each source to an object of
# its own, for a library whose light helpers (file work, digests) sit beside heavy ones (the URL
# loader, DNS-SD) and are used alone by small programs.
function(vx_library)
    cmake_parse_arguments(ARG "SEPARATE_OBJECTS" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    vx_folder_key(key ${PROJECT_SOURCE_DIR}/src)
    set(target vx_${key})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(sources)
        add_library(${target} STATIC ${sources} ${headers})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_compile_options(${target} PRIVATE ${VX_WARNINGS})
        target_compile_definitions(${target} PUBLIC
            VX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VX_VERSION="${PROJECT_VERSION}")
        target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
        if(ARG_SEPARATE_OBJECTS)
            set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
        else()
            set_target_properties(${target} PROPERTIES UNITY_BUILD ${VX_UNITY} UNITY_BUILD_BATCH_SIZE ${VX_UNITY_BATCH_SIZE})
        endif()
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
    vx_layer_library(${target})
endfunction()

# Records a library of ours for the layering check (tools/check_layers.py): its folder, and at the
# end of configuring, what it links.
function(vx_layer_library target)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(TARGET ${target} PROPERTY VX_FOLDER ${folder})
    set_property(GLOBAL APPEND PROPERTY VX_LAYER_LIBRARIES ${target})
endfunction()

# One line per library: target, folder, every target it links directly.
function(vx_write_layer_links)
    get_property(libraries GLOBAL PROPERTY VX_LAYER_LIBRARIES)
    set(text "")
    foreach(target IN LISTS libraries)
        get_target_property(folder ${target} VX_FOLDER)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
        else()
            get_target_property(links ${target} LINK_LIBRARIES)
        endif()
        if(NOT links)
            set(links "")
        endif()
        list(JOIN links " " links)
        string(APPEND text "${target} ${folder} ${links}\n")
    endforeach()
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/layer-links.txt CONTENT "${text}")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vx_write_layer_links)

# Tests that start GTK or WebKit run on a virtual display without a GPU: GDK's GL probe would load
# the software GL driver, which keeps allocations in a module unloaded before exit (reported as leaks
# the checker can neither free nor name), and the window draws with cairo anyway. Given to the
# desktop window's end-to-end tests by CTest and to in-process tests by tests/support/DesktopSession.
# GTK_A11Y=none: no test reads the accessibility tree, and each window would start the accessibility
# bus and registry, two more processes per window on an already loaded test machine.
set(VX_DESKTOP_TEST_ENVIRONMENT GDK_DEBUG=gl-disable GSK_RENDERER=cairo WEBKIT_DISABLE_COMPOSITING_MODE=1
    GTK_A11Y=none)

# vx_test([LABEL unit|e2e] [SEARCH] [TIMEOUT seconds] [COST n] [DEPS targets...]) in tests/<path>/CMakeLists.txt:
# one gtest executable from every .cpp of the folder. A unit program is one CTest entry (named as the
# program) that runs all its cases in one process through tests/support/run_cases.py, which names
# every failed case, gives each case TIMEOUT seconds (default 300) and runs on past a case that
# crashed: a process per case spent more on starting the instrumented program, with its hundred and
# more shared libraries, than on the case. End-to-end cases keep an entry each (their processes,
# ports and displays are their own), listed when the program is built. COST starts a unit program
# ahead of the others: in a fresh build CTest knows no times, and a long one started last holds the
# whole run up on two cores. SEARCH marks a search over every order of a machine's events: built
# optimised, labelled `search`, and built by the target vx_searches, with which CI builds and runs the
# searches apart, unsanitized and in full (tests/support/SearchDepth.hpp), keeping the heap they free
# (tests/support/SearchHeap.cpp).
add_custom_target(vx_searches)
function(vx_test)
    cmake_parse_arguments(ARG "SEARCH" "LABEL;TIMEOUT;COST" "DEPS" ${ARGN})
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    vx_folder_key(key ${PROJECT_SOURCE_DIR}/tests)
    set(target test_${key})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(${target} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/ProcessSetUp.cpp)
    target_compile_options(${target} PRIVATE ${VX_WARNINGS})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    list(JOIN VX_DESKTOP_TEST_ENVIRONMENT " " desktop_environment)
    target_compile_definitions(${target} PRIVATE
        VX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VX_BINARY_DIR="${PROJECT_BINARY_DIR}"
        VX_DESKTOP_TEST_ENVIRONMENT="${desktop_environment}")
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} vx_platform_net GTest::gmock GTest::gtest_main)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${VX_UNITY} UNITY_BUILD_BATCH_SIZE ${VX_UNITY_BATCH_SIZE})
    if(VX_PCH)
        target_precompile_headers(${target} REUSE_FROM vx_test_pch)
    endif()
    if(ARG_LABEL STREQUAL "unit")
        add_test(NAME ${target}
                 COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/support/run_cases.py
                         --case-timeout ${ARG_TIMEOUT} $<TARGET_FILE:${target}>
                 WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
        # The cases' own limits are the runner's; this one only catches the runner itself.
        set_tests_properties(${target} PROPERTIES LABELS unit TIMEOUT 3600)
        if(ARG_SEARCH)
            set_tests_properties(${target} PROPERTIES LABELS "unit;search")
            vx_optimised(${target})
            target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/SearchHeap.cpp)
            add_dependencies(vx_searches ${target})
        endif()
        if(ARG_COST)
            set_tests_properties(${target} PROPERTIES COST ${ARG_COST})
        endif()
    else()
        # The leak check stays with the unit programs. At the end of each of the many programs the
        # end-to-end cases start it found only the toolkit's and the web engine's process-wide
        # state, which the suppressions name by library, yet had each such stack symbolized: a
        # seventh of these cases' time.
        set(leak_check "")
        if(VX_SANITIZE MATCHES "address")
            set(leak_check ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
        endif()
        gtest_discover_tests(${target}
            DISCOVERY_MODE POST_BUILD
            # Listing the cases starts an instrumented program: seconds on a busy machine, not the default 5.
            DISCOVERY_TIMEOUT 120
            PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${leak_check}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    endif()
endfunction()

# vx_fuzz(name DEPS targets...) in fuzz/CMakeLists.txt: fuzz/<name>.cpp -> fuzz_<name>.
function(vx_fuzz name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    add_executable(fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    foreach(dep IN LISTS ARG_DEPS)
        vx_fuzz_coverage(${dep})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY VX_FUZZ_TARGETS fuzz_${name})
endfunction()

# The fuzzer's coverage on a library of ours and on every one of ours it links, each once. Only what
# a fuzz target runs needs it: on every program it cost a third of the compile time, and the tests,
# the hosts and the application have mains of their own.
function(vx_fuzz_coverage target)
    if(NOT TARGET ${target})
        return()
    endif()
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
        set(target ${aliased})
    endif()
    get_target_property(imported ${target} IMPORTED)
    get_target_property(done ${target} VX_FUZZ_COVERAGE)
    if(imported OR done)
        return()
    endif()
    set_property(TARGET ${target} PROPERTY VX_FUZZ_COVERAGE ON)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
        get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
        vx_fuzz_coverage(${link})
    endforeach()
endfunction()

# Thread ownership checks (ThreadCheck.hpp) are on in debug builds by themselves; sanitizer builds turn them on too.
if(VX_SANITIZE)
    add_compile_definitions(VX_THREAD_CHECKS)
endif()

# vx_optimised(targets...): compiled with -O2 even in a Debug build. For the searches over every
# order of a machine's events and the pure libraries they drive: unoptimised and sanitized, CI could
# reach only a shallower depth than the orders that failed before. Sanitizers stay on.
# A library that only decides (no file, clock, thread, process or socket): what it must not call
# fails to compile (cmake/pure/PureCode.hpp, included before each of its sources), and once built,
# its objects are searched for such calls however they were spelled (tools/check_pure.py).
function(vx_pure target)
    if(NOT TARGET Python3::Interpreter)
        find_package(Python3 REQUIRED COMPONENTS Interpreter)
    endif()
    target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/cmake/pure/PureCode.hpp)
    set(nm ${CMAKE_NM})
    if(NOT nm)
        set(nm nm)
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/check_pure.py ${nm}
                               $<TARGET_FILE:${target}>
                       VERBATIM)
endfunction()

function(vx_optimised)
    foreach(target ${ARGN})
        target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O2>)
        # The tests' precompiled header was made unoptimised, and clang refuses it under -O2.
        set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    endforeach()
endfunction()
