# Small helpers that keep the CMake lists short.

# Every source under src/ but main.cpp goes into tamsel_core; a new file needs no list edit.
function(tamsel_collect_core_sources out_var root)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${root}/*.cpp" "${root}/*.h" "${root}/*.qrc")
    list(FILTER sources EXCLUDE REGEX "/src/main\\.cpp$")
    set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# Every direct subfolder holding a CMakeLists.txt is added, so a new test folder needs no edit here.
function(tamsel_add_subfolders)
    file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
    foreach(child IN LISTS children)
        if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
            add_subdirectory("${child}")
        endif()
    endforeach()
endfunction()

# tamsel_add_test(name SOURCES a.cpp b.cpp [LABELS x] [WRAPPER cmd...] [TIMEOUT s])
# One Qt Test executable linked with the core library and the shared test support. Each source
# file holds one test class registered with TAMSEL_TEST (tests/support/test_registry.h), and the
# shared main runs them all. ctest gets one test per class (named <executable>.<class>, run with
# TAMSEL_TEST_CLASS), so a failure names its class and slow classes run beside the others.
# Each test gets its own data, config and cache folders so tests never see the user's files
# nor each other's, and a session bus address that leads nowhere, so that nothing a test runs
# reaches the user's desktop session (a test that needs a bus runs inside a private one). A test
# that loads the real SIP engine loads the build's module.
function(tamsel_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LABELS;WRAPPER" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tamsel_core tamsel_test_support tamsel_test_main Qt6::Test)
    add_dependencies(${name} tamsel_sip_engine)
    foreach(source IN LISTS ARG_SOURCES)
        file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/${source}" registrations
            REGEX "^TAMSEL_TEST(_NAMED)?\\(")
        foreach(registration IN LISTS registrations)
            string(REGEX REPLACE "^TAMSEL_TEST(_NAMED)?\\(([A-Za-z0-9_]+)[,)].*" "\\2" class
                "${registration}")
            set(test "${name}.${class}")
            set(home "${CMAKE_CURRENT_BINARY_DIR}/${name}-home/${class}")
            add_test(NAME ${test} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
            set_tests_properties(${test} PROPERTIES
                ENVIRONMENT "TAMSEL_TEST_CLASS=${class};QT_QPA_PLATFORM=offscreen;QTEST_DISABLE_STACK_DUMP=1;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;TAMSEL_TEST_HOME=${home};DBUS_SESSION_BUS_ADDRESS=unix:path=${home}/no-session-bus;TAMSEL_SIP_ENGINE_MODULE=$<TARGET_FILE:tamsel_sip_engine>"
                LABELS "${ARG_LABELS}")
            if(ARG_TIMEOUT)
                set_tests_properties(${test} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
            endif()
        endforeach()
    endforeach()
endfunction()
