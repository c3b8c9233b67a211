# The consolidation of orders into prep data, its tests and its benchmark.
# Included by src/app/CMakeLists.txt.
add_library(zelvane_consolidation ${CMAKE_CURRENT_LIST_DIR}/consolidation.cc)
target_include_directories(zelvane_consolidation PUBLIC ${ZELVANE_SRC_DIR})
target_link_libraries(zelvane_consolidation
  PUBLIC zelvane_dictionary_manager zelvane_model
  PRIVATE zelvane_text)

zelvane_add_test(consolidation_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/consolidation_test.cc
  LIBS zelvane_consolidation zelvane_json zelvane_platform)

zelvane_add_benchmark(dictionary_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/dictionary_bench.cc
  LIBS zelvane_consolidation zelvane_json zelvane_platform)
