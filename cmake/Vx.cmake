# Project functions: one static library per source folder, one test executable per test folder.
include(GoogleTest)

set(VX_WARNINGS -Wall -Wextra -Wpedantic)

# Headers that most files include, precompiled once per target when VX_PCH is on.
set(VX_PCH_HEADERS <algorithm> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional>
    <string> <string_view> <vector>)
set(VX_PCH_TEST_HEADERS <gmock/gmock.h> <gtest/gtest.h>)

# vx_precompile(target PRIVATE|PUBLIC|INTERFACE headers...): C++ files only (a library may hold C).
function(vx_precompile target scope)
    if(VX_PCH)
        list(TRANSFORM ARGN REPLACE "^<(.+)>$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
        target_precompile_headers(${target} ${scope} ${ARGN})
    endif()
endfunction()

# src/platform/foundation -> vx_platform_foundation; tests/common -> common
function(vx_folder_key out base)
    file(RELATIVE_PATH rel ${base} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" key "${rel}")
    set(${out} ${key} PARENT_SCOPE)
endfunction()

# vx_library([DEPS targets...]) in src/<path>/CMakeLists.txt: every .cpp of the folder.
function(vx_library)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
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
        vx_precompile(${target} PRIVATE ${VX_PCH_HEADERS})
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

# vx_test([LABEL unit|e2e] [DEPS targets...]) in tests/<path>/CMakeLists.txt: one gtest executable
# from every .cpp of the folder, each test case registered with CTest.
function(vx_test)
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "DEPS" ${ARGN})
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
    target_compile_definitions(${target} PRIVATE
        VX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VX_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} vx_platform_net GTest::gmock GTest::gtest_main)
    vx_precompile(${target} PRIVATE ${VX_PCH_HEADERS} ${VX_PCH_TEST_HEADERS})
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endfunction()

# vx_fuzz(name DEPS targets...) in fuzz/CMakeLists.txt: fuzz/<name>.cpp -> fuzz_<name>.
function(vx_fuzz name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    add_executable(fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY VX_FUZZ_TARGETS fuzz_${name})
endfunction()

# Thread ownership checks (ThreadCheck.hpp) are on in debug builds by themselves; sanitizer builds turn them on too.
if(VX_SANITIZE)
    add_compile_definitions(VX_THREAD_CHECKS)
endif()
