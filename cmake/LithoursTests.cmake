# The tests, with CTest: the unit tests of src/ and tools/, the suites of tests/ (the built tool
# run whole, the queries, the test machinery, the bill's writer) and the documents' commands,
# each test labelled by what it tests.

enable_testing()
find_package(GTest REQUIRED)
find_library(FAKETIME_LIBRARY NAMES faketime libfaketime.so.1 libfaketime.1.dylib
  PATH_SUFFIXES faketime REQUIRED)

# The machinery of the whole-program tests, tests/: the runner of a program, and the stores
# and environments it runs on.
add_library(lithours_test_support STATIC tests/runner.cc tests/fixtures.cc)
target_include_directories(lithours_test_support PUBLIC tests)
target_link_libraries(lithours_test_support PUBLIC lithours_core GTest::gtest)
target_compile_definitions(lithours_test_support PUBLIC
  LITHOURS_BIN="$<TARGET_FILE:lithours>"
  LITHOURS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  LITHOURS_BUILD_DIR="${PROJECT_BINARY_DIR}"
  FAKETIME_LIB="${FAKETIME_LIBRARY}"
  LITHOURS_CHECKS_MODULES="${PROJECT_SOURCE_DIR}/build-checks/node_modules")

add_executable(unit_tests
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
  tools/store_writer_test.cc)
target_link_libraries(unit_tests PRIVATE lithours_test_support lithours_store_writer
  GTest::gtest_main)

# Tests that run the built binary under libfaketime; static runs the static twin beside the
# tool at the real clock; queries holds the queries of queries/ to the tool; runner tests the
# runner of them all, script the test script's own checks.
foreach(suite e2e robustness static queries runner script)
  add_executable(${suite}_tests tests/${suite}_test.cc)
  target_link_libraries(${suite}_tests PRIVATE lithours_test_support GTest::gtest_main)
  add_dependencies(${suite}_tests lithours)
endforeach()
# docs runs the commands of every document: a pasted line, the documents read, the fixture
# of the recipes, and the recipes of each document and of the builds.
add_executable(docs_tests
  tests/shell_line.cc
  tests/documents.cc
  tests/doc_recipe.cc
  tests/shell_line_test.cc
  tests/documents_test.cc
  tests/readme_test.cc
  tests/examining_test.cc
  tests/package_steps.cc
  tests/package_steps_test.cc
  tests/package_install_test.cc
  tests/package_archive_test.cc
  tests/package_arm64_test.cc
  tests/package_debian_test.cc
  tests/package_rebuild_test.cc
  tests/package_setup_test.cc
  tests/packages_test.cc
  tests/doc_commands_test.cc)
target_link_libraries(docs_tests PRIVATE lithours_test_support GTest::gtest_main)
add_dependencies(docs_tests lithours)
target_link_libraries(robustness_tests PRIVATE lithours_store_writer)  # the store's schema
# bom writes bills of materials by packaging/bom.cmake, in CMake's script mode.
add_executable(bom_tests tests/bom_test.cc)
target_link_libraries(bom_tests PRIVATE lithours_test_support GTest::gtest_main)
target_compile_definitions(bom_tests PRIVATE LITHOURS_CMAKE="${CMAKE_COMMAND}")
# The static twin, for the static tests and for the guide's commands that run the one file.
foreach(suite docs static)
  target_compile_definitions(${suite}_tests PRIVATE
    LITHOURS_DEMO_STORE="$<TARGET_FILE:lithours-demo-store>"
    LITHOURS_STATIC_BIN="$<$<TARGET_EXISTS:lithours-static>:$<TARGET_FILE:lithours-static>>"
    LITHOURS_STATIC_REASON="${LITHOURS_STATIC_REASON}")
  add_dependencies(${suite}_tests lithours-demo-store)
  if(TARGET lithours-static)
    add_dependencies(${suite}_tests lithours-static)
  endif()
endforeach()
target_compile_definitions(docs_tests PRIVATE LITHOURS_VERSION="${PROJECT_VERSION}")

# Each test is labelled by what it tests, so that the loop of a change runs those of what it
# changed (CONTRIBUTING.md): unit, a module's own tests; program, the built tool run whole
# (e2e, static and robustness); queries, the examiners' queries; docs, the documents'
# commands; machinery, the test runner and the test script's checks. The quick tests that
# take seconds each, named after LONG, are labelled long instead, which the loop leaves out:
# they start first in the whole run (COST), and the others fill the processors while they
# end.
include(GoogleTest)
function(lithours_discover target label)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LONG;PROPERTIES")
  if(arg_LONG)
    list(JOIN arg_LONG ":" long)
    gtest_discover_tests(${target} TEST_FILTER "-${long}"
      PROPERTIES LABELS ${label} ${arg_PROPERTIES})
    gtest_discover_tests(${target} TEST_FILTER "${long}"
      PROPERTIES LABELS long COST 100 ${arg_PROPERTIES})
  else()
    gtest_discover_tests(${target} PROPERTIES LABELS ${label} ${arg_PROPERTIES})
  endif()
endfunction()
lithours_discover(unit_tests unit PROPERTIES ENVIRONMENT "TZ=UTC")
lithours_discover(e2e_tests program)
lithours_discover(static_tests program)
# A minute under the sanitizers.
lithours_discover(robustness_tests program LONG Robustness.DamagedStores
  PROPERTIES TIMEOUT 600)
lithours_discover(queries_tests queries LONG Queries.CellsAgreeWithTheMapOnEveryCell)
lithours_discover(runner_tests machinery LONG Runner.NamesItsPairsForTheScriptsCheck
  Runner.EndsAChildAndItsGroupAtTheLimit)
lithours_discover(script_tests machinery LONG Script.BomValidatorRefusesEachFault)
lithours_discover(bom_tests machinery)
# One test per documented command; the eight that build the project, in a copy of the source
# tree or in a clean Debian root, as the documents' commands do, take minutes and are labelled
# slow.
gtest_discover_tests(docs_tests TEST_FILTER "-*DocumentBuild*" PROPERTIES LABELS docs)
# They start before the others (COST), longest first, so that the quick tests fill the
# processors while the last of them end.
gtest_discover_tests(docs_tests TEST_FILTER "*DocumentBuild*"
  PROPERTIES LABELS slow TIMEOUT 1800 COST 1000)
