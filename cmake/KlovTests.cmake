find_package(GTest REQUIRED)
find_package(X11 REQUIRED) # the test binaries make Xlib safe for windows under a bare Xvfb
include(GoogleTest)

# klov_add_test_binary(<name> SOURCES <file>... [LIBRARIES <lib>...] [LABELS <label>...])
#
# One GoogleTest binary, every test case registered with CTest on its own. Binaries link
# GoogleTest's main; JUCE is initialised by the environment in tests/support. LIBRARIES must
# bring one JUCE module library (klov_core brings klov_juce).
function(klov_add_test_binary name)
    cmake_parse_arguments(TEST "" "" "SOURCES;LIBRARIES;LABELS;PROPERTIES" ${ARGN})
    add_executable(${name} ${TEST_SOURCES}
        ${PROJECT_SOURCE_DIR}/tests/support/JuceTestEnvironment.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/TemporaryHome.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/X11ErrorLogger.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${TEST_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main X11::X11 klov_warnings)
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${TEST_LABELS}" ${TEST_PROPERTIES})
endfunction()
