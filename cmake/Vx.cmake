# Project functions: one static library per source folder, one test executable per test folder.
include(GoogleTest)

set(VX_WARNINGS -Wall -Wextra -Wpedantic)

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
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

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
