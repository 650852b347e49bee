find_package(GTest REQUIRED)
include(GoogleTest)

# wirelens_add_test(NAME sources... [LIBS libs...])
function(wirelens_add_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE wirelens_core GTest::gtest GTest::gtest_main ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    WIRELENS_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    WIRELENS_SHARED_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/../shared/fixtures")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
