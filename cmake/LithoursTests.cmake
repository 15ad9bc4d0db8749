# The tests, with CTest: the unit tests of src/ and tools/, the suites of tests/ (the built tool
# run whole, the queries, the test machinery, the bill's writer) and the documents' commands,
# each test binary declared by lithours_test with its sources and its labels.

enable_testing()
find_package(GTest REQUIRED)
find_library(FAKETIME_LIBRARY NAMES faketime libfaketime.so.1 libfaketime.1.dylib
  PATH_SUFFIXES faketime REQUIRED)

# What every test is compiled with, one NAME="VALUE" a line, the only list of them:
# scripts/compile-macos.sh reads the names from here. The programs the tests run: the tool,
# the demo store's maker and the static twin, where this build links one (else why not).
set(LITHOURS_TEST_DEFINITIONS
  LITHOURS_BIN="$<TARGET_FILE:lithours>"
  LITHOURS_DEMO_STORE="$<TARGET_FILE:lithours-demo-store>"
  LITHOURS_STATIC_BIN="$<$<TARGET_EXISTS:lithours-static>:$<TARGET_FILE:lithours-static>>"
  LITHOURS_STATIC_REASON="${LITHOURS_STATIC_REASON}"
  LITHOURS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  LITHOURS_BUILD_DIR="${PROJECT_BINARY_DIR}"
  LITHOURS_VERSION="${PROJECT_VERSION}"
  LITHOURS_CMAKE="${CMAKE_COMMAND}"
  FAKETIME_LIB="${FAKETIME_LIBRARY}"
  LITHOURS_CHECKS_MODULES="${PROJECT_SOURCE_DIR}/build-checks/node_modules"
  LITHOURS_REALLOC_LIMIT_LIB="$<TARGET_FILE:lithours_realloc_limit>"
)

# What the end-to-end tests preload into the tool to make realloc fail (tests/realloc_limit.cc).
add_library(lithours_realloc_limit SHARED tests/realloc_limit.cc)
target_link_libraries(lithours_realloc_limit PRIVATE ${CMAKE_DL_LIBS})

# The machinery of the whole-program tests, tests/: the runner of a program, and the stores
# and environments it runs on; every test binary links it, and is built after the programs
# the tests run.
add_library(lithours_test_support STATIC tests/runner.cc tests/fixtures.cc)
target_include_directories(lithours_test_support PUBLIC tests)
target_link_libraries(lithours_test_support PUBLIC lithours_core GTest::gtest)
target_compile_definitions(lithours_test_support PUBLIC ${LITHOURS_TEST_DEFINITIONS})
add_dependencies(lithours_test_support lithours lithours-demo-store lithours_realloc_limit)
if(TARGET lithours-static)
  add_dependencies(lithours_test_support lithours-static)
endif()

# lithours_test(NAME LABEL label SOURCES file... [LINK library...] [LONG test...]
#               [SLOW filter] [PROPERTIES property value...]): the test binary NAME of the
# sources, linked with the test machinery, GoogleTest's main and each LINK library; each of
# its tests labelled by what it tests, so that the loop of a change runs those of what it
# changed (CONTRIBUTING.md). The quick tests that take seconds each, named after LONG, are
# labelled long instead, which the loop leaves out: they start first in the whole run (COST),
# and the others fill the processors while they end; LongTests.EachIsATestOfThisBinary, in
# the binary, fails for a name that is none of its tests. The tests that SLOW matches (a
# GoogleTest filter) build the project and take minutes: labelled slow, they start before all
# the others, in the order the binary lists them. PROPERTIES are set on every test.
include(GoogleTest)
function(lithours_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;SLOW" "SOURCES;LINK;LONG;PROPERTIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE lithours_test_support ${arg_LINK} GTest::gtest_main)
  set(others "")
  if(arg_LONG)
    list(JOIN arg_LONG ":" long)
    string(APPEND others ":${long}")
    # A test of the binary's own holds each name to one of its tests.
    target_sources(${name} PRIVATE tests/long_tests_test.cc)
    target_compile_definitions(${name} PRIVATE LITHOURS_LONG_TESTS="${long}")
    gtest_discover_tests(${name} TEST_FILTER "${long}"
      PROPERTIES LABELS long COST 100 ${arg_PROPERTIES})
  endif()
  if(arg_SLOW)
    string(APPEND others ":${arg_SLOW}")
    gtest_discover_tests(${name} TEST_FILTER "${arg_SLOW}"
      PROPERTIES LABELS slow TIMEOUT 1800 COST 1000 ${arg_PROPERTIES})
  endif()
  if(others STREQUAL "")
    gtest_discover_tests(${name} PROPERTIES LABELS ${arg_LABEL} ${arg_PROPERTIES})
  else()
    string(SUBSTRING "${others}" 1 -1 others)
    gtest_discover_tests(${name} TEST_FILTER "-${others}"
      PROPERTIES LABELS ${arg_LABEL} ${arg_PROPERTIES})
  endif()
endfunction()

lithours_test(unit_tests LABEL unit
  SOURCES
    src/column_number_test.cc
    src/default_store_test.cc
    src/fatal_line_test.cc
    src/intervals_test.cc
    src/number_test.cc
    src/quote_test.cc
    src/render_test.cc
    src/sqltime_test.cc
    src/store_test.cc
    src/store_params_test.cc
    src/usage_test.cc
    tools/store_writer_test.cc
  LINK lithours_store_writer
  PROPERTIES ENVIRONMENT "TZ=UTC")
# The built tool run whole under libfaketime; the static twin beside the tool at the real
# clock; damaged, busy and hostile stores, a minute under the sanitizers.
lithours_test(e2e_tests LABEL program SOURCES tests/e2e_test.cc
  LONG CoverageCounts.AreWrittenByARunThatEndsByExit)
lithours_test(static_tests LABEL program SOURCES tests/static_test.cc)
lithours_test(robustness_tests LABEL program SOURCES tests/robustness_test.cc
  LINK lithours_store_writer  # the store's schema
  LONG Robustness.DamagedStores
  PROPERTIES TIMEOUT 600)
# The queries of queries/, held to the tool.
lithours_test(queries_tests LABEL queries SOURCES tests/queries_test.cc
  LONG Queries.CellsAgreeWithTheMapOnEveryCell)
# The runner of them all, the test script's own checks, and the bills of materials that
# packaging/bom.cmake writes, in CMake's script mode.
lithours_test(runner_tests LABEL machinery SOURCES tests/runner_test.cc
  LONG Runner.NamesItsPairsForTheScriptsCheck Runner.EndsAChildAndItsGroupAtTheLimit)
lithours_test(script_tests LABEL machinery SOURCES tests/script_test.cc
  LONG Script.BomValidatorRefusesEachFault ScriptPackages.EachBringsTheProgramThatNamesIt
    ScriptPackages.AreDebians ScriptPackages.OfTheMachineAreTheOnesThatBringIt)
lithours_test(bom_tests LABEL machinery SOURCES tests/bom_test.cc)
# The commands of every document: a pasted line, the documents read, the fixture of the
# recipes, and the recipes of each document; the recipes that build (PackageBuild), in a copy
# of the source tree or in a clean Debian root, are slow, and start longest first.
lithours_test(docs_tests LABEL docs
  SOURCES
    tests/shell_line.cc
    tests/documents.cc
    tests/doc_recipe.cc
    tests/examiner_copy.cc
    tests/shell_line_test.cc
    tests/documents_test.cc
    tests/readme_test.cc
    tests/examining_test.cc
    tests/own_days_test.cc
    tests/release_test.cc
    tests/package_steps.cc
    tests/package_steps_test.cc
    tests/package_install_test.cc
    tests/package_archive_test.cc
    tests/package_arm64_test.cc
    tests/package_debian_test.cc
    tests/package_rebuild_test.cc
    tests/package_setup_test.cc
    tests/package_machine_test.cc
    tests/packages_test.cc
    tests/doc_commands_test.cc
  SLOW "Packages/PackageBuild.*")
