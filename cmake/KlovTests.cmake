find_package(GTest REQUIRED)
find_package(X11 REQUIRED) # the test binaries make Xlib safe for windows under a bare Xvfb
include(GoogleTest)

# klov_add_test_binary(<name> SOURCES <file>... [LIBRARIES <lib>...] [LABELS <label>...]
#                      [SLOW_TESTS <gtest filter> <cores> [<gtest filter> <cores>]...])
#
# One GoogleTest binary, every test case registered with CTest on its own. Binaries link
# GoogleTest's main; JUCE is initialised by the environment in tests/support. LIBRARIES must
# bring one JUCE module library (klov_engine brings klov_juce). The cases that a SLOW_TESTS filter
# matches are labelled "<label>-slow" instead (ctest -LE slow leaves them out) and claim the
# number of cores given after the filter: they play in real time, and a run with ctest -j <cores
# of the machine> then starts no more of them at once than the machine can keep on time. Cores
# given as "all" run the cases alone (they keep every core busy themselves).
function(klov_add_test_binary name)
    cmake_parse_arguments(TEST "" "" "SOURCES;LIBRARIES;LABELS;PROPERTIES;SLOW_TESTS" ${ARGN})
    add_executable(${name} ${TEST_SOURCES}
        ${PROJECT_SOURCE_DIR}/tests/support/JuceTestEnvironment.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/TemporaryHome.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/X11ErrorLogger.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${TEST_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main X11::X11 klov_warnings)

    set(slowFilters "")
    if(TEST_SLOW_TESTS)
        # One label, "<label>-slow": a list does not survive gtest_discover_tests' PROPERTIES in
        # every CMake version. ctest -L and -LE take regular expressions, so "-L slow" and
        # "-L host" both find it.
        list(TRANSFORM TEST_LABELS APPEND "-slow" OUTPUT_VARIABLE slowLabels)
        while(TEST_SLOW_TESTS)
            list(POP_FRONT TEST_SLOW_TESTS filter cores)
            if(cores STREQUAL "all")
                set(claim RUN_SERIAL TRUE)
            else()
                set(claim PROCESSORS ${cores})
            endif()
            gtest_discover_tests(${name}
                DISCOVERY_TIMEOUT 60
                TEST_FILTER "${filter}"
                PROPERTIES LABELS "${slowLabels}" ${claim} ${TEST_PROPERTIES})
            list(APPEND slowFilters "${filter}")
        endwhile()
        list(JOIN slowFilters ":" slowFilters)
        set(slowFilters TEST_FILTER "-${slowFilters}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        ${slowFilters}
        PROPERTIES LABELS "${TEST_LABELS}" ${TEST_PROPERTIES})
endfunction()
